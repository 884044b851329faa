#pragma once

// For the tests that run GTK and WebKitGTK under the leak checker: the
// toolkit keeps process-lifetime caches (types, fonts, the GL driver, the
// web engine's singletons) that are never freed and are no leaks of ours.
// The same list is handed to the kelvo processes that the tests start
// (LSAN_OPTIONS=suppressions=...).
#define KELVO_LSAN_SUPPRESSIONS \
  "leak:libgtk-3.so\n"          \
  "leak:libgdk-3.so\n"          \
  "leak:libglib-2.0.so\n"       \
  "leak:libgobject-2.0.so\n"    \
  "leak:libgio-2.0.so\n"        \
  "leak:libwebkit2gtk-4.1.so\n" \
  "leak:libjavascriptcoregtk-4.1.so\n" \
  "leak:libfontconfig.so\n"     \
  "leak:libpango\n"             \
  "leak:libcairo.so\n"          \
  "leak:libharfbuzz.so\n"       \
  "leak:libX11.so\n"            \
  "leak:libEGL\n"               \
  "leak:libGL\n"                \
  "leak:libgallium\n"           \
  "leak:libdbus-1.so\n"         \
  "leak:libatk\n"               \
  "leak:libsoup-3.0.so\n"

// Under LeakSanitizer: the desktop libraries keep their type system, caches
// and bus connections for the life of the process and never free them. Only
// leaks whose allocation passes through one of them are left out; a leak of
// our own code elsewhere is still reported. Also glibc's newlocale, which
// keeps the search path it built for a locale it could not find (argz
// lists). Unused in ordinary builds.

extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libgdk_pixbuf-2.0.so\n"
         "leak:libpango\n"
         "leak:libfontconfig.so\n"
         "leak:libcairo.so\n"
         "leak:libharfbuzz.so\n"
         "leak:libX11.so\n"
         "leak:libxkbcommon.so\n"
         "leak:libayatana\n"
         "leak:libdbusmenu\n"
         "leak:libnotify.so\n"
         "leak:libcanberra\n"
         "leak:libasound.so\n"
         "leak:libatk\n"
         "leak:librsvg\n"
         "leak:__argz_add_sep\n";
}

// Types text into an application's document through the accessibility bus,
// for tests on a Wayland desktop, where no program can send key presses to
// another:
//
//   docguard-typetext TITLE_PART TEXT [COUNT]
//
// Waits up to a minute until COUNT (default 1) frames whose titles hold
// TITLE_PART show with an editable text view, appends TEXT to each of them,
// and exits 0 (1 when they did not all show).

#include <atspi/atspi.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "docguard/posix/Atspi.h"
#include "docguard/posix/Syscall.h"

namespace posix = veltrix::docguard::posix;

namespace {

constexpr int kWaitMs = 60000;

// The document: the first showing editable text view below the frame.
AtspiAccessible* DocumentOf(AtspiAccessible* frame) {
  AtspiAccessible* found = nullptr;
  posix::Atspi::Walk(frame, 24, 5000, [&](AtspiAccessible* node, int role, int) {
    if (found == nullptr && role == ATSPI_ROLE_TEXT && posix::Atspi::HasState(node, ATSPI_STATE_EDITABLE) &&
        posix::Atspi::HasState(node, ATSPI_STATE_SHOWING)) {
      found = static_cast<AtspiAccessible*>(g_object_ref(node));
    }
    return found == nullptr && role != ATSPI_ROLE_MENU_BAR;
  });
  return found;
}

// Types into every such frame once there are `count` of them; the number
// typed into (0 while there are fewer).
int TypeInto(const std::string& title_part, const std::string& text, int count) {
  std::vector<AtspiAccessible*> documents;
  std::vector<AtspiAccessible*> applications = posix::Atspi::Applications();
  for (AtspiAccessible* application : applications) {
    std::vector<AtspiAccessible*> windows = posix::Atspi::Children(application, true);
    for (AtspiAccessible* w : windows) {
      if (posix::Atspi::Role(w) != ATSPI_ROLE_FRAME || posix::Atspi::Name(w).find(title_part) == std::string::npos) {
        continue;
      }
      if (AtspiAccessible* document = DocumentOf(w)) documents.push_back(document);
    }
    posix::Atspi::UnrefAll(windows);
  }
  posix::Atspi::UnrefAll(applications);
  int typed = 0;
  if (static_cast<int>(documents.size()) >= count) {
    for (AtspiAccessible* document : documents) {
      AtspiText* reading = atspi_accessible_get_text_iface(document);
      AtspiEditableText* editing = atspi_accessible_get_editable_text_iface(document);
      GError* error = nullptr;
      int end = reading != nullptr ? atspi_text_get_character_count(reading, &error) : 0;
      if (error != nullptr) g_clear_error(&error);
      if (editing != nullptr) {
        if (atspi_editable_text_insert_text(editing, end < 0 ? 0 : end, text.c_str(), static_cast<gint>(text.size()),
                                            &error) &&
            error == nullptr) {
          ++typed;
        }
        if (error != nullptr) g_clear_error(&error);
        g_object_unref(editing);
      }
      if (reading != nullptr) g_object_unref(reading);
    }
  }
  posix::Atspi::UnrefAll(documents);
  return typed;
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc != 3 && argc != 4) || !posix::Atspi::Ready()) return 2;
  const int count = argc == 4 ? std::atoi(argv[3]) : 1;
  std::uint64_t deadline = posix::sys::MonotonicMilliseconds() + kWaitMs;
  for (;;) {
    int typed = TypeInto(argv[1], argv[2], count);
    if (typed >= count) return 0;
    // Typed into some only: typing again would double their text.
    if (typed > 0 || posix::sys::MonotonicMilliseconds() >= deadline) return 1;
    posix::sys::SleepMilliseconds(200);
  }
}

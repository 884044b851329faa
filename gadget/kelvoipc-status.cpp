// kelvoipc-status: the UPS in a status bar, through libkelvoipc.
//
//   kelvoipc-status                 one line ("UPS mains 100% 45 min") and exit
//   kelvoipc-status --json          the same as a waybar JSON object
//   kelvoipc-status --watch SECS    a line every SECS seconds, and at once when
//                                   the state changes, until the administrator
//                                   asks gadgets to close (waybar, i3blocks
//                                   "persist", polybar "tail")

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gadget/StatusLine.h"
#include "gadget/kelvoipc.h"

namespace {

int Usage() {
  std::fputs("usage: kelvoipc-status [--json] [--watch SECONDS]\n", stderr);
  return 2;
}

std::string Read(kelvoipc_gadget* gadget, bool json) {
  char* reply = kelvoipc_gadget_request(gadget, veltrix::gadget::StatusLine::kRequest);
  const auto line = veltrix::gadget::StatusLine::From(reply != nullptr ? reply : "");
  kelvoipc_free(reply);
  return json ? line.Json() : line.Text();
}

}  // namespace

int main(int argc, char** argv) {
  bool json = false;
  int watch_s = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--json") == 0) {
      json = true;
    } else if (std::strcmp(argv[i], "--watch") == 0 && i + 1 < argc) {
      char* end = nullptr;
      const long seconds = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || seconds < 1 || seconds > 3600) return Usage();
      watch_s = static_cast<int>(seconds);
    } else {
      return Usage();
    }
  }
  kelvoipc_gadget* gadget = kelvoipc_gadget_new();
  if (gadget == nullptr) {
    std::fputs("kelvoipc-status: cannot reach the UPS service\n", stderr);
    return 1;
  }
  if (watch_s == 0) {
    std::printf("%s\n", Read(gadget, json).c_str());
    kelvoipc_gadget_free(gadget);
    return 0;
  }
  // The state is asked for every second, so that an outage shows at once;
  // an unchanged line is printed again only every `watch_s` seconds.
  std::string shown;
  int since_shown = 0;
  while (kelvoipc_gadget_should_close(gadget) == 0) {
    const std::string line = Read(gadget, json);
    if (line != shown || ++since_shown >= watch_s) {
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
      shown = line;
      since_shown = 0;
    }
    sleep(1);
  }
  kelvoipc_gadget_free(gadget);
  return 0;
}

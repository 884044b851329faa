// docguard: asks every application on the desktop to end and answers its
// "save changes?" prompts, so that no typed work is lost when the computer
// goes down. Exit code 0 when every window agreed (or none was there), -1
// (255) when the watchdog ended the run, 1 when the desktop could not be
// reached (no X display, and no Wayland session with the accessibility
// bus), 2 when every window agreed but some applications could not be
// reached at all, 143 when SIGTERM stopped it (the shutdown was called off:
// it stops at once, before closing anything more).

#include <glib.h>

#include <signal.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "docguard/AutoSave.h"
#include "docguard/Desktop.h"
#include "docguard/Logger.h"
#include "docguard/Settings.h"
#include "docguard/posix/MainLoopClock.h"
#include "docguard/posix/Syscall.h"

using namespace veltrix::docguard;
namespace sys = veltrix::docguard::posix::sys;

namespace {

std::string Quoted(const std::string& word) {
  return word.find(' ') == std::string::npos && !word.empty() ? word : "\"" + word + "\"";
}

}  // namespace

constexpr int kNoDesktop = 1;
constexpr int kStopped = 128 + SIGTERM;

int main(int argc, char** argv) {
  // The prompts' buttons are read in the user's language.
  std::setlocale(LC_ALL, "");
  std::vector<std::string> words(argv + 1, argv + argc);
  Settings settings = Settings::FromCommandLine(words);
  if (settings.help) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  Logger log(settings.log_enabled, settings.log_file, settings.log_level);
  log.Reset();
  sys::ExitOnSignal(SIGTERM, settings.log_enabled ? settings.log_file : std::string(),
                    "stopped by SIGTERM: nothing more is closed", kStopped);

  std::string command_line = "docguard";
  for (const auto& w : words) command_line += " " + Quoted(w);
  log.Write(1, "command line: " + command_line);

  std::string save_directory = settings.save_directory;
  if (save_directory.empty()) {
    const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
    if (documents == nullptr) log.Write(1, "can not find get path of My Document");
    save_directory = DefaultSaveDirectory(documents != nullptr ? documents : "", g_get_home_dir());
  }
  auto made = sys::MakeDirectory(save_directory, 0700);
  if (!made.ok() && made.error != EEXIST) {
    log.Write(1, "can not create " + save_directory + ": " + sys::ErrorText(made.error));
  }
  // Prompts belong to other processes with other working folders: the names
  // typed into them must be absolute.
  auto absolute = sys::RealPath(save_directory);
  if (absolute.ok()) save_directory = absolute.value;

  log.Write(1, "enable record: " + std::to_string(settings.record_enabled ? 1 : 0));
  log.Write(1, "record file name: " + settings.record_file);
  log.Write(1, "saved file store path: " + save_directory);
  log.Write(1, "saved file base name: " + settings.base_name);
  log.Write(1, "Enable Log: " + std::to_string(settings.log_enabled ? 1 : 0));
  log.Write(1, "log file path: " + settings.log_file);
  log.Write(1, "log level: " + std::to_string(settings.log_level));
  for (const auto& problem : settings.problems) log.Write(1, problem);

  std::string error;
  std::unique_ptr<Desktop> desktop = Desktop::Create(error);
  if (!desktop) {
    log.Write(1, error);
    log.Write(1, "start save file procedure");
    log.Write(1, "stop save file procedure");
    return kNoDesktop;
  }
  posix::MainLoopClock clock;
  AutoSave::Options options;
  options.save_directory = save_directory;
  options.base_name = settings.base_name;
  options.record_enabled = settings.record_enabled;
  options.record_file = settings.record_file;
  options.exceptions = settings.exceptions;
  options.words = PromptWords::ForUserLocale();
  AutoSave run(*desktop, clock, log, options);
  return run.Run();
}

/*
 * Starts kelvouser for one desktop session. It parses the command line and takes the per-session
 * instance lock. It then loads the display settings, the language file and the auto-save part of
 * the shutdown settings, and builds the GTK desktop and the tray Service from them. The service's
 * event queue runs on the calling thread until a stop event ends it. Signals, clock changes and
 * logind sleep announcements reach the service through a MessageAdapter bound to three of its
 * handlers. The adapter is destroyed before the desktop is stopped.
 */
#include "tray/Program.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "settings/ShutdownSettings.h"
#include "system/posix/LogindPowerManagement.h"
#include "system/posix/Syscall.h"
#include "tray/LanguageTranslator.h"
#include "tray/ProgramFinder.h"
#include "tray/Service.h"
#include "tray/posix/GtkDesktop.h"
#include "tray/posix/InstanceLock.h"
#include "usersettings/DisplaySettings.h"
#include "translation/LanguageFiles.h"
#include "system/DebugLogger.h"
#include "utility/posix/ClockChangeSource.h"
#include "system/posix/DebugLoggerStderr.h"
#include "utility/posix/LogindSleepSource.h"
#include "utility/posix/Message.h"
#include "utility/posix/MessageAdapter.h"
#include "utility/posix/SignalSource.h"

namespace veltrix::kelvo::tray {

namespace sys = system::posix::sys;
using utility::posix::Message;

namespace {

// Printed to standard output for -h or --help, and to standard error for any argument Main does
// not know.
constexpr char kUsage[] =
    "usage: kelvouser [-v]     show the UPS state in the tray for this session\n"
    "       kelvouser -stop    ask the running instance to end\n"
    "  -v   trace to standard error\n";

// True only when stat succeeds and the path is a directory, so a missing path or a plain file both
// give false.
bool IsFolder(const std::string& path) {
  auto status = sys::StatPath(path);
  return status.ok() && S_ISDIR(status.value.st_mode);
}

// The end of the session, clock changes and, where the system bus can be
// reached, logind's sleep announcements, delayed (a few seconds at most)
// until the suspend warning is out.
std::vector<std::unique_ptr<utility::posix::NotificationSource>> Sources() {
  // Each source is kept only when it opened, meaning a descriptor of 0 or more or a non-null
  // Connect result. A source that cannot be opened is left out, and start-up still goes on.
  std::vector<std::unique_ptr<utility::posix::NotificationSource>> sources;
  auto signals = std::make_unique<utility::posix::SignalSource>();
  if (signals->GetDescriptor() >= 0) sources.push_back(std::move(signals));
  auto clock = std::make_unique<utility::posix::ClockChangeSource>();
  if (clock->GetDescriptor() >= 0) sources.push_back(std::move(clock));
  // These values describe the lock that Connect is asked to take with logind.
  utility::posix::LogindSleepSource::Lock lock;
  lock.what = "sleep";
  lock.who = "kelvouser";
  lock.why = "Warning the user before the system suspends";
  if (auto logind = utility::posix::LogindSleepSource::Connect(lock)) sources.push_back(std::move(logind));
  return sources;
}

}  // namespace

// For a link target of "/opt/kelvo/bin/kelvouser" the result is "/opt/kelvo/bin/". It is empty
// when the link cannot be read or holds no slash.
std::string Program::OwnFolder() {
  auto path = sys::ReadLink("/proc/self/exe");
  if (!path.ok()) return "";
  auto slash = path.value.rfind('/');
  return slash == std::string::npos ? std::string() : path.value.substr(0, slash + 1);
}

int Program::Main(const std::vector<std::string>& arguments) {
  // Before any thread exists, so that every thread leaves them to the signalfd.
  utility::posix::SignalSource::BlockProcessSignals();

  // "-stop" counts only as the sole argument: exit 0 when StopHolder succeeds, 1 otherwise.
  // Alongside other arguments it is a usage error (2).
  if (arguments.size() == 1 && arguments[0] == "-stop") return posix::InstanceLock::StopHolder() ? 0 : 1;
  bool verbose = false;
  // A help argument ends the loop at once, so "-v -h" prints the usage and exits 0 without
  // tracing.
  for (const std::string& argument : arguments) {
    if (argument == "-v") {
      verbose = true;
    } else if (argument == "-h" || argument == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (verbose) system::DebugLogger::Install(std::make_unique<system::posix::DebugLoggerStderr>());

  // The session manager's id for this start; not for the programs we start.
  std::string startup_id;
  if (const char* id = std::getenv("DESKTOP_AUTOSTART_ID")) startup_id = id;
  // Removed from this process's environment, so processes started later do not inherit it.
  unsetenv("DESKTOP_AUTOSTART_ID");

  const std::string lock_name = posix::InstanceLock::Name();
  std::optional<posix::InstanceLock> lock;
  // Without a lock name the program runs without any single-instance check. Main returns -1 when
  // another instance holds the lock, and the process's exit status reduces that to 255.
  if (lock_name.empty()) {
    std::fprintf(stderr, "kelvouser: no private runtime folder (XDG_RUNTIME_DIR); no check for another instance\n");
  } else {
    // The optional keeps the lock alive until Main returns.
    lock.emplace(lock_name);
    if (!lock->IsHeld()) {
      std::fprintf(stderr, "kelvouser: an instance is already running in this session\n");
      return -1;
    }
  }

  const std::string folder = OwnFolder();
  const ui::DisplaySettings display = ui::DisplaySettings::Load();
  ui::Translation translation;
  // When no file is found, or Load fails (its result is ignored), the translation stays empty.
  const std::string language = ui::LanguageFiles::Find("kelvouser", display.language);
  if (!language.empty()) translation.Load(language);
  LanguageTranslator translator(std::move(translation));
  daemon::ShutdownSettings shutdown;
  shutdown.Load();

  Service::Settings settings;
  settings.balloon = display.balloon;
  settings.alert = display.alert;
  settings.icon = display.icon;
  settings.auto_save = shutdown.auto_save;
  settings.program_folder = folder;
  // Builds a finder on every call, so PATH is read at each lookup rather than once at start-up.
  settings.find_program = [folder](const std::string& name, const std::string& tree_folder) {
    return ProgramFinder::ForThisProcess(folder).Find(name, tree_folder);
  };

  // Uninstalled (the build tree), the icons lie beside the program.
  const std::string icons = folder + "icons";
  // The icon folder is passed only when "<folder>icons/hicolor" is a directory; otherwise the
  // desktop gets an empty string.
  posix::GtkDesktop desktop(translator, IsFolder(icons + "/hicolor") ? icons : std::string());
  desktop.UseSessionManager("kelvouser", startup_id);
  system::posix::LogindPowerManagement power;
  // The two empty arguments leave the IPC transport and the process factory to the service's
  // defaults. power is declared before service, so it outlives the lambda that refers to it.
  Service service(desktop, translator, settings, {}, {}, [&power] { return power.IsHibernationAllowed(); });
  // A desktop that fails to start is only logged; the service runs without it.
  if (!desktop.Start(service)) system::DebugLogger::Instance().Log("tray: the desktop thread did not start");
  {
    // Started before service.Start so that notifications already reach the queue when AppInit
    // runs. RunQueue blocks until a stop event, and the adapter is destroyed at the end of this
    // block, before desktop.Stop.
    utility::posix::MessageAdapter adapter(service.GetEventQueue(), Sources());
    adapter.BindMessage(Message::kEndSession, &service, &Service::OnEndSession);
    adapter.BindMessage(Message::kTimeChange, &service, &Service::OnTimeChange);
    adapter.BindMessage(Message::kPowerBroadcast, &service, &Service::OnPowerBroadcast);
    adapter.Start();
    service.Start();
    service.RunQueue();
  }
  desktop.Stop();
  system::DebugLogger::Instance().Log("tray: ended");
  return 0;
}

}  // namespace veltrix::kelvo::tray

// kelvo: the main window of the UPS protection suite.
//
//   kelvo [status | statistics | history | configuration]   open (or bring forward) the window on that page
//   kelvo -stop                                              close a running window; exits at once when none runs
//
// One window per desktop session: the application id on the session bus
// finds the running instance, which receives the second start's command.
#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "client/DaemonLink.h"
#include "client/WindowShape.h"
#include "client/posix/WindowHost.h"

namespace {

using veltrix::kelvo::client::DaemonLink;
using veltrix::kelvo::client::WindowShape;
using veltrix::kelvo::client::posix::WindowHost;

constexpr const char* kStopWord = "stop-instance";

struct App {
  std::unique_ptr<DaemonLink> link;
  std::unique_ptr<WindowHost> host;
};

int CommandOf(GApplicationCommandLine* command_line) {
  int argc = 0;
  char** argv = g_application_command_line_get_arguments(command_line, &argc);
  int command = 0;
  if (argc > 1) command = std::strcmp(argv[1], kStopWord) == 0 ? 101 : WindowShape::StartCommand(argv[1]);
  g_strfreev(argv);
  return command;
}

int OnCommandLine(GApplication* application, GApplicationCommandLine* command_line, gpointer data) {
  auto* app = static_cast<App*>(data);
  int command = CommandOf(command_line);
  if (command == 101) {
    if (app->host) gtk_widget_destroy(GTK_WIDGET(app->host->Window()));
    return 0;
  }
  if (app->host) {
    app->host->Present(command);
    return 0;
  }
  app->link = std::make_unique<DaemonLink>();
  app->host = std::make_unique<WindowHost>(GTK_APPLICATION(application), *app->link);
  app->link->Attach(app->host.get());
  app->link->Start();
  app->host->Show(command);
  return 0;
}

// The application id; AMBERVALE_IPC_NAMESPACE (tests, side-by-side
// installations) makes it distinct, so that windows of different
// namespaces never find each other.
std::string ApplicationId() {
  std::string id = "com.ambervale.Kelvo";
  const char* space = std::getenv("AMBERVALE_IPC_NAMESPACE");
  if (space == nullptr || *space == '\0') return id;
  std::string suffix;
  for (const char* c = space; *c != '\0' && suffix.size() < 40; ++c) {
    bool ok = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '_';
    suffix += ok ? *c : '_';
  }
  if (suffix[0] >= '0' && suffix[0] <= '9') return id + "._" + suffix;
  return id + "." + suffix;
}

}  // namespace

int main(int argc, char** argv) {
  // The window draws nothing with OpenGL (the pages are painted by the web
  // engine): GDK need not load the GL driver to choose its visuals. Before
  // the toolkit starts, while this is the only thread; a value the user set
  // is left alone.
  g_setenv("GDK_GL", "disable", FALSE);
  int command = argc > 1 ? WindowShape::StartCommand(argv[1]) : 0;
  // The start command travels as a plain word, never as an option that
  // GApplication would parse itself.
  const char* word = command == 101 ? kStopWord : command != 0 ? argv[1] : nullptr;
  char* forwarded[] = {argv[0], const_cast<char*>(word), nullptr};
  int forwarded_count = word ? 2 : 1;

  g_set_prgname("kelvo");
  App app;
  GtkApplication* application =
      gtk_application_new(ApplicationId().c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(application, "command-line", G_CALLBACK(OnCommandLine), &app);

  if (command == 101) {
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(application), nullptr, &error)) {
      if (error) g_error_free(error);
      g_object_unref(application);
      return 0;
    }
    if (!g_application_get_is_remote(G_APPLICATION(application))) {
      g_object_unref(application);  // no window runs: nothing to stop
      return 0;
    }
  }
  if (command != 101) {
    // Without a session bus there is no single-instance lookup; the window
    // still opens, as an instance of its own.
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(application), nullptr, &error)) {
      g_printerr("kelvo: %s; running without the single-instance check\n", error ? error->message : "no session bus");
      if (error) g_error_free(error);
      g_application_set_flags(G_APPLICATION(application),
                              static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE | G_APPLICATION_NON_UNIQUE));
    }
  }
  int status = g_application_run(G_APPLICATION(application), forwarded_count, forwarded);
  if (app.link) {
    app.link->Stop();
    app.link->Detach(app.host.get());
  }
  app.host.reset();
  app.link.reset();
  g_object_unref(application);
  return status;
}

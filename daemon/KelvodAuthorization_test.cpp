// Who may change kelvod: a real kelvod on the virtual UPS, a fake polkit on a
// private bus, and kelvoctl run as root and as another user (nobody).

#include <unistd.h>

#include "daemon/testing/KelvodFixture.h"
#include "daemon/PushAuthorizer.h"
#include "daemon/testing/FakePolkit.h"
#include "utility/IpcNames.h"

namespace veltrix::kelvo::daemon {
namespace {

constexpr const char* kAsNobody = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ";

class KelvodAuthorizationTest : public KelvodFixture {
 protected:
  void SetUp() override {
    // Only root can run a client as another user; the daemon's own user may
    // always push, so without root there is no second user to refuse.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
    KelvodFixture::SetUp();
  }
  // Runs a shell command line, as nobody when `nobody`; status and output.
  static Run Shell(const std::string& line, bool nobody) {
    Run run;
    FILE* pipe = popen(((nobody ? std::string(kAsNobody) : std::string()) + line + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }
  static Run Ctl(const std::string& arguments, bool nobody) {
    return Shell(std::string(KELVOCTL_PATH) + " " + arguments, nobody);
  }
  // The preserve time the service reports, in minutes ("" when no answer).
  static std::string PreserveMinutes() {
    Run run = Ctl("raw '<poll><runtime/></poll>'", false);
    auto at = run.output.find("<preserve>");
    if (at == std::string::npos) return "";
    return run.output.substr(at + 10, run.output.find('<', at + 10) - at - 10);
  }
  static std::string ShutdownState() {
    Run run = Ctl("raw '<poll><shutdown/></poll>'", false);
    auto at = run.output.find("<state>");
    if (at == std::string::npos) return "";
    return run.output.substr(at + 7, run.output.find('<', at + 7) - at - 7);
  }
  void StartAndWait() {
    StartDaemon();
    ASSERT_TRUE(WaitUntil([] { return Ctl("status", false).output.find("utility") != std::string::npos; }));
  }
};

// kelvoctl's exit status for a setting or action the service did not take.
constexpr int kNotTaken = 3;

TEST_F(KelvodAuthorizationTest, AnotherUserReadsButChangesNothingUntilPolkitAllowsIt) {
  posix::FakePolkit polkit;
  ASSERT_EQ(polkit.Unavailable(), "");
  folder_.Write("configuration.xml",
                "<configuration><runtime><type>preserve</type><preserve>2</preserve></runtime></configuration>");
  folder_.Write("shutdown.xml", "<shutdown><power_outage><warning_sustained>60</warning_sustained></power_outage>"
                                "<external_command><enable>no</enable></external_command></shutdown>");
  StartAndWait();

  // Reading is open to everyone.
  Run status = Ctl("status", true);
  EXPECT_EQ(status.status, 0) << status.output;
  EXPECT_NE(status.output.find("Power source:"), std::string::npos) << status.output;

  // A refused push is answered (empty), changes nothing, and kelvoctl says
  // it was not taken.
  ASSERT_EQ(PreserveMinutes(), "0");  // 2 s, for a short test
  Run push = Ctl("runtime preserve 3", true);
  EXPECT_EQ(push.status, kNotTaken) << push.output;
  EXPECT_EQ(PreserveMinutes(), "0");
  EXPECT_TRUE(TraceHas("is not authorized")) << Trace();
  EXPECT_NE(Trace().find(", pid "), std::string::npos);

  // Nor can it abort the shutdown of a power failure.
  ASSERT_TRUE(Control("ac off"));
  ASSERT_TRUE(WaitUntil([] { return ShutdownState() == "warn"; }));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Ctl("abort", true).status, kNotTaken);
  EXPECT_EQ(ShutdownState(), "warn");

  // Allowed to abort only: the abort works, settings stay out of reach.
  ASSERT_TRUE(polkit.SetAllowed({PushAuthorizer::kAbortShutdown}));
  EXPECT_EQ(Ctl("runtime preserve 4", true).status, kNotTaken);
  EXPECT_EQ(PreserveMinutes(), "0");
  EXPECT_EQ(Ctl("abort", true).status, 0);
  EXPECT_EQ(ShutdownState(), "abort");
  ASSERT_TRUE(Control("ac on"));

  // Allowed to configure (an active session's user, by the shipped policy).
  ASSERT_TRUE(polkit.SetAllowed({PushAuthorizer::kConfigure}));
  EXPECT_EQ(Ctl("runtime preserve 3", true).status, 0);
  EXPECT_EQ(PreserveMinutes(), "3");
}

TEST_F(KelvodAuthorizationTest, RootIsAlwaysAllowedAndNobodyElseCanTakeTheEndpoint) {
  posix::FakePolkit polkit;  // refuses everything
  ASSERT_EQ(polkit.Unavailable(), "");
  StartAndWait();
  EXPECT_EQ(Ctl("runtime preserve 4", false).status, 0);
  EXPECT_EQ(PreserveMinutes(), "4");

  // Another user can neither replace nor remove the service's socket.
  const std::string socket_path = utility::IpcNames::Server();
  Run bind = Shell("/usr/bin/python3 -c \"import os, socket; p='" + socket_path +
                       "'; s=socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)\n"
                       "try:\n os.unlink(p)\nexcept OSError: pass\n"
                       "s.bind(p)\"",
                   true);
  EXPECT_NE(bind.status, 0) << bind.output;
  struct stat status {};
  ASSERT_EQ(lstat(socket_path.c_str(), &status), 0);
  EXPECT_TRUE(S_ISSOCK(status.st_mode));
  EXPECT_EQ(status.st_uid, 0u);
  EXPECT_EQ(Ctl("status", true).status, 0);
}

TEST_F(KelvodAuthorizationTest, WithoutPolkitOnlyTheAdminGroupMayPush) {
  posix::FakePolkit bus_without_polkit(false);
  ASSERT_EQ(bus_without_polkit.Unavailable(), "");
  // The default group, "ambervale", does not hold nobody.
  StartAndWait();
  EXPECT_EQ(Ctl("runtime preserve 3", true).status, kNotTaken);
  EXPECT_EQ(PreserveMinutes(), "5");
  EXPECT_TRUE(TraceHas("polkit is not on the bus")) << Trace();
  StopDaemon(SIGTERM);

  folder_.Write("device.xml", "<device><admin_group>nogroup</admin_group></device>");
  StartAndWait();
  EXPECT_EQ(Ctl("runtime preserve 3", true).status, 0);
  EXPECT_EQ(PreserveMinutes(), "3");
}

}  // namespace
}  // namespace veltrix::kelvo::daemon

// kelvod serving the network UPS protocol to Debian's own clients of it:
// upsc lists the variables, upslog logs them, and upsmon as a secondary
// logs in and runs its shutdown command when kelvod's procedure reaches
// its forced shutdown, before the UPS cuts its output. Only the recording
// power backend acts here; upsmon's shutdown command only writes a file.

#include <netinet/in.h>
#include <sys/stat.h>

#include <fstream>

#include "daemon/testing/KelvodFixture.h"

namespace veltrix::kelvo::daemon {
namespace {

// A port nobody listens on now.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// What `command` prints on its standard output (upsc reports on its error
// stream that it runs without certificates).
// With `errors`, its error stream too.
std::string Output(const std::string& command, bool errors = false) {
  std::string output;
  FILE* pipe = popen((command + (errors ? " 2>&1" : " 2>/dev/null")).c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  pclose(pipe);
  return output;
}

class KelvodNetworkTest : public KelvodFixture {
 protected:
  void SetUp() override {
    KelvodFixture::SetUp();
    port_ = FreePort();
    ups_ = "ambervale@127.0.0.1:" + std::to_string(port_);
    folder_.Write("device.xml",
                  "<device><network><listen>127.0.0.1:" + std::to_string(port_) + "</listen></network></device>");
    folder_.Write("netusers.xml",
                  "<users><user><name>monuser</name><password>secret</password></user></users>");
    chmod(folder_.Path("netusers.xml").c_str(), 0600);
  }
  bool Connected() {
    return WaitUntil([&] { return Output("upsc " + ups_ + " ups.status").rfind("OL", 0) == 0; }, 15000);
  }
  int port_ = 0;
  std::string ups_;
};

TEST_F(KelvodNetworkTest, UpscListsTheVariablesOfTheUps) {
  StartDaemon();
  ASSERT_TRUE(Connected()) << Output("upsc " + ups_) << Trace();
  const std::string all = Output("upsc " + ups_);
  for (const char* line : {"ups.status: OL\n", "battery.charge: 100\n", "input.voltage: 230\n", "output.voltage: 230\n",
                           "ups.load: 30\n", "ups.realpower: 270\n", "ups.realpower.nominal: 900\n",
                           "device.model: Ambervale Virtual UPS 1500\n", "device.serial: AV15S0000001\n",
                           "ups.firmware: 2024.05.10\n", "driver.name: kelvod\n"}) {
    EXPECT_NE(all.find(line), std::string::npos) << line << "in:\n" << all;
  }
  EXPECT_EQ(Output("upsc -l 127.0.0.1:" + std::to_string(port_)), "ambervale\n");
  EXPECT_NE(Output("upsc nope@127.0.0.1:" + std::to_string(port_), true).find("Unknown UPS"), std::string::npos);
  ASSERT_TRUE(Control("ac off"));
  EXPECT_TRUE(WaitUntil([&] { return Output("upsc " + ups_ + " ups.status") == "OB DISCHRG\n"; }))
      << Output("upsc " + ups_ + " ups.status");
  // Without the UPS the data is stale, never last minute's values.
  ASSERT_TRUE(Control("unplug"));
  EXPECT_TRUE(WaitUntil([&] { return Output("upsc " + ups_ + " ups.status", true).find("Data stale") != std::string::npos; }))
      << Output("upsc " + ups_ + " ups.status", true);
}

TEST_F(KelvodNetworkTest, UpslogLogsTheUpsStatus) {
  StartDaemon();
  ASSERT_TRUE(Connected()) << Trace();
  const std::string log = folder_.Path("upslog.txt");
  Output("timeout 4 upslog -s " + ups_ + " -l " + log + " -F -i 1 -p " + folder_.Path("upslog") +
         " -f '%VAR battery.charge% %VAR input.voltage% [%VAR ups.status%]'");
  const std::string logged = folder_.Read("upslog.txt");
  EXPECT_NE(logged.find("100 230 [OL]"), std::string::npos) << logged;
}

TEST_F(KelvodNetworkTest, AnUpsmonSecondaryShutsDownAtTheForcedShutdownBeforeTheUpsCutsItsOutput) {
  // kelvod: preserve 3 s, warning 1 s, hold 5 s, the UPS output off 4 s
  // after the command.
  folder_.Write("configuration.xml",
                "<configuration><runtime><type>preserve</type><preserve>3</preserve></runtime></configuration>");
  folder_.Write("shutdown.xml",
                "<shutdown><power_outage><warning_sustained>1</warning_sustained></power_outage>"
                "<hibernate><off><delay>4</delay></off></hibernate><shutdown><off><delay>4</delay></off></shutdown>"
                "<external_command><enable>no</enable></external_command></shutdown>");
  const std::string marker = folder_.Path("secondary-shut-down");
  const std::string nut = folder_.Path("nut");
  ASSERT_EQ(mkdir(nut.c_str(), 0700), 0);
  std::ofstream(nut + "/upsmon.conf")
      << "RUN_AS_USER root\n"
      << "MONITOR " << ups_ << " 1 monuser secret secondary\n"
      << "MINSUPPLIES 1\n"
      << "SHUTDOWNCMD \"/bin/sh -c 'echo down > " << marker << "'\"\n"
      << "POLLFREQ 1\nPOLLFREQALERT 1\nDEADTIME 15\nHOSTSYNC 5\nFINALDELAY 0\n"
      << "POWERDOWNFLAG " << nut << "/killpower\n";
  chmod((nut + "/upsmon.conf").c_str(), 0600);
  StartDaemon();
  ASSERT_TRUE(Connected()) << Trace();
  auto monitor = system::System::Instance().CreateProcess();
  ASSERT_TRUE(monitor->Start("/bin/sh",
                             "-c \"NUT_CONFPATH=" + nut + " NUT_STATEPATH=" + nut + " NUT_ALTPIDPATH=" + nut +
                                 " exec /lib/nut/upsmon -F -p >" + nut + "/upsmon.log 2>&1\"",
                             "", system::Process::kDetached));
  // The secondary is counted once it has logged in.
  EXPECT_TRUE(WaitUntil([&] { return Output("upsc -c " + ups_) == "127.0.0.1\n"; }))
      << Output("upsc -c " + ups_) << folder_.Read("nut/upsmon.log");
  ASSERT_TRUE(Control("ac off"));
  ASSERT_TRUE(WaitUntil([&] { return access(marker.c_str(), F_OK) == 0; }, 20000))
      << folder_.Read("nut/upsmon.log") << Trace();
  EXPECT_TRUE(OutputIsOn()) << "the secondary went down only after the UPS cut its output";
  EXPECT_NE(Trace().find("OnTimerShutdownWarnExpired()"), std::string::npos);
  kill(monitor->GetProcessId(), SIGTERM);
  monitor->Wait(5000);
  monitor->Terminate();
}

}  // namespace
}  // namespace veltrix::kelvo::daemon

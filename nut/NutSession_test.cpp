// The protocol's commands and error words, one line at a time, against a
// host with a fixed snapshot and one user.

#include "nut/NutSession.h"

#include <gtest/gtest.h>

namespace veltrix::nut {
namespace {

// A host with a fixed name, description and snapshot, and one accepted user. Its fields are public
// so tests can swap the snapshot and the logged-in list.
class FakeHost : public NutSessionHost {
 public:
  FakeHost() {
    auto snapshot = std::make_shared<NutSnapshot>();
    snapshot->stale = false;
    // The quotes inside the model value check that answers escape them.
    snapshot->variables = {{"ups.status", "OL CHRG", false, "UPS status"},
                           {"battery.charge", "87", true, "Battery charge (percent of full)"},
                           {"device.model", "Pro \"1500\"", false, "Device model"}};
    snapshot_ = snapshot;
  }
  const std::string& UpsName() const override { return name_; }
  const std::string& UpsDescription() const override { return description_; }
  std::shared_ptr<const NutSnapshot> Snapshot() const override { return snapshot_; }
  bool CheckUser(std::string_view name, std::string_view password) const override {
    // Only this exact pair is accepted; anything else makes LOGIN answer ACCESS-DENIED.
    return name == "monuser" && password == "secret";
  }
  std::vector<std::string> LoggedIn() const override { return logged_in_; }

  std::string name_ = "ambervale", description_ = "UPS watched by Ambervale";
  std::shared_ptr<const NutSnapshot> snapshot_;
  std::vector<std::string> logged_in_;
};

struct Exchange {
  std::string line;
  std::string answer;
};

// Every line goes to the same session in order, so login state and the bad-line count carry from
// one exchange to the next; a failure names the line.
void Expect(NutSession& session, const std::vector<Exchange>& exchanges) {
  for (const Exchange& e : exchanges) EXPECT_EQ(session.Handle(e.line).text, e.answer) << e.line;
}

TEST(NutSession, ReadingCommandsAndTheirErrors) {
  FakeHost host;
  // NUMLOGINS and LIST CLIENT read this list from the host, so they show this address although
  // this session never logs in.
  host.logged_in_ = {"192.0.2.7"};
  NutSession session(host, "127.0.0.1");
  // STRING:7 is the byte length of "OL CHRG". Commands match case-sensitively, so "list ups" is
  // unknown, and the empty line gets an empty answer.
  Expect(session, {
      {"NETVER", "1.3\n"},
      {"HELP", "Commands: HELP VER GET LIST SET INSTCMD LOGIN LOGOUT USERNAME PASSWORD STARTTLS\n"},
      {"GET VAR ambervale ups.status", "VAR ambervale ups.status \"OL CHRG\"\n"},
      {"GET VAR ambervale device.model", "VAR ambervale device.model \"Pro \\\"1500\\\"\"\n"},
      {"GET VAR ambervale input.voltage", "ERR VAR-NOT-SUPPORTED\n"},
      {"GET VAR other ups.status", "ERR UNKNOWN-UPS\n"},
      {"GET VAR ambervale", "ERR INVALID-ARGUMENT\n"},
      {"GET VAR ambervale ups.status extra", "ERR INVALID-ARGUMENT\n"},
      {"GET TYPE ambervale battery.charge", "TYPE ambervale battery.charge NUMBER\n"},
      {"GET TYPE ambervale ups.status", "TYPE ambervale ups.status STRING:7\n"},
      {"GET DESC ambervale battery.charge", "DESC ambervale battery.charge \"Battery charge (percent of full)\"\n"},
      {"GET CMDDESC ambervale beeper.off", "ERR CMD-NOT-SUPPORTED\n"},
      {"GET UPSDESC ambervale", "UPSDESC ambervale \"UPS watched by Ambervale\"\n"},
      {"GET NUMLOGINS ambervale", "NUMLOGINS ambervale 1\n"},
      {"GET NUMLOGINS nope", "ERR UNKNOWN-UPS\n"},
      {"GET SOMETHING ambervale", "ERR INVALID-ARGUMENT\n"},
      {"LIST UPS", "BEGIN LIST UPS\nUPS ambervale \"UPS watched by Ambervale\"\nEND LIST UPS\n"},
      {"LIST VAR ambervale",
       "BEGIN LIST VAR ambervale\nVAR ambervale ups.status \"OL CHRG\"\nVAR ambervale battery.charge \"87\"\n"
       "VAR ambervale device.model \"Pro \\\"1500\\\"\"\nEND LIST VAR ambervale\n"},
      {"LIST RW ambervale", "BEGIN LIST RW ambervale\nEND LIST RW ambervale\n"},
      {"LIST CMD ambervale", "BEGIN LIST CMD ambervale\nEND LIST CMD ambervale\n"},
      {"LIST ENUM ambervale ups.status", "BEGIN LIST ENUM ambervale ups.status\nEND LIST ENUM ambervale ups.status\n"},
      {"LIST RANGE ambervale battery.charge",
       "BEGIN LIST RANGE ambervale battery.charge\nEND LIST RANGE ambervale battery.charge\n"},
      {"LIST ENUM ambervale no.such", "ERR VAR-NOT-SUPPORTED\n"},
      {"LIST CLIENT ambervale", "BEGIN LIST CLIENT ambervale\nCLIENT ambervale 192.0.2.7\nEND LIST CLIENT ambervale\n"},
      {"LIST VAR nope", "ERR UNKNOWN-UPS\n"},
      {"LIST", "ERR INVALID-ARGUMENT\n"},
      {"LIST VAR", "ERR INVALID-ARGUMENT\n"},
      {"list ups", "ERR UNKNOWN-COMMAND\n"},
      {"FROB", "ERR UNKNOWN-COMMAND\n"},
      {"STARTTLS", "ERR FEATURE-NOT-CONFIGURED\n"},
      {"", ""},
  });
  // rfind with position 0 tests only that the answer starts with the name, leaving the rest of the
  // version text free.
  EXPECT_EQ(session.Handle("VER").text.rfind("Ambervale kelvod", 0), 0u);
}

TEST(NutSession, StaleDataIsSaidSo) {
  FakeHost host;
  // A new copy with stale set, so the fixture's own snapshot stays fresh.
  auto stale = std::make_shared<NutSnapshot>(*host.snapshot_);
  stale->stale = true;
  host.snapshot_ = stale;
  NutSession session(host, "127.0.0.1");
  // UPSDESC does not use the snapshot, so it still answers while the data is stale.
  Expect(session, {{"GET VAR ambervale ups.status", "ERR DATA-STALE\n"},
                   {"LIST VAR ambervale", "ERR DATA-STALE\n"},
                   {"GET UPSDESC ambervale", "UPSDESC ambervale \"UPS watched by Ambervale\"\n"}});
}

TEST(NutSession, ASecondaryLogsInAndIsRefusedWhatOnlyThePrimaryMayDo) {
  FakeHost host;
  NutSession session(host, "127.0.0.1");
  // The order matters: each failed LOGIN shows the first precondition still missing, and each
  // setting is refused a second time.
  Expect(session, {
      {"LOGIN ambervale", "ERR USERNAME-REQUIRED\n"},
      {"USERNAME monuser", "OK\n"},
      {"USERNAME again", "ERR ALREADY-SET-USERNAME\n"},
      {"LOGIN ambervale", "ERR PASSWORD-REQUIRED\n"},
      {"PASSWORD secret", "OK\n"},
      {"PASSWORD again", "ERR ALREADY-SET-PASSWORD\n"},
      {"LOGIN other", "ERR UNKNOWN-UPS\n"},
      {"LOGIN ambervale", "OK\n"},
      {"LOGIN ambervale", "ERR ALREADY-LOGGED-IN\n"},
      {"PRIMARY ambervale", "ERR ACCESS-DENIED\n"},
      {"MASTER ambervale", "ERR ACCESS-DENIED\n"},
      {"FSD ambervale", "ERR ACCESS-DENIED\n"},
      {"FSD other", "ERR UNKNOWN-UPS\n"},
      {"SET VAR ambervale ups.delay.shutdown 5", "ERR ACCESS-DENIED\n"},
      {"INSTCMD ambervale shutdown.return", "ERR ACCESS-DENIED\n"},
  });
  // The refused primary-only commands leave the earlier successful login in place.
  EXPECT_TRUE(session.IsLoggedIn());
  const auto bye = session.Handle("LOGOUT");
  EXPECT_EQ(bye.text, "OK Goodbye\n");
  // LOGOUT asks the server to close after sending the goodbye.
  EXPECT_TRUE(bye.close);
}

TEST(NutSession, AWrongPasswordIsRefused) {
  FakeHost host;
  NutSession session(host, "127.0.0.1");
  // PASSWORD accepts any value; only LOGIN checks the pair against the host.
  Expect(session, {{"USERNAME monuser", "OK\n"}, {"PASSWORD guess", "OK\n"}, {"LOGIN ambervale", "ERR ACCESS-DENIED\n"}});
  EXPECT_FALSE(session.IsLoggedIn());
}

TEST(NutSession, RepeatedBadLinesCloseTheConnection) {
  FakeHost host;
  NutSession session(host, "127.0.0.1");
  // A good line between bad ones starts the count again.
  EXPECT_FALSE(session.Handle(std::string("\x01\x02", 2)).close);
  EXPECT_FALSE(session.HandleTooLong().close);
  EXPECT_EQ(session.Handle("NETVER").text, "1.3\n");
  EXPECT_FALSE(session.Handle("\"open").close);
  EXPECT_FALSE(session.HandleTooLong().close);
  const auto third = session.Handle(std::string("\x7f"));
  EXPECT_EQ(third.text, "ERR INVALID-ARGUMENT\n");
  EXPECT_TRUE(third.close);
}

TEST(NutSession, ACarriageReturnBeforeTheLineEndIsAccepted) {
  FakeHost host;
  NutSession session(host, "127.0.0.1");
  // Handle gets the line without its "\n" but possibly with the "\r" a client sent before it.
  EXPECT_EQ(session.Handle("NETVER\r").text, "1.3\n");
}

}  // namespace
}  // namespace veltrix::nut

// The server on real TCP sockets on the loopback: answers, malformed input,
// many idle connections and a client that never reads its answers.

#include "nut/NutServer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace veltrix::nut {
namespace {

// A server on a system-chosen loopback port with one user, "mon" with password "pw", and a
// published snapshot that is not stale and holds two variables.
class NutServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NutServer::Options options;
    // Port 0 lets the system pick a free port, so the tests never clash over 3493; BoundPorts then
    // tells which one was taken.
    options.listen = {"127.0.0.1:0"};
    options.users = NetUsers::Parse("<users><user><name>mon</name><password>pw</password></user></users>");
    server_ = std::make_unique<NutServer>(std::move(options));
    std::string problem;
    ASSERT_TRUE(server_->Start(&problem)) << problem;
    port_ = server_->BoundPorts().at(0);
    auto snapshot = std::make_shared<NutSnapshot>();
    // A default NutSnapshot is stale, so without this every GET VAR would answer ERR DATA-STALE.
    snapshot->stale = false;
    // The fields in order are name, value, numeric and description.
    snapshot->variables = {{"ups.status", "OL", false, "UPS status"}, {"battery.charge", "100", true, "charge"}};
    server_->Publish(snapshot);
  }

  int Connect() const {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void.
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
  }
  static void Send(int fd, const std::string& text) {
    // MSG_NOSIGNAL turns a write to a closed socket into an error return instead of a SIGPIPE that
    // would end the test process.
    ASSERT_EQ(send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
  }
  // What arrives until `lines` line ends came, the peer closed, or 5 s
  // passed.
  static std::string Receive(int fd, int lines = 1) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The loop counts every line end received so far. Polling in 100 ms steps means the 5 s
    // deadline is checked even while nothing arrives.
    while (std::count(text.begin(), text.end(), '\n') < lines && std::chrono::steady_clock::now() < deadline) {
      pollfd ready{fd, POLLIN, 0};
      if (poll(&ready, 1, 100) != 1) continue;
      char buffer[4096];
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      // Zero is an orderly close by the server and a negative value is an error; either ends the
      // wait with what had arrived.
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }
  static bool ClosedByPeer(int fd) {
    pollfd ready{fd, POLLIN, 0};
    char byte;
    // True only when the socket turns readable within 5 s and recv reports end of stream; a
    // leftover data byte makes it false.
    return poll(&ready, 1, 5000) == 1 && recv(fd, &byte, 1, 0) == 0;
  }

  std::unique_ptr<NutServer> server_;
  int port_ = 0;
};

TEST_F(NutServerTest, AnswersFromThePublishedSnapshot) {
  const int fd = Connect();
  Send(fd, "GET VAR ambervale ups.status\n");
  EXPECT_EQ(Receive(fd), "VAR ambervale ups.status \"OL\"\n");
  auto outage = std::make_shared<NutSnapshot>();
  outage->stale = false;
  outage->variables = {{"ups.status", "OB DISCHRG", false, "UPS status"}};
  server_->Publish(outage);
  Send(fd, "GET VAR ambervale ups.status\n");
  EXPECT_EQ(Receive(fd), "VAR ambervale ups.status \"OB DISCHRG\"\n");
  // A default snapshot is stale.
  server_->Publish(std::make_shared<NutSnapshot>());
  Send(fd, "GET VAR ambervale ups.status\n");
  EXPECT_EQ(Receive(fd), "ERR DATA-STALE\n");
  close(fd);
}

TEST_F(NutServerTest, HalfLinesAreJoinedAndSeveralLinesInOneSendAreEachAnswered) {
  const int fd = Connect();
  Send(fd, "GET VAR amber");
  // The first send stops mid-word, so the server must hold "GET VAR amber" until the rest arrives.
  // "NETVER\r\n" checks the carriage return, and the 5 lines expected are 1 for GET, 1 for NETVER
  // and 3 for LIST UPS.
  Send(fd, "vale battery.charge\nNETVER\r\nLIST UPS\n");
  EXPECT_EQ(Receive(fd, 5),
            "VAR ambervale battery.charge \"100\"\n1.3\nBEGIN LIST UPS\nUPS ambervale \"UPS watched by Ambervale\"\n"
            "END LIST UPS\n");
  close(fd);
}

TEST_F(NutServerTest, LongLinesAndBinaryJunkAreRefusedThenTheConnectionIsClosed) {
  const int fd = Connect();
  // 600 bytes exceeds kMaxLine, 512, so this line takes the too-long path.
  Send(fd, std::string(600, 'A') + "\n");
  EXPECT_EQ(Receive(fd), "ERR INVALID-ARGUMENT\n");
  // A line that goes on without end is refused once, and what follows its
  // end is read as the next line.
  Send(fd, std::string(5000, 'B'));
  // The 5000 B's and "BBB" form one overlong line that gets a single error, and the good NETVER
  // after it resets the bad-line count to 0.
  Send(fd, "BBB\nNETVER\n");
  EXPECT_EQ(Receive(fd, 2), "ERR INVALID-ARGUMENT\n1.3\n");
  // The explicit length of 12 keeps the leading NUL and everything after it. These three lines all
  // fail to split, so the count goes 1, 2, 3, reaching kMaxBadLines; the server sends the third
  // error and then closes.
  Send(fd, std::string("\x00\xff\x01junk\n\x02\n\x03\n", 12));
  EXPECT_EQ(Receive(fd, 3), "ERR INVALID-ARGUMENT\nERR INVALID-ARGUMENT\nERR INVALID-ARGUMENT\n");
  EXPECT_TRUE(ClosedByPeer(fd));
  close(fd);
  // The server goes on.
  const int next = Connect();
  Send(next, "NETVER\n");
  EXPECT_EQ(Receive(next), "1.3\n");
  close(next);
}

TEST_F(NutServerTest, AThousandIdleConnectionsLeaveTheServerAnswering) {
  std::vector<int> idle;
  for (int i = 0; i < 1000; ++i) idle.push_back(Connect());
  // Some of them with half a line that never ends.
  for (int i = 0; i < 1000; i += 10) Send(idle[static_cast<std::size_t>(i)], "GET VAR ambervale");
  const int fd = Connect();
  // Only this connection logs in, so NUMLOGINS is 1 whatever the idle ones hold. Its loopback
  // address is the one CLIENT line.
  Send(fd, "USERNAME mon\nPASSWORD pw\nLOGIN ambervale\nGET NUMLOGINS ambervale\nLIST CLIENT ambervale\n");
  EXPECT_EQ(Receive(fd, 7),
            "OK\nOK\nOK\nNUMLOGINS ambervale 1\nBEGIN LIST CLIENT ambervale\nCLIENT ambervale 127.0.0.1\n"
            "END LIST CLIENT ambervale\n");
  for (int each : idle) close(each);
  close(fd);
}

TEST_F(NutServerTest, AClientThatNeverReadsDelaysNobodyElse) {
  const int greedy = Connect();
  // Far more answers than any socket buffer holds, never read.
  std::string burst;
  // Each LIST VAR answer is 4 lines, so one burst asks for 800 lines of output.
  for (int i = 0; i < 200; ++i) burst += "LIST VAR ambervale\n";
  for (int round = 0; round < 100; ++round) {
    pollfd room{greedy, POLLOUT, 0};
    // A POLLOUT timeout means the socket buffers toward the server stay full, which is what
    // happens once the server stops reading this connection.
    if (poll(&room, 1, 50) != 1) break;  // the server stopped reading it
    // MSG_DONTWAIT keeps the test from blocking on a full buffer; the loop gives up after 100
    // bursts at most.
    if (send(greedy, burst.data(), burst.size(), MSG_NOSIGNAL | MSG_DONTWAIT) <= 0) break;
  }
  const int fd = Connect();
  for (int i = 0; i < 20; ++i) {
    Send(fd, "GET VAR ambervale ups.status\n");
    // ASSERT stops at the first missing or wrong answer, so a server blocked by the greedy client
    // fails within one 5 s wait.
    ASSERT_EQ(Receive(fd), "VAR ambervale ups.status \"OL\"\n");
  }
  close(fd);
  close(greedy);
}

// Only numeric addresses with an explicit port from 0 to 65535 pass. Host names, a missing or
// non-numeric port, unbracketed IPv6 and zone suffixes are refused, as is empty text.
TEST(NutServerAddress, ParsesNumericAddressesOnly) {
  sockaddr_storage address{};
  socklen_t length = 0;
  for (const char* good : {"127.0.0.1:3493", "[::1]:3493", "0.0.0.0:0", "[::]:65535"}) {
    EXPECT_TRUE(NutServer::ParseAddress(good, address, length)) << good;
  }
  for (const char* bad : {"localhost:3493", "127.0.0.1", "127.0.0.1:", "127.0.0.1:65536", "::1:3493", "[::1]",
                          "1.2.3.4:12a", "[fe80::1%eth0]:3493", ""}) {
    EXPECT_FALSE(NutServer::ParseAddress(bad, address, length)) << bad;
  }
}

TEST(NutServerStart, AnAddressThatCannotBeBoundIsReported) {
  NutServer::Options options;
  options.listen = {"192.0.2.1:3493"};  // not an address of this machine
  NutServer server(std::move(options));
  std::string problem;
  EXPECT_FALSE(server.Start(&problem));
  // The problem text must name the address that failed, not only say that binding failed.
  EXPECT_NE(problem.find("192.0.2.1:3493"), std::string::npos) << problem;
}

}  // namespace
}  // namespace veltrix::nut

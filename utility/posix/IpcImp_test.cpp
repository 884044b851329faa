/*
 * Tests for IpcImp and IpcNames: prefix parsing, request and reply round trips, folder and socket
 * modes, the priority socket and its filter, stale and live sockets, which reply addresses are
 * served, dropped datagrams, full queues, and receiving on the caller's thread one message or a
 * batch at a time. Collector is the IpcUser on both ends: it records each message with the id its
 * target carries and can echo it back through any Ipc set in `echo`. IpcImpTest points
 * AMBERVALE_IPC_DIR at a fresh folder before each test, so every IpcNames path and every IpcImp
 * built in that test resolves there.
 */
#include "utility/posix/IpcImp.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "system/System.h"
#include "utility/ClientTarget.h"
#include "utility/IpcNames.h"
#include "utility/ProcessIdTarget.h"

namespace veltrix::utility::posix {
namespace {

// Collects what arrives; optionally answers every message with "echo:" + text.
class Collector : public IpcUser {
 public:
  // arrived_ is set after every message; WaitFor re-reads the count under the mutex after each
  // wake, so one wake that covers several messages is still counted right.
  Collector() : arrived_(system::System::Instance().CreateSynchronize(true)) {}
  void OnIpcReceive(const std::string& text, const Target& target) override {
    // The id recorded is what the tests compare with getpid(): at the service it is the sender's
    // process id, and at a client it is the prefix of the reply, which must be this process's own
    // id.
    auto id = static_cast<const ProcessIdTarget&>(target).GetProcessId();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      messages_.push_back({id, text});
      // The target is cloned because the reference is only valid during this call; LastTarget
      // hands out copies of this clone later.
      last_target_ = target.Clone();
    }
    // echo is atomic because tests set and clear it on the main thread while the receiver thread
    // reads it here; the reply goes out after the lock is released, to the very target the request
    // came with, so it exercises the reply path.
    if (Ipc* ipc = echo.load()) ipc->Send("echo:" + text, target);
    // Set comes only after the message is stored, so a WaitFor woken by it always finds the
    // message counted.
    arrived_->Set();
  }
  // Waits for the n-th message (1-based).
  bool WaitFor(std::size_t n, int ms = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (messages_.size() >= n) return true;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // With the default 5000 ms, once the deadline has passed without the n-th message this
      // reports false instead of waiting again.
      if (left.count() <= 0) return false;
      arrived_->Wait(static_cast<int>(left.count()));
    }
  }
  std::vector<std::pair<std::uint32_t, std::string>> Messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy, so callers may index it while the receiver keeps appending.
    return messages_;
  }
  std::unique_ptr<Target> LastTarget() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Clones again, so a later message that replaces last_target_ cannot affect the caller's copy.
    return last_target_ ? last_target_->Clone() : nullptr;
  }
  std::atomic<Ipc*> echo{nullptr};

 private:
  std::unique_ptr<Target> last_target_;
  std::unique_ptr<system::Synchronize> arrived_;
  std::mutex mutex_;
  std::vector<std::pair<std::uint32_t, std::string>> messages_;
};

// Builds a filesystem address; the struct is zeroed, so the byte after the path is its terminator,
// and the length counts it: for "/tmp/s" it is the offset of sun_path plus 6 plus 1. The path must
// fit sun_path with that terminator.
sockaddr_un PathAddress(const std::string& path, socklen_t& length) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return address;
}

// Every test gets a socket folder of its own, so tests never meet a real
// service.
class IpcImpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter and the process id together keep every test's folder distinct, within one run
    // and across runs side by side.
    static int counter = 0;
    base_ = std::filesystem::temp_directory_path() /
            ("ipc-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
    std::filesystem::create_directories(base_);
    // Only base_ is created; "run" below it is left missing, so the service must create the folder
    // itself, which the mode test relies on.
    folder_ = (base_ / "run").string();
    // AMBERVALE_IPC_DIR takes precedence over the namespace, so IpcNames::Server() resolves inside
    // folder_ for the rest of the test.
    setenv("AMBERVALE_IPC_DIR", folder_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("AMBERVALE_IPC_DIR");
    std::error_code ignored;
    // The error_code form keeps TearDown from throwing when something cannot be removed.
    std::filesystem::remove_all(base_, ignored);
  }

  // Sends a raw datagram to the service's socket from an unbound socket.
  static bool SendRaw(const std::string& bytes) {
    // The socket is never bound, so the service sees a sender with no reply address; the datagram
    // is judged only by its prefix and credentials.
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int size = 1 << 16;
    // A 64 KiB send buffer lets the 5000-byte datagrams leave; MSG_DONTWAIT below makes a full
    // service queue fail the send instead of blocking, which the queue-filling loop counts on.
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    socklen_t length = 0;
    sockaddr_un address = PathAddress(IpcNames::Server(), length);
    bool ok = sendto(fd, bytes.data(), bytes.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&address), length) ==
              static_cast<ssize_t>(bytes.size());
    close(fd);
    return ok;
  }

  std::filesystem::path base_;
  std::string folder_;
};

// Without either variable the socket is under /run/ambervale; a namespace puts it under TMPDIR (or
// /tmp when unset or empty); AMBERVALE_IPC_DIR, with its trailing slash, wins over a namespace
// that is still set.
TEST(IpcNamesTest, TheServiceSocketLivesInAFolderTheEnvironmentRedirects) {
  unsetenv("AMBERVALE_IPC_DIR");
  unsetenv("AMBERVALE_IPC_NAMESPACE");
  EXPECT_EQ(IpcNames::Server(), "/run/ambervale/kelvod.socket");
  setenv("AMBERVALE_IPC_NAMESPACE", "elsewhere", 1);
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  EXPECT_EQ(IpcNames::Server(), base + "/elsewhere/kelvod.socket");
  setenv("AMBERVALE_IPC_DIR", "/srv/x/", 1);
  EXPECT_EQ(IpcNames::Server(), "/srv/x/kelvod.socket");
  unsetenv("AMBERVALE_IPC_DIR");
  unsetenv("AMBERVALE_IPC_NAMESPACE");
}

// The split is at the first colon, so "7:a:b" keeps "a:b" as text; a zero id, an empty prefix,
// "12abc" and an id beyond the range of uint32 are refused.
TEST(IpcImpParseTest, SplitsPrefixAndText) {
  struct Case {
    const char* datagram;
    bool accepted;
    std::uint32_t id;
    const char* text;
  } cases[] = {
      {"12:", true, 12, ""},
      {"4660:<poll><current_status/></poll>", true, 4660, "<poll><current_status/></poll>"},
      {"7:a:b", true, 7, "a:b"},
      {"0:text", false, 0, ""},
      {"no colon", false, 0, ""},
      {":text", false, 0, ""},
      {"12abc:text", false, 0, ""},
      {"99999999999:x", false, 0, ""},
  };
  for (const auto& c : cases) {
    auto parsed = IpcImp::Parse(c.datagram);
    ASSERT_EQ(parsed.has_value(), c.accepted) << c.datagram;
    if (c.accepted) {
      EXPECT_EQ(parsed->first, c.id);
      EXPECT_EQ(parsed->second, c.text);
    }
  }
}

// Both ends live in this process, so the service's record and the echoed reply both carry
// getpid(): the service because the prefix is the sender's own id, the client because a reply's
// prefix must be its own id.
TEST_F(IpcImpTest, RequestAndReplyTravelWithTheClientsId) {
  Collector service_user, client_user;
  IpcImp service(&service_user, true);
  service_user.echo = &service;
  IpcImp client(&client_user, false);
  ASSERT_TRUE(service.IsReady());
  ASSERT_TRUE(client.IsReady());
  ASSERT_TRUE(client.SendToPeer("<poll><shutdown/></poll>"));
  ASSERT_TRUE(service_user.WaitFor(1));
  ASSERT_TRUE(client_user.WaitFor(1));
  const auto me = static_cast<std::uint32_t>(getpid());
  EXPECT_EQ(service_user.Messages()[0], std::make_pair(me, std::string("<poll><shutdown/></poll>")));
  EXPECT_EQ(client_user.Messages()[0], std::make_pair(me, std::string("echo:<poll><shutdown/></poll>")));
}

// Besides the modes, the scope's end checks that the destructor removes the socket and also the
// folder, since the service created the folder here.
TEST_F(IpcImpTest, TheServiceSocketIsWritableByAllInAFolderOnlyItsOwnerWrites) {
  Collector user;
  {
    IpcImp service(&user, true);
    ASSERT_TRUE(service.IsReady());
    // The mask 07777 catches setuid, setgid and sticky bits as well, so the folder must be exactly
    // 0755.
    struct stat folder {}, socket_file {};
    ASSERT_EQ(lstat(folder_.c_str(), &folder), 0);
    ASSERT_EQ(lstat(IpcNames::Server().c_str(), &socket_file), 0);
    EXPECT_TRUE(S_ISDIR(folder.st_mode));
    EXPECT_EQ(folder.st_mode & 07777, 0755u);
    EXPECT_EQ(folder.st_uid, geteuid());
    EXPECT_TRUE(S_ISSOCK(socket_file.st_mode));
    EXPECT_EQ(socket_file.st_mode & 0777, 0666u);
  }
  // The service removes what it made.
  EXPECT_FALSE(std::filesystem::exists(IpcNames::Server()));
  EXPECT_FALSE(std::filesystem::exists(folder_));
}

// The priority socket: only its owner (and root) may write to it, it takes
// only the senders its filter admits, and a client tries it before the
// public socket, which it falls back to when the priority one is gone.
TEST_F(IpcImpTest, ClientsTryThePrioritySocketFirstAndItTakesOnlyAdmittedSenders) {
  // asked counts the calls to the priority socket's filter.
  Collector public_user, priority_user, client_user;
  std::atomic<int> asked{0};  // by the priority socket's filter
  IpcImp service(&public_user, true);
  ASSERT_TRUE(service.IsReady());
  // A second service in the same folder binds the priority socket beside the public one; its file
  // must be 0600 and owned by this user.
  auto priority = std::make_unique<IpcImp>(&priority_user, true, IpcImp::Receiving::kOwnThread,
                                           IpcImp::Access::kPriority);
  ASSERT_TRUE(priority->IsReady()) << priority->GetProblem();
  struct stat socket_file {};
  ASSERT_EQ(lstat(IpcNames::PriorityServer().c_str(), &socket_file), 0);
  EXPECT_TRUE(S_ISSOCK(socket_file.st_mode));
  EXPECT_EQ(socket_file.st_mode & 0777, 0600u);
  EXPECT_EQ(socket_file.st_uid, geteuid());

  IpcImp client(&client_user, false);
  // With both sockets bound, the client's request reaches the priority service, not the public
  // one.
  ASSERT_TRUE(client.SendToPeer("first"));
  ASSERT_TRUE(priority_user.WaitFor(1));
  EXPECT_EQ(priority_user.Messages()[0].second, "first");

  // A sender the filter does not admit is dropped there (the filter
  // refuses the next message, and admits the one after).
  priority->SetSenderFilter([&asked](uid_t uid) { return asked++ > 0 && uid == geteuid(); });
  ASSERT_TRUE(client.SendToPeer("not admitted"));
  ASSERT_TRUE(client.SendToPeer("admitted"));
  ASSERT_TRUE(priority_user.WaitFor(2));
  EXPECT_EQ(priority_user.Messages()[1].second, "admitted");

  // Given to another user, root and that user may write to it.
  ASSERT_TRUE(priority->GiveTo(geteuid()));
  if (geteuid() == 0) {
    ASSERT_TRUE(priority->GiveTo(4242));
    ASSERT_EQ(lstat(IpcNames::PriorityServer().c_str(), &socket_file), 0);
    EXPECT_EQ(socket_file.st_uid, 4242u);
    EXPECT_EQ(socket_file.st_mode & 0777, 0600u);
    // Another user (a client program run as nobody) may not: its request
    // goes to the public socket, which answers it. The child only execs, so
    // no thread starts in a forked copy of this threaded process.
    public_user.echo = &service;
    // The child sets its group before its user, since after setuid it could no longer change
    // group; exit codes 3 and 4 tell a failed switch from a failed exec.
    const pid_t child = fork();
    if (child == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
      execl(IPC_TEST_PEER, IPC_TEST_PEER, "from another user", static_cast<char*>(nullptr));
      _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The public socket answered the other user's request, so the peer program exited with 0 and
    // its text was recorded there.
    ASSERT_TRUE(public_user.WaitFor(1));
    EXPECT_EQ(public_user.Messages()[0].second, "from another user");
    public_user.echo = nullptr;
    // The priority service still holds only its two messages: nothing from the other user reached
    // it.
    EXPECT_EQ(priority_user.Messages().size(), 2u);
  }

  // Without a priority socket the public one takes the request.
  priority.reset();
  EXPECT_FALSE(std::filesystem::exists(IpcNames::PriorityServer()));
  // The root branch may already have put a message at the public service, so the count is taken
  // before the fallback.
  const std::size_t before = public_user.Messages().size();
  ASSERT_TRUE(client.SendToPeer("fallback"));
  ASSERT_TRUE(public_user.WaitFor(before + 1));
  EXPECT_EQ(public_user.Messages().back().second, "fallback");
}

// A folder the service did not make is used as it is, or refused with a
// reason; its mode is never changed.
TEST_F(IpcImpTest, AFolderOthersMayWriteOrOwnIsRefusedAndLeftAsItWas) {
  // Each case makes a folder of its own under base_ with the given mode and owner; only the one
  // this user owns and no one else may write is accepted.
  struct Case {
    const char* what;
    mode_t mode;
    bool own;
    bool ready;
  } cases[] = {
      {"shared like tmp", 01777, true, false},
      {"group may write", 0775, true, false},
      {"others may write", 0757, true, false},
      {"another user's", 0755, false, false},
      {"private", 0700, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string folder = (base_ / c.what).string();
    // Without root the folder cannot be given away, so /usr stands as a folder owned by another
    // user (root).
    if (!c.own && geteuid() != 0) {
      folder = "/usr";  // some folder of another user (root)
    } else {
      ASSERT_TRUE(std::filesystem::create_directory(folder));
      ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
      if (!c.own) {
        ASSERT_EQ(chown(folder.c_str(), 4242, 4242), 0);
      }
    }
    struct stat before {};
    ASSERT_EQ(lstat(folder.c_str(), &before), 0);
    setenv("AMBERVALE_IPC_DIR", folder.c_str(), 1);
    Collector user;
    {
      IpcImp service(&user, true);
      EXPECT_EQ(service.IsReady(), c.ready);
      if (!c.ready) {
        // The problem text must name the refused folder.
        EXPECT_NE(service.GetProblem().find(folder), std::string::npos) << service.GetProblem();
      }
    }
    struct stat after {};
    ASSERT_EQ(lstat(folder.c_str(), &after), 0);
    // Mode and owner are compared in full, and the folder must remain, whether or not the service
    // was ready.
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_TRUE(std::filesystem::exists(folder)) << "a folder the service did not make stays";
  }
}

// Names such as ".", ".." or any with a slash give an empty socket path, so the service refuses
// with a problem naming AMBERVALE_IPC_NAMESPACE and a client's send fails.
TEST_F(IpcImpTest, ANamespaceThatIsNoPlainNameNamesNoFolder) {
  unsetenv("AMBERVALE_IPC_DIR");
  const std::string tmp = (base_ / "tmp").string();
  ASSERT_TRUE(std::filesystem::create_directory(tmp));
  // TMPDIR points at a shared, sticky folder inside base_, so the plain name below resolves there
  // and the test touches no real temporary folder.
  ASSERT_EQ(chmod(tmp.c_str(), 01777), 0);
  const char* old_tmp = std::getenv("TMPDIR");
  const std::string saved = old_tmp != nullptr ? old_tmp : "";
  setenv("TMPDIR", tmp.c_str(), 1);
  for (const char* name : {".", "..", "a/b", "../tmp", "/abs"}) {
    SCOPED_TRACE(name);
    setenv("AMBERVALE_IPC_NAMESPACE", name, 1);
    EXPECT_EQ(IpcNames::Server(), "");
    Collector user;
    IpcImp service(&user, true);
    EXPECT_FALSE(service.IsReady());
    EXPECT_NE(service.GetProblem().find("AMBERVALE_IPC_NAMESPACE"), std::string::npos);
    IpcImp client(&user, false);
    EXPECT_FALSE(client.SendToPeer("<poll/>"));
  }
  setenv("AMBERVALE_IPC_NAMESPACE", "plain-name", 1);
  EXPECT_EQ(IpcNames::Server(), tmp + "/plain-name/kelvod.socket");
  struct stat status {};
  ASSERT_EQ(lstat(tmp.c_str(), &status), 0);
  // The shared folder's mode is left unchanged by the services built against it.
  EXPECT_EQ(status.st_mode & 07777, 01777u);
  unsetenv("AMBERVALE_IPC_NAMESPACE");
  // TMPDIR is process-wide, so the value the test found is put back, or the variable removed.
  if (old_tmp != nullptr) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

TEST_F(IpcImpTest, AStaleSocketIsReplacedButALiveOneOrAnotherFileIsNot) {
  // A datagram socket bound to the path and then closed leaves its file behind with nothing
  // listening, as a crashed service would.
  std::filesystem::create_directories(folder_);
  // A socket left by a crashed service: bound, then closed.
  int stale = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  socklen_t length = 0;
  sockaddr_un address = PathAddress(IpcNames::Server(), length);
  ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), length), 0);
  close(stale);
  Collector user;
  {
    IpcImp service(&user, true);
    EXPECT_TRUE(service.IsReady());
  }
  // Something else at the socket's name is never removed.
  { std::ofstream(IpcNames::Server()) << "not a socket"; }
  IpcImp refused(&user, true);
  EXPECT_FALSE(refused.IsReady());
  EXPECT_TRUE(std::filesystem::is_regular_file(IpcNames::Server()));
}

// folder_ is a symbolic link to a real folder, and the service refuses it.
TEST_F(IpcImpTest, AFolderThatIsALinkIsRefused) {
  std::filesystem::create_directories(base_ / "elsewhere");
  std::filesystem::create_directory_symlink(base_ / "elsewhere", folder_);
  Collector user;
  IpcImp service(&user, true);
  EXPECT_FALSE(service.IsReady());
}

TEST_F(IpcImpTest, AClientTakesRepliesOnlyFromTheServiceSocket) {
  Collector client_user;
  // The client is ready before any service exists: its address comes from autobind, not from the
  // service.
  IpcImp client(&client_user, false);
  ASSERT_TRUE(client.IsReady());
  Collector service_user;
  IpcImp service(&service_user, true);
  service_user.echo = &service;
  ASSERT_TRUE(client.SendToPeer("question"));
  ASSERT_TRUE(service_user.WaitFor(1));
  ASSERT_TRUE(client_user.WaitFor(1));
  const std::unique_ptr<Target> last = service_user.LastTarget();
  const auto* source = dynamic_cast<const ClientTarget*>(last.get());
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->GetUserId(), geteuid());
  ASSERT_FALSE(source->GetReplyAddress().empty());
  // A leading zero byte marks an abstract address, which the kernel gives the client at autobind.
  EXPECT_EQ(source->GetReplyAddress()[0], '\0') << "clients are autobound";
  // An impostor with the right prefix, sending to the client's own address
  // from a socket of its own, is not heard.
  int impostor = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un to{};
  to.sun_family = AF_UNIX;
  std::memcpy(to.sun_path, source->GetReplyAddress().data(), source->GetReplyAddress().size());
  const std::string forged = std::to_string(getpid()) + ":forged";
  // An abstract name counts its exact bytes, so unlike PathAddress the length has no terminator.
  ASSERT_EQ(sendto(impostor, forged.data(), forged.size(), 0, reinterpret_cast<sockaddr*>(&to),
                   static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + source->GetReplyAddress().size())),
            static_cast<ssize_t>(forged.size()));
  close(impostor);
  // Datagrams arrive in order, so by the time "echo:again" is the second message the forged one
  // ahead of it was already taken and dropped.
  ASSERT_TRUE(client.SendToPeer("again"));
  ASSERT_TRUE(client_user.WaitFor(2));
  auto messages = client_user.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].second, "echo:again");
}

// A reply leaves only for an abstract address or for a socket file that
// belongs to the sender's user, reached with no symbolic link on the way.
TEST_F(IpcImpTest, RepliesGoOnlyToAddressesTheSenderOwns) {
  Collector user;
  IpcImp service(&user, true);
  ASSERT_TRUE(service.IsReady());
  const auto real = base_ / "real";
  std::filesystem::create_directories(real);
  std::filesystem::create_directory_symlink(real, base_ / "linked");
  std::filesystem::create_symlink(real / "s", base_ / "s-link");
  const std::string cwd = std::filesystem::current_path().string();
  // In `real` the relative name "s" would find the real socket, so its refusal comes from the
  // rule, not from a missing file.
  ASSERT_EQ(chdir(real.c_str()), 0);
  // The receiving socket; relative names are bound in `real`.
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  socklen_t length = 0;
  sockaddr_un address = PathAddress((real / "s").string(), length);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
  int abstract = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un any{};
  any.sun_family = AF_UNIX;
  // Binding with only the family's length makes the kernel autobind; getsockname then reads the
  // abstract name, leading zero byte included.
  ASSERT_EQ(bind(abstract, reinterpret_cast<sockaddr*>(&any), sizeof(sa_family_t)), 0);
  length = sizeof any;
  ASSERT_EQ(getsockname(abstract, reinterpret_cast<sockaddr*>(&any), &length), 0);
  const std::string autobound(any.sun_path, length - offsetof(sockaddr_un, sun_path));

  const std::uint32_t me = geteuid();
  struct Case {
    const char* what;
    std::string address;
    std::uint32_t uid;
    int socket;
    bool delivered;
  } cases[] = {
      {"autobound", autobound, me, abstract, true},
      {"own socket file", (real / "s").string(), me, fd, true},
      {"relative name", "s", me, fd, false},
      {"folder reached through a link", (base_ / "linked" / "s").string(), me, fd, false},
      {"socket name that is a link", (base_ / "s-link").string(), me, fd, false},
      {"socket of another user", (real / "s").string(), me + 4242, fd, false},
      {"unbound", "", me, fd, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Send reports whether the reply left; the non-blocking recv drains the socket, so each case
    // starts with an empty queue and the two checks agree.
    EXPECT_EQ(service.Send("reply", ClientTarget(0x7FFFFFF2u, c.uid, c.address)), c.delivered);
    char buffer[64];
    const ssize_t got = recv(c.socket, buffer, sizeof buffer, MSG_DONTWAIT);
    EXPECT_EQ(got > 0, c.delivered);
  }
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  close(fd);
  close(abstract);
}

// A live first service is found bound, so the second refuses well within a second instead of
// waiting or replacing it.
TEST_F(IpcImpTest, ASecondServiceFailsAtOnce) {
  Collector a, b;
  IpcImp first(&a, true);
  ASSERT_TRUE(first.IsReady());
  EXPECT_TRUE(IpcImp::IsBound(IpcNames::Server()));
  auto start = std::chrono::steady_clock::now();
  IpcImp second(&b, true);
  EXPECT_FALSE(second.IsReady());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(IpcImpTest, NothingIsBoundWithoutAService) { EXPECT_FALSE(IpcImp::IsBound(IpcNames::Server())); }

// A datagram claiming id 1 is not the sender's own id, a 5000-byte one is oversized, zero and
// missing colons are malformed; a datagram of exactly 4095 bytes in all and "last" are kept.
// Arrival order means that once "last" is stored, all earlier ones were judged, so the count is
// exactly 2.
TEST_F(IpcImpTest, DropsForgedOversizedAndMalformedMessagesAndKeepsRunning) {
  Collector user;
  IpcImp service(&user, true);
  ASSERT_TRUE(service.IsReady());
  const std::string me = std::to_string(getpid());
  ASSERT_TRUE(SendRaw("1:claims to be init"));
  ASSERT_TRUE(SendRaw(me + ":" + std::string(5000, 'x')));
  ASSERT_TRUE(SendRaw("0:zero"));
  ASSERT_TRUE(SendRaw("no colon at all"));
  ASSERT_TRUE(SendRaw(me + ":" + std::string(4095 - me.size() - 1, 'y')));  // exactly the limit
  ASSERT_TRUE(SendRaw(me + ":last"));
  ASSERT_TRUE(user.WaitFor(2));
  auto messages = user.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].second.size(), 4095 - me.size() - 1);
  EXPECT_EQ(messages[1].second, "last");
}

TEST_F(IpcImpTest, SendsFailAtOnceWithoutAPeerOrWhenTooLong) {
  Collector user;
  IpcImp service(&user, true);
  auto start = std::chrono::steady_clock::now();
  // A target with no reply address, and an abstract address nobody holds, both fail; the client's
  // 4095 characters fail too once the prefix is added, before any wait for room.
  EXPECT_FALSE(service.Send("anyone there?", ProcessIdTarget(0x7FFFFFF0u)));
  EXPECT_FALSE(service.Send("anyone there?", ClientTarget(0x7FFFFFF0u, 0, std::string("\0gone", 5))));
  IpcImp client(&user, false);
  EXPECT_FALSE(client.SendToPeer(std::string(4095, 'z')));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(IpcImpTest, AFullPeerQueueFailsInsteadOfBlocking) {
  // A client socket that nobody reads, autobound as clients are.
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(sa_family_t)), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const ClientTarget target(0x7FFFFFF1u, 0,
                            std::string(address.sun_path, length - offsetof(sockaddr_un, sun_path)));
  Collector user;
  IpcImp service(&user, true);
  auto start = std::chrono::steady_clock::now();
  int failed = 0;
  // Nobody reads the autobound socket, so its queue fills and some of the 2000 replies fail, all
  // well within two seconds, as sends do not block.
  for (int i = 0; i < 2000; ++i) failed += service.Send("reply", target) ? 0 : 1;
  EXPECT_GT(failed, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  close(fd);
}

TEST_F(IpcImpTest, ClientInAnotherProcessGetsItsReplies) {
  Collector user;
  IpcImp service(&user, true);
  user.echo = &service;
  ASSERT_TRUE(service.IsReady());
  auto peer = system::System::Instance().CreateProcess();
  // The peer program sends its three arguments as requests; it must exit with 0 within 20 seconds,
  // and the first request must carry its process id.
  ASSERT_TRUE(peer->Start(IPC_TEST_PEER, "\"<poll><current_status/></poll>\" second third", "", 0));
  ASSERT_TRUE(peer->Wait(20000));
  EXPECT_EQ(peer->GetExitCode(), 0);
  auto messages = user.Messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].first, static_cast<std::uint32_t>(peer->GetProcessId()));
  EXPECT_EQ(messages[0].second, "<poll><current_status/></poll>");
}

TEST_F(IpcImpTest, ACallerTakesMessagesOnItsOwnThreadAndRepliesMayBeLong) {
  Collector service_user, client_user;
  IpcImp service(&service_user, true, IpcImp::Receiving::kCaller);
  IpcImp client(&client_user, false, IpcImp::Receiving::kCaller);
  ASSERT_TRUE(service.IsReady());
  ASSERT_GE(service.GetDescriptor(), 0);
  // With kCaller, nothing is received until the caller asks, and asking with nothing waiting
  // returns false at once.
  EXPECT_FALSE(service.ReceiveOne());  // nothing waits, and it does not block
  ASSERT_TRUE(client.SendToPeer("<poll><current_status/></poll>"));
  pollfd fd{service.GetDescriptor(), POLLIN, 0};
  ASSERT_EQ(poll(&fd, 1, 5000), 1);
  EXPECT_TRUE(service.ReceiveOne());
  // ReceiveOne delivered on this thread, so the message is already stored when it returns.
  ASSERT_EQ(service_user.Messages().size(), 1u);  // delivered on this thread, before ReceiveOne returned
  EXPECT_EQ(service_user.Messages()[0].second, "<poll><current_status/></poll>");

  // A reply (to where the request came from) may fill a whole reply
  // message; one byte more is refused.
  const std::unique_ptr<Target> me = service_user.LastTarget();
  ASSERT_NE(me, nullptr);
  const std::size_t prefix = std::to_string(getpid()).size() + 1;
  // Prefix and text together are exactly Ipc::kMaxReply bytes: with an id of 5 digits the prefix
  // is 6 bytes and the text kMaxReply minus 6.
  const std::string longest(Ipc::kMaxReply - prefix, 'r');
  ASSERT_TRUE(service.Send(longest, *me));
  EXPECT_FALSE(service.Send(longest + "r", *me));
  pollfd client_fd{client.GetDescriptor(), POLLIN, 0};
  ASSERT_EQ(poll(&client_fd, 1, 5000), 1);
  EXPECT_TRUE(client.ReceiveOne());
  ASSERT_EQ(client_user.Messages().size(), 1u);
  EXPECT_EQ(client_user.Messages()[0].second, longest);
  // Requests stay within the request limit.
  EXPECT_FALSE(client.SendToPeer(std::string(Ipc::kMaxMessage, 'q')));
}

TEST_F(IpcImpTest, ACallerTakesWaitingMessagesInBatchesInArrivalOrder) {
  Collector user;
  IpcImp service(&user, true, IpcImp::Receiving::kCaller);
  ASSERT_TRUE(service.IsReady());
  EXPECT_EQ(service.ReceiveSome(IpcImp::kMaxBatch), 0);  // nothing waits, and it does not block
  const std::string me = std::to_string(getpid());
  // The socket's queue holds eleven datagrams (net.unix.max_dgram_qlen 10).
  const std::vector<std::string> sent = {me + ":one", "1:forged", me + ":two", me + ":" + std::string(5000, 'x'),
                                         me + ":three", "no colon", me + ":four", me + ":five",
                                         me + ":" + std::string(4095 - me.size() - 1, 'y'), me + ":six",
                                         me + ":seven"};
  for (const std::string& datagram : sent) ASSERT_TRUE(SendRaw(datagram));
  // At most as many as asked, each taken once, the refused ones counted.
  EXPECT_EQ(service.ReceiveSome(4), 4);
  ASSERT_EQ(user.Messages().size(), 2u);
  EXPECT_EQ(service.ReceiveSome(IpcImp::kMaxBatch), 7);
  EXPECT_EQ(service.ReceiveSome(IpcImp::kMaxBatch), 0);
  std::vector<std::string> texts;
  for (const auto& [id, text] : user.Messages()) {
    EXPECT_EQ(id, static_cast<std::uint32_t>(getpid()));
    // The 4095-byte datagram's text is shown as "longest" so the comparison stays readable.
    texts.push_back(text.size() > 100 ? "longest" : text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"one", "two", "three", "four", "five", "longest", "six", "seven"}));
  // Each carries where its sender waits for the reply.
  ASSERT_NE(user.LastTarget(), nullptr);
}

TEST_F(IpcImpTest, AClientWaitsABoundedTimeForRoomInAFullServiceQueue) {
  Collector service_user, client_user;
  IpcImp service(&service_user, true, IpcImp::Receiving::kCaller);
  IpcImp client(&client_user, false, IpcImp::Receiving::kCaller);
  ASSERT_TRUE(service.IsReady());
  // Fill the service's queue (net.unix.max_dgram_qlen + 1 datagrams).
  int queued = 0;
  while (queued < 64 && SendRaw(std::to_string(getpid()) + ":filler")) ++queued;
  ASSERT_LT(queued, 64);
  // Nobody takes anything: the send gives up after its bounded wait.
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client.SendToPeer("<poll><runtime/></poll>"));
  const auto waited = std::chrono::steady_clock::now() - start;
  // The send waited about kRoomWaitMs, with 50 ms of slack below it and five times that as the
  // upper bound.
  EXPECT_GE(waited, std::chrono::milliseconds(IpcImp::kRoomWaitMs - 50));
  EXPECT_LT(waited, std::chrono::milliseconds(IpcImp::kRoomWaitMs * 5));
  // Once the service takes what waits, the waiting send goes through.
  std::thread taker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    service.ReceiveSome(IpcImp::kMaxBatch);
  });
  EXPECT_TRUE(client.SendToPeer("<poll><shutdown/></poll>"));
  taker.join();
  // Draining until nothing waits leaves the shutdown request last, since it was queued after every
  // filler.
  while (service.ReceiveSome(IpcImp::kMaxBatch) > 0) {
  }
  ASSERT_FALSE(service_user.Messages().empty());
  EXPECT_EQ(service_user.Messages().back().second, "<poll><shutdown/></poll>");
}

}  // namespace
}  // namespace veltrix::utility::posix

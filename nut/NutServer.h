#pragma once

#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "nut/NetUsers.h"
#include "nut/NutSession.h"
#include "nut/NutSessionHost.h"
#include "nut/NutSnapshot.h"

namespace veltrix::nut {

// The network UPS protocol's server: listens on TCP addresses, keeps one
// NutSession per connection and answers from the last published snapshot,
// so that no request ever waits for the UPS or for the service.
//
// Use: construct with the options, Start, Publish after each reading of the
// UPS, Stop (or destroy).
// Threads: Start, Stop and the destructor on the owner's thread; Publish
// and BoundPorts from any thread; everything else (the sessions, the
// NutSessionHost side) runs on the server's own network thread, an epoll
// loop over the listeners, the connections and a stop descriptor.
// Errors: a listen address that cannot be bound is reported by Start; a
// connection that misbehaves (lines over kMaxLine again and again, binary
// junk) is closed; one that does not read its answers is no longer read
// from until it does. Nothing a client sends can stall the loop.
class NutServer : public NutSessionHost {
 public:
  static constexpr std::size_t kMaxLine = 512;
  static constexpr std::size_t kMaxConnections = 4096;
  // A connection's unsent answers beyond which it is not read from.
  static constexpr std::size_t kMaxPendingOutput = 64 * 1024;

  struct Options {
    // "127.0.0.1:3493", "[::1]:3493" (numeric addresses; port 0 picks one).
    std::vector<std::string> listen;
    std::string ups_name = "ambervale";
    std::string description = "UPS watched by Ambervale";
    NetUsers users;
  };

  explicit NutServer(Options options);
  ~NutServer() override;
  NutServer(const NutServer&) = delete;
  NutServer& operator=(const NutServer&) = delete;

  // Binds every address and starts the network thread. False when an
  // address does not parse or cannot be bound; `problem` says which.
  bool Start(std::string* problem);
  void Stop();

  void Publish(std::shared_ptr<const NutSnapshot> snapshot);
  // The ports bound, in the order of the addresses.
  std::vector<int> BoundPorts() const;

  // Parses "A.B.C.D:PORT" or "[IPV6]:PORT".
  static bool ParseAddress(const std::string& text, sockaddr_storage& address, socklen_t& length);

  // NutSessionHost, for the network thread's sessions.
  const std::string& UpsName() const override { return options_.ups_name; }
  const std::string& UpsDescription() const override { return options_.description; }
  std::shared_ptr<const NutSnapshot> Snapshot() const override;
  bool CheckUser(std::string_view name, std::string_view password) const override;
  std::vector<std::string> LoggedIn() const override;

 private:
  struct Connection {
    Connection(int descriptor, NutServer& server, std::string address)
        : fd(descriptor), session(server, std::move(address)) {}
    int fd;
    NutSession session;
    std::string input;
    std::string output;
    bool discarding = false;  // inside a line that was too long
    bool closing = false;     // close once the output is sent
    std::uint32_t watched = 0;  // the epoll events asked for now
  };

  void Run();
  void AcceptAll(int listener);
  void Read(Connection& connection);
  void Write(Connection& connection);
  void Take(Connection& connection, std::string_view line, bool too_long);
  void Watch(Connection& connection);
  void Close(int fd);

  const Options options_;
  std::vector<int> listeners_;
  std::vector<int> ports_;
  int epoll_ = -1;
  int stop_ = -1;
  std::thread thread_;
  mutable std::mutex snapshot_mutex_;
  std::shared_ptr<const NutSnapshot> snapshot_;
  // Network thread only.
  std::map<int, std::unique_ptr<Connection>> connections_;
  bool listeners_paused_ = false;
};

}  // namespace veltrix::nut

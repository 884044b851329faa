#pragma once

#include <sys/types.h>
#include <systemd/sd-bus.h>

#include <functional>
#include <string>
#include <vector>

namespace veltrix::system::posix {

// Test support: a private message bus of the test's own (a dbus-daemon with
// no activation and no policy), named by DBUS_SYSTEM_BUS_ADDRESS for this
// process and the programs it starts, so that code under test never reaches
// the machine's own system bus; optionally with one python-dbusmock template
// serving on it. After the bus ends the variable keeps naming the removed
// socket, so that later tests in the process find no bus at all.
// The test thread creates, starts and destroys it.
class PrivateSystemBus {
 public:
  // A connection to exactly this bus's address; get() is null when none.
  class Client {
   public:
    explicit Client(const std::string& address);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    sd_bus* get() const { return bus_; }

   private:
    sd_bus* bus_ = nullptr;
  };

  // Starts the bus in a temporary folder named after `prefix`.
  explicit PrivateSystemBus(const std::string& prefix);
  ~PrivateSystemBus();
  PrivateSystemBus(const PrivateSystemBus&) = delete;
  PrivateSystemBus& operator=(const PrivateSystemBus&) = delete;

  // Starts dbusmock's `name` template as the bus's system service, with
  // `arguments` added to its command line, and waits until `service` has
  // an owner. False (and Unavailable says why) when it does not come.
  bool StartTemplate(const std::string& name, const std::vector<std::string>& arguments, const std::string& service);
  // Empty while the bus (and a started template) run; otherwise why not.
  const std::string& Unavailable() const { return unavailable_; }
  const std::string& Address() const { return address_; }
  // The bus's own temporary folder (removed with it).
  const std::string& Folder() const { return folder_; }
  bool IsRunning() const { return bus_pid_ > 0; }
  // Ends the template and the bus.
  void Stop();

  // Waits up to 10 s for `condition`; answers its last value.
  static bool WaitUntil(const std::function<bool()>& condition);

 private:
  bool StartBus();
  static void End(pid_t& pid);

  std::string folder_;
  std::string address_;
  std::string unavailable_;
  pid_t bus_pid_ = 0;
  pid_t template_pid_ = 0;
};

}  // namespace veltrix::system::posix

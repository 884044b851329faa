#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "utility/IpcUser.h"
#include "utility/posix/IpcImp.h"

namespace veltrix::gadget {

// The connection to the service that every gadget object of a process
// shares: one client socket, whose receiver thread keeps the latest reply.
//
// Use: Request(document) sends it and returns the reply, or the reply held
// from before when none comes within the reply wait.
// Threads: Request from any thread (requests are served one at a time);
// OnIpcReceive runs on the transport's receiver thread and only stores the
// text and raises the reply signal.
// Errors: none are raised; a service that cannot be reached gives the
// "service not ready" document.
//
// The reply signal resets itself when a wait takes it. A reply that arrives
// after its request gave up leaves the signal raised, so that the next
// request returns at once with that late reply; the gadgets poll the same
// few documents, and this keeps them one step behind at worst instead of
// waiting on every request.
class GadgetClient : public utility::IpcUser {
 public:
  static constexpr char kServiceNotReady[] = "<poll><service_not_ready>yes</service_not_ready></poll>";
  static constexpr std::chrono::milliseconds kReplyWait{1000};

  GadgetClient();
  ~GadgetClient() override;
  GadgetClient(const GadgetClient&) = delete;
  GadgetClient& operator=(const GadgetClient&) = delete;

  std::string Request(const std::string& document);

  void OnIpcReceive(const std::string& text, const utility::Target& target) override;

 private:
  // One request at a time.
  std::mutex request_mutex_;
  // Guards reply_ and signalled_.
  std::mutex reply_mutex_;
  std::condition_variable reply_arrived_;
  std::string reply_;
  bool signalled_ = false;
  // Last: its receiver thread ends before the members above go.
  std::unique_ptr<utility::posix::IpcImp> ipc_;
};

}  // namespace veltrix::gadget

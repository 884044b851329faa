/*
 * Turns the three end-of-session signals into a readable descriptor and reports each read as
 * Message::kEndSession; BlockProcessSignals must block the same set beforehand so the signals
 * reach the descriptor.
 */
#include "utility/posix/SignalSource.h"

#include <signal.h>

#include "system/posix/Syscall.h"
#include "utility/posix/Message.h"
#include "utility/posix/MessageAdapter.h"

namespace veltrix::utility::posix {

namespace sys = system::posix::sys;

namespace {
sigset_t EndSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}
}  // namespace

SignalSource::SignalSource() {
  auto fd = sys::SignalFd(EndSignals());
  // On failure fd_ stays -1, which the destructor checks before closing.
  if (fd.ok()) fd_ = fd.value;
}

SignalSource::~SignalSource() {
  if (fd_ >= 0) sys::Close(fd_);
}

// static
void SignalSource::BlockProcessSignals() { sys::BlockSignals(EndSignals()); }

void SignalSource::OnReadable(MessageAdapter& adapter) {
  auto signal = sys::SignalFdRead(fd_);
  // The message does not say which of the three signals arrived.
  if (signal.ok()) adapter.Deliver(Message::kEndSession, 1, 0);
}

}  // namespace veltrix::utility::posix

// The far end of the IPC benchmark: a service that answers every message
// with the same text, until it gets "quit".

#include <unistd.h>

#include <atomic>

#include "system/System.h"
#include "utility/IpcUser.h"
#include "utility/posix/IpcImp.h"

namespace {

using namespace veltrix;

class Echo : public utility::IpcUser {
 public:
  void OnIpcReceive(const std::string& text, const utility::Target& target) override {
    if (text == "quit") {
      done->Set();
      return;
    }
    if (utility::Ipc* ipc = transport.load()) ipc->Send(text, target);
  }
  std::atomic<utility::Ipc*> transport{nullptr};
  std::unique_ptr<system::Synchronize> done = system::System::Instance().CreateSynchronize(true);
};

}  // namespace

int main() {
  Echo echo;
  utility::posix::IpcImp ipc(&echo, true);
  if (!ipc.IsReady()) return 1;
  echo.transport = &ipc;
  // Tells the benchmark that the service is bound.
  if (write(1, "ready\n", 6) != 6) return 1;
  echo.done->Wait(system::Synchronize::kInfinite);
  return 0;
}

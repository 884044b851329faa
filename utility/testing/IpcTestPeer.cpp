// A client process for the two-process transport test: sends each argument
// to the service and expects "echo:" + the argument back. Exit status 0 when
// every reply came, 1 otherwise, 2 on a usage error.

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "system/System.h"
#include "utility/IpcUser.h"
#include "utility/posix/IpcImp.h"

namespace {

using namespace veltrix;

class Peer : public utility::IpcUser {
 public:
  Peer() : arrived_(system::System::Instance().CreateSynchronize(true)) {}
  void OnIpcReceive(const std::string& text, const utility::Target&) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      last_ = text;
    }
    arrived_->Set();
  }
  bool Expect(const std::string& text) {
    if (arrived_->Wait(5000) != system::Synchronize::kSignalled) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    return last_ == text;
  }

 private:
  std::unique_ptr<system::Synchronize> arrived_;
  std::mutex mutex_;
  std::string last_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  Peer peer;
  utility::posix::IpcImp ipc(&peer, false);
  if (!ipc.IsReady()) return 1;
  for (int i = 1; i < argc; ++i) {
    if (!ipc.SendToPeer(argv[i]) || !peer.Expect(std::string("echo:") + argv[i])) {
      std::fprintf(stderr, "no reply to %s\n", argv[i]);
      return 1;
    }
  }
  return 0;
}

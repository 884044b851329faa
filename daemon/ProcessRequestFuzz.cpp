// libFuzzer target: arbitrary request documents into the service's request
// processing, with no UPS connected and a data folder of its own.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "daemon/Service.h"

namespace {

veltrix::kelvo::daemon::Service& TheService() {
  static std::unique_ptr<veltrix::kelvo::daemon::Service> service = [] {
    char folder[] = "/tmp/kelvod-fuzz-XXXXXX";
    if (mkdtemp(folder) != nullptr) setenv("AMBERVALE_DATA_DIR", (std::string(folder) + "/").c_str(), 1);
    setenv("AMBERVALE_IPC_NAMESPACE", "kelvod-fuzz", 1);
    auto made = std::make_unique<veltrix::kelvo::daemon::Service>();
    made->Start();
    made->GetEventQueue().DispatchPending();
    return made;
  }();
  return *service;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& service = TheService();
  std::string reply;
  service.BuildReply(std::string(reinterpret_cast<const char*>(data), size), reply);
  service.GetEventQueue().DispatchPending();
  return 0;
}

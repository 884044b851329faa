// libFuzzer target: arbitrary request documents into the service's request
// processing, with no UPS connected and a data folder of its own.
//
// The service gets no power management, so nothing the fuzzer sends can
// hibernate or power off the machine: a shutdown procedure that a request
// starts ends without a system action. Every input is followed by a drain of
// the service's queue, so the events a request posts run before the next
// input and the service stays usable. The data folder lives under $TMPDIR
// (else /tmp) and is removed when the fuzzer exits normally; after a crash
// it stays for inspection.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include <pugixml.hpp>

#include "daemon/Service.h"

namespace {

std::string& DataFolder() {
  static std::string folder;
  return folder;
}

void RemoveDataFolder() {
  if (DataFolder().empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(DataFolder(), ignored);
}

veltrix::kelvo::daemon::Service& TheService() {
  static std::unique_ptr<veltrix::kelvo::daemon::Service> service = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kelvod-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();  // never fall back to the program's folder
    DataFolder() = pattern;
    // Registered before the service exists, so it runs after the service's
    // destructor has written its last file.
    std::atexit(RemoveDataFolder);
    setenv("AMBERVALE_DATA_DIR", (pattern + "/").c_str(), 1);
    // A socket name of its own, so that a running kelvod or a parallel
    // fuzzer is not disturbed.
    setenv("AMBERVALE_IPC_NAMESPACE", ("kelvod-fuzz-" + std::to_string(getpid())).c_str(), 1);
    auto made = std::make_unique<veltrix::kelvo::daemon::Service>();
    made->Start();
    made->GetEventQueue().DispatchPending();
    return made;
  }();
  return *service;
}

// What every reply must be: the empty string, or one or more "poll" and
// "push" elements without declaration and without a final line break, that
// parse again.
void CheckReply(const std::string& reply) {
  if (reply.empty()) return;
  if (reply.back() == '\n' || reply.back() == '\r') std::abort();
  pugi::xml_document parsed;
  const pugi::xml_parse_result result =
      parsed.load_buffer(reply.data(), reply.size(), pugi::parse_default | pugi::parse_fragment, pugi::encoding_utf8);
  if (!result) std::abort();
  for (pugi::xml_node top : parsed.children()) {
    const std::string_view name = top.name();
    if (top.type() != pugi::node_element || (name != "poll" && name != "push")) std::abort();
    // A push is never answered with content.
    if (name == "push" && top.first_child()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& service = TheService();
  std::string reply;
  if (service.BuildReply(std::string(reinterpret_cast<const char*>(data), size), reply)) CheckReply(reply);
  service.GetEventQueue().DispatchPending();
  return 0;
}

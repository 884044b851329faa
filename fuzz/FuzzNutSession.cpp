// The network UPS protocol's line handling: what any computer on the
// network may send. Each input is split into lines as the server does and
// fed to one session; every answer must be whole lines of printable text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "nut/NutServer.h"
#include "nut/NutSession.h"

namespace {

using namespace veltrix::nut;

class Host : public NutSessionHost {
 public:
  Host() {
    auto snapshot = std::make_shared<NutSnapshot>();
    snapshot->stale = false;
    snapshot->variables = {{"ups.status", "OL", false, "UPS status"}, {"battery.charge", "100", true, "charge"},
                           {"device.model", "A \"quoted\" \\ model", false, "model"}};
    snapshot_ = snapshot;
  }
  const std::string& UpsName() const override { return name_; }
  const std::string& UpsDescription() const override { return name_; }
  std::shared_ptr<const NutSnapshot> Snapshot() const override { return snapshot_; }
  bool CheckUser(std::string_view name, std::string_view password) const override {
    return name == "u" && password == "p";
  }
  std::vector<std::string> LoggedIn() const override { return {"127.0.0.1"}; }

 private:
  std::string name_ = "ambervale";
  std::shared_ptr<const NutSnapshot> snapshot_;
};

void Check(const NutSession::Answer& answer) {
  if (!answer.text.empty() && answer.text.back() != '\n') std::abort();
  for (const char c : answer.text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\n') || byte == 0x7f) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Host host;
  NutSession session(host, "127.0.0.1");
  std::string_view input(reinterpret_cast<const char*>(data), size);
  while (!input.empty()) {
    const auto end = input.find('\n');
    const std::string_view line = input.substr(0, end);
    const auto answer = line.size() > NutServer::kMaxLine ? session.HandleTooLong() : session.Handle(line);
    Check(answer);
    if (answer.close || end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  return 0;
}

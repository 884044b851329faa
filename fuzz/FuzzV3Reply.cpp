// libFuzzer entry: arbitrary bytes as what a v3 UPS sends. The first part
// goes to the block transport as the UPS's answers to one query (split at
// each 0xFF byte into the answers of successive reads); the whole input goes
// to every reply decoder. Nothing may crash; the transport hands a decoder
// at most its longest reply, only after every block passed its checks; a
// decoded number fits its width; a decoded string is printable.

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>

#include "ups/protocol/testing/ExchangeComm.h"
#include "ups/protocol/v3/SupportListResponser.h"
#include "ups/protocol/v3/TextResponser.h"
#include "ups/protocol/v3/Transport.h"
#include "ups/protocol/v3/ValueResponser.h"

namespace v3 = veltrix::ups::protocol::v3;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

class Recorder final : public v3::Responser {
 public:
  bool Parse(const std::string& payload) override {
    Check(payload.size() <= v3::Transport::kMaxReply);
    seen = true;
    return true;
  }
  bool seen = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 512) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);

  for (int check : {v3::CheckFunction::kCrc8, v3::CheckFunction::kXor}) {
    veltrix::ups::protocol::testing::ExchangeComm comm;
    std::size_t begin = 0;
    while (begin <= input.size()) {
      const std::size_t end = input.find('\xFF', begin);
      comm.answers.push_back(input.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
      if (end == std::string::npos) break;
      begin = end + 1;
    }
    std::uint64_t now = 1;
    v3::Transport transport(comm, check, [&] { return now += 10; }, [&](int ms) { now += static_cast<std::uint64_t>(ms); });
    Recorder recorder;
    const bool ok = transport.Transact("\x20", recorder);
    Check(ok == recorder.seen);
    Check(ok == (transport.GetError() == v3::Transport::kOk));
    Check(transport.GetError() >= 0 && transport.GetError() <= 7);
  }

  for (int command = 0; command < 256; ++command) {
    if (!v3::ValueResponser::Known(command)) continue;
    v3::ValueResponser values = v3::ValueResponser::ForCommand(command);
    if (values.Parse(input)) {
      Check(input.size() == values.GetPayloadLength());
      for (std::size_t i = 0; i < 4; ++i) Check(values.Get(i) >= 0 && values.Get(i) <= 0xFFFF);
    }
  }
  v3::SupportListResponser support;
  for (int query = 0; query < 8; ++query) {
    support.SetQuery(query);
    support.Parse(input);
  }
  v3::TextResponser text(v3::TextResponser::Kind::kString);
  if (text.Parse(input)) {
    Check(text.GetText().size() <= 16);
    for (char c : text.GetText()) Check(c >= 0x20 && c <= 0x7E);
  }
  v3::TextResponser notice(v3::TextResponser::Kind::kChangedNotice);
  if (notice.Parse(input)) Check(notice.GetText().size() <= 8 && notice.GetText().find('\0') == std::string::npos);
  v3::TextResponser identify(v3::TextResponser::Kind::kIdentify);
  identify.Parse(input);
  return 0;
}

// libFuzzer entry: arbitrary bytes as a reply of a v2e UPS, handed to every
// kind of reply parser. A parse may fail but never crash; an accepted status
// holds only measurements inside the ranges a UPS can report, and a failed
// parse leaves the last accepted values as they were.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "ups/protocol/v2e/Responser.h"
#include "ups/protocol/v2e/StatusResponser.h"

namespace v2e = veltrix::ups::protocol::v2e;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

template <typename T>
void ParseAs(const std::string& reply) {
  T responser;
  const bool ok = responser.Parse(reply);
  Check(ok == !responser.IsFailed());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The reader never hands over more than 192 bytes.
  if (size > 192) return 0;
  const std::string reply(reinterpret_cast<const char*>(data), size);
  ParseAs<v2e::StringResponser>(reply);
  ParseAs<v2e::IntegerResponser>(reply);
  ParseAs<v2e::VoltageSensitivityResponser>(reply);
  ParseAs<v2e::NegativeErrorCodeResponser>(reply);
  ParseAs<v2e::SourceResponser>(reply);
  ParseAs<v2e::PowerResponser>(reply);
  ParseAs<v2e::RattingBatteryResponser>(reply);
  ParseAs<v2e::IdentityResponser>(reply);
  ParseAs<v2e::FlagResponser>(reply);

  v2e::RangeResponser range;
  if (range.Parse(reply)) {
    Check(range.GetValues().size() <= v2e::RangeResponser::kMaxValues);
    for (int v : range.GetValues()) Check(v >= 0 && v <= 1000);
  }

  for (bool hex : {false, true}) {
    v2e::StatusResponser status(hex);
    // A known good reply first, so that a failed parse can be seen to keep it.
    Check(status.Parse("#I230.0O229.5B100.0L17.0V27.1\r"));
    const bool ok = status.Parse(reply);
    if (!ok) {
      Check(status.GetInput() == 230000 && status.GetLoad() == 17000 && status.GetPresence() == 0x1F);
      continue;
    }
    Check(status.GetInput() >= 0 && status.GetInput() <= 500000);
    Check(status.GetOutput() >= 0 && status.GetOutput() <= 500000);
    Check(status.GetLoad() >= 0 && status.GetLoad() <= 250000);
    Check(status.GetCapacity() >= 0 && status.GetCapacity() < 200000);
    Check(status.GetRuntime() >= 0);
    Check(status.Regulation() >= -1 && status.Regulation() <= 2);
  }
  return 0;
}

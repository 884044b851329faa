// libFuzzer entry: arbitrary bytes as what a v1 UPS sends. The input goes to
// the identity and status frame parsers and, when it parses as a status
// frame, through the model object of every registry model (each twice, on
// the same object, so that the filters and masks run on remembered state);
// the first byte also goes through each model's setting conversions.
// Nothing may crash; a decoded value stays inside what the model's tables
// can give (capacity 0 to 100 %, runtime within the full runtime, voltages
// within the curves); a decoded model name is printable.

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ups/protocol/v1/Frames.h"
#include "ups/protocol/v1/Model.h"
#include "ups/protocol/v1/ModelTables.h"

namespace v1 = veltrix::ups::protocol::v1;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 64) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  if (const auto identity = v1::Frames::ParseIdentity(input)) {
    for (char c : identity->model) Check(std::isprint(static_cast<unsigned char>(c)));
    Check(identity->firmware.size() == 5);
    Check(v1::Frames::RatedPower(identity->model) >= 0);
  }
  Check(v1::Frames::RatedPower(input) >= 0);
  const auto status = v1::Frames::ParseStatus(input);
  for (const auto& entry : v1::ModelTables::Registry()) {
    auto model = v1::Model::Create(entry.name);
    Check(model != nullptr);
    // The class and regulation support from the input's last bytes.
    const int nation = size > 14 ? (data[14] % 3 == 0 ? 0 : data[14] % 3 == 1 ? 4 : 16) : 16;
    Check(model->TakeProperties({{"nation", std::to_string(nation)}, {"avr support", size > 15 && data[15] & 1 ? "1" : "0"},
                                 {"battery mode output volt", "230"}, {"input volt lo limit", "80"},
                                 {"input volt hi limit", "140"}}));
    if (size > 0) {
      for (int address : {0x02, 0x04, 0x08, 0x18, 0x2B}) {
        const int value = model->SettingValue(address, data[0]);
        Check(model->SettingByte(address, value) >= 0 && model->SettingByte(address, value) <= 255);
      }
    }
    if (!status) continue;
    for (int round = 0; round < 2; ++round) {
      const auto r = model->Decode(*status);
      Check(r.capacity >= 0 && r.capacity <= 100000);
      Check(r.runtime >= 0 && r.runtime <= model->tables().full_runtime);
      Check(r.input >= 0 && r.input <= 333000);
      Check(r.load >= 0 && r.load <= 200000);
      Check(r.regulation >= 0 && r.regulation <= 3);
    }
  }
  return 0;
}

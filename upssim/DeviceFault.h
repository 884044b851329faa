#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "hid/raw/VirtualDeviceProtocol.h"

namespace veltrix::upssim {

// How a virtual device misbehaves, for tests of a host that must survive
// it. kSilent: hung firmware that takes report requests and never answers,
// and sends no input reports. kRefuseFeatures: every feature report read or
// write is refused. kDescriptorOnly: the identity and the report descriptor
// are answered, everything else refused, no input reports. Stateless.
class DeviceFault {
 public:
  enum class Mode { kNone, kSilent, kRefuseFeatures, kDescriptorOnly };
  enum class Response { kAnswer, kRefuse, kNoReply };

  // "none", "silent", "refuse-features", "descriptor-only".
  static std::optional<Mode> Parse(const std::string& word) {
    if (word == "none") return Mode::kNone;
    if (word == "silent") return Mode::kSilent;
    if (word == "refuse-features") return Mode::kRefuseFeatures;
    if (word == "descriptor-only") return Mode::kDescriptorOnly;
    return std::nullopt;
  }
  // What the device does with a control request of `kind` (its first byte).
  static Response For(Mode mode, std::uint8_t kind) {
    using P = hid::VirtualDeviceProtocol;
    switch (mode) {
      case Mode::kNone:
        return Response::kAnswer;
      case Mode::kSilent:
        return kind == P::kGetFeature || kind == P::kGetInput ? Response::kNoReply : Response::kAnswer;
      case Mode::kRefuseFeatures:
        return kind == P::kGetFeature || kind == P::kSetFeature ? Response::kRefuse : Response::kAnswer;
      case Mode::kDescriptorOnly:
        return kind == P::kGetInfo || kind == P::kGetDescriptor ? Response::kAnswer : Response::kRefuse;
    }
    return Response::kAnswer;
  }
  static bool SendsInputReports(Mode mode) { return mode == Mode::kNone || mode == Mode::kRefuseFeatures; }
};

}  // namespace veltrix::upssim

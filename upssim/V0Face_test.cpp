/*
 * Checks V0Face's contact lines for combinations of model state and host supply, and the timing of
 * the DTR-hold shutdown request.
 */
#include "upssim/V0Face.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrix::upssim {
namespace {

using Protocol = device::VirtualSerialProtocol;

TEST(V0FaceTest, TheContactsFollowTheModelWhileTheHostSuppliesThem) {
  struct Case {
    const char* what;
    bool mains;
    int charge;
    std::uint16_t outputs;
    std::uint16_t lines;
  };
  const std::uint16_t rts = Protocol::kRts, brk = Protocol::kBreak;
  // A charge of 5 is low enough that the battery contact opens, and DTR alone never supplies the
  // contacts.
  const Case cases[] = {
      {"no supply: nothing", true, 100, 0, 0},
      {"DTR alone supplies nothing", true, 100, Protocol::kDtr, 0},
      {"on mains, charged", true, 100, rts, Protocol::kCts | Protocol::kDcd},
      {"on battery", false, 100, rts, Protocol::kDcd},
      {"low battery on mains", true, 5, rts, Protocol::kCts},
      {"on battery, low: both open", false, 5, rts, 0},
      {"both open, and the cable answers on pin 3", false, 5, brk, Protocol::kDcd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UpsModel model;
    model.SetMains(c.mains);
    model.SetCharge(c.charge);
    V0Face face(model, {});
    // DTR is never held for the hold time here, so the model is not changed and a second call
    // returns the same lines; DSR stays off.
    EXPECT_EQ(face.Lines(c.outputs, 1000), c.lines);
    EXPECT_EQ(face.Lines(c.outputs, 1000) & Protocol::kDsr, 0);
  }
}

TEST(V0FaceTest, DtrHeldForTheHoldTimeCutsTheOutputOnceAfterTheDelay) {
  UpsModel model;
  std::vector<std::string> traces;
  V0Face face(model, [&](const std::string& line) { traces.push_back(line); });
  const std::uint16_t both = Protocol::kDtr | Protocol::kRts;
  // A poll's short raise of DTR is no request.
  face.Lines(Protocol::kDtr, 0);
  face.Lines(0, 40);
  face.Lines(both, 1000);
  // One millisecond short of the hold time gives no countdown; exactly kShutdownHoldMs takes the
  // request, and a call at twice that time takes nothing more, so only one trace line appears.
  face.Lines(both, 1000 + V0Face::kShutdownHoldMs - 1);
  EXPECT_EQ(model.ShutdownDelay(), UpsModel::kNoCountdown);
  face.Lines(both, 1000 + V0Face::kShutdownHoldMs);
  face.Lines(both, 1000 + 2 * V0Face::kShutdownHoldMs);
  EXPECT_EQ(traces.size(), 1u);
  // After 1000 ms of the 2 s delay the output is still on, and the next 1000 ms cuts it.
  model.Advance(V0Face::kShutdownDelaySeconds * 1000 - 1000);
  EXPECT_TRUE(model.OutputOn());
  model.Advance(1000);
  EXPECT_FALSE(model.OutputOn());
}

}  // namespace
}  // namespace veltrix::upssim

/*
 * Speaks the v1 serial protocol for the model. Receive buffers the incoming bytes, splits them
 * into commands by their first byte, and answers each command through Answer. Status values are
 * turned into bytes through the curves of the v1 model tables, and setting addresses through the
 * tables' SettingByte and SettingValue. Instances come only from Create, which returns null for an
 * unknown model name or refused table properties.
 */
#include "upssim/V1Face.h"

#include <cstdlib>

#include "ups/protocol/v1/Frames.h"

namespace veltrix::upssim {
namespace v1 = ups::protocol::v1;
namespace {

// The byte (0 .. 255) whose interpolation comes nearest to `value`.
int Nearest(const v1::Curve& curve, int value) {
  // Searches all 256 bytes; the strict comparison keeps the lowest byte on ties.
  int best = 0;
  for (int b = 1; b < 256; ++b)
    if (std::abs(curve.Interp(b) - value) < std::abs(curve.Interp(best) - value)) best = b;
  return best;
}

// The length of the command that starts `bytes` (0: not known yet).
std::size_t CommandLength(const std::string& bytes) {
  // Needs a non-empty `bytes`; Receive calls it only while pending_ is not empty.
  switch (bytes[0]) {
    case '\r': return 1;
    case 'D': case 'F': case 'B': return 2;
    case 'R': case 'T': case 'C': return 3;
    case 'Q': return 4;
    // The fourth byte decides the length of an S command: 5 when it is 'W', otherwise 8. With
    // fewer than 4 bytes the result is 0, so Receive waits for more.
    case 'S': return bytes.size() < 4 ? 0 : bytes[3] == 'W' ? 5 : 8;
    default: return 1;  // noise: dropped byte by byte
  }
}

}  // namespace

// static
std::unique_ptr<V1Face> V1Face::Create(UpsModel& model, const std::string& model_name) {
  auto tables = v1::Model::Create(model_name);
  if (!tables || !tables->TakeProperties({{"nation", std::to_string(kNation)}, {"avr support", "0"}})) return nullptr;
  return std::unique_ptr<V1Face>(new V1Face(model, model_name, std::move(tables)));
}

V1Face::V1Face(UpsModel& model, std::string name, std::unique_ptr<v1::Model> tables)
    : model_(model), name_(std::move(name)), tables_(std::move(tables)) {}

std::string V1Face::Receive(const std::string& bytes) {
  pending_ += bytes;
  std::string answer;
  while (!pending_.empty()) {
    const std::size_t length = CommandLength(pending_);
    // An incomplete command stays in pending_ until more bytes arrive.
    if (length == 0 || pending_.size() < length) break;
    const std::string command = pending_.substr(0, length);
    pending_.erase(0, length);
    // A command of full length that does not end in '\r' is dropped whole, and parsing resumes at
    // the next byte.
    if (command.back() != '\r') continue;  // not a command: dropped
    answer += Answer(command);
  }
  return answer;
}

std::string V1Face::Identity() const {
  // The name is truncated or space-padded to exactly 10 characters.
  std::string name = name_.substr(0, 10);
  name.resize(10, ' ');
  return "." + name + "." + std::string(1, static_cast<char>(230)) + ".A.2105\r";
}

std::string V1Face::Status() const {
  const auto& t = tables_->tables();
  // A running self-test counts as on battery, which selects the battery load curve except for
  // C-series tables.
  const bool on_battery = !model_.UtilityUsable() || model_.TestRunning();
  int flags = 0;
  if (!model_.UtilityUsable()) flags |= 0x80;
  if (model_.BelowCapacityLimit()) flags |= 0x40;
  if (model_.Buck()) flags |= 0x10;
  if (model_.Boost()) flags |= 0x20;
  if (model_.TestRunning()) flags |= 0x04;
  if (model_.ShutdownDelay() != UpsModel::kNoCountdown) flags |= 0x02;
  if (model_.Alarm() == UpsModel::kAlarmEnabled) flags |= 0x01;
  const bool c_series = tables_->entry().series == v1::ModelTables::Series::kC;
  const v1::Curve& load = t.load[on_battery && !c_series ? 1 : 0];
  std::string frame(14, '\0');
  frame[0] = '#';
  frame[1] = static_cast<char>(Nearest(t.input, model_.InputVoltage()));
  frame[2] = static_cast<char>(Nearest(t.output, model_.OutputVoltage()));
  // The load and capacity curves are looked up with the percentage times 100, so a 40 % load is
  // looked up as 4000.
  frame[3] = static_cast<char>(Nearest(load, model_.Load() * 100));
  frame[4] = '.';
  frame[5] = static_cast<char>(Nearest(t.battery_level, model_.Capacity() * 100));
  frame[6] = static_cast<char>(Nearest(t.value6, 30));
  frame[7] = static_cast<char>(Nearest(t.value7, 5000));
  frame[8] = '.';
  frame[9] = static_cast<char>(flags);
  // The complement of the flags byte follows it, so the two bytes together always have every bit
  // set.
  frame[10] = static_cast<char>(~flags);
  frame[11] = 0;
  frame[12] = static_cast<char>(0xFF);
  frame[13] = '\r';
  return frame;
}

// Unknown addresses read 0.
int V1Face::SettingByte(int address) const {
  switch (address) {
    case 0x29: return kNation;
    case 0x3D: return 0;
    case 0x2B: return tables_->SettingByte(0x2B, 230);
    case 0x18: return tables_->SettingByte(0x18, 230);
    case 0x02: return tables_->SettingByte(0x02, model_.HighTransfer());
    case 0x04: return tables_->SettingByte(0x04, model_.LowTransfer());
    case 0x08: return tables_->SettingByte(0x08, model_.CapacityLimit());
    default: return 0;
  }
}

// The tables convert the byte to a value, and only three addresses reach the model; a value the
// setter refuses is ignored and the command is still echoed.
void V1Face::Setup(int address, int byte) {
  const int value = tables_->SettingValue(address, byte);
  if (address == 0x02) model_.SetHighTransfer(value);
  if (address == 0x04) model_.SetLowTransfer(value);
  if (address == 0x08) model_.SetCapacityLimit(value);
}

std::string V1Face::Answer(const std::string& c) {
  const std::string echo = v1::Frames::Echo(c);
  const auto byte = [&](std::size_t i) { return static_cast<int>(static_cast<unsigned char>(c[i])); };
  switch (c[0]) {
    case '\r': return "\r";
    case 'F': return Identity();
    case 'D': return Status();
    case 'B':
      // Toggles between enabled and disabled, so a muted alarm becomes enabled.
      model_.SetAlarm(model_.Alarm() == UpsModel::kAlarmEnabled ? UpsModel::kAlarmDisabled : UpsModel::kAlarmEnabled);
      return echo;
    case 'R': return std::string{'R', static_cast<char>(SettingByte(byte(1)))};
    case 'Q':
      Setup(byte(1), byte(2));
      return echo;
    case 'T':
      // 6 s is the quick test; a longer one is the deep test, which the
      // host keeps alive while it runs.
      if (!model_.TestRunning())
        model_.StartTest(byte(1) * v1::Frames::kTick < 8 ? UpsModel::TestKind::kQuick : UpsModel::TestKind::kDeep);
      return echo;
    case 'C':
      // CT aborts the test, CS cancels the countdown with -1, and any other second byte gets no
      // answer.
      if (c[1] == 'T') model_.AbortTest();
      else if (c[1] == 'S') model_.SetShutdownDelay(-1);
      else return {};
      return echo;
    case 'S': {
      // The shutdown delay is a 16-bit count of ticks. Only the 'R' form carries a 24-bit total,
      // and the restart is what remains after the shutdown, never below 0: a 70 s total with a 10
      // s shutdown gives 60 s.
      const int off = static_cast<int>(((byte(1) << 8) | byte(2)) * v1::Frames::kTick);
      int restart = 0;
      if (c[3] == 'R') {
        const int total = static_cast<int>(((byte(4) << 16) | (byte(5) << 8) | byte(6)) * v1::Frames::kTick);
        restart = std::max(total - off, 0);
      }
      model_.SetStartupDelay(restart);
      model_.SetShutdownDelay(off);
      return echo;
    }
    default: return {};
  }
}

}  // namespace veltrix::upssim

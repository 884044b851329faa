#pragma once

#include <memory>
#include <string>

#include "ups/protocol/v1/Model.h"
#include "upssim/SerialFace.h"
#include "upssim/UpsModel.h"

namespace veltrix::upssim {

// The v1 face of the simulated UPS, as one model of the v1 registry: a
// 230 V line (nation 16) without regulation support. It answers the
// identity and status frames from the physical model, encoding each value
// through the model's own conversion tables (the byte whose conversion
// comes nearest), echoes the commands it takes, and carries out the
// setting writes, tests, buzzer and output commands on the model.
//
// One thread (the simulator's).
class V1Face final : public SerialFace {
 public:
  static constexpr int kBaudRate = 1200;
  static constexpr int kNation = 16;

  // Null when `model_name` is not a v1 model.
  static std::unique_ptr<V1Face> Create(UpsModel& model, const std::string& model_name);

  int BaudRate() const override { return kBaudRate; }
  std::string Receive(const std::string& bytes) override;
  void Reset() override { pending_.clear(); }

  // The answer to one whole command (empty: none).
  std::string Answer(const std::string& command);

 private:
  V1Face(UpsModel& model, std::string name, std::unique_ptr<ups::protocol::v1::Model> tables);
  std::string Identity() const;
  std::string Status() const;
  int SettingByte(int address) const;
  void Setup(int address, int byte);

  UpsModel& model_;
  const std::string name_;
  std::unique_ptr<ups::protocol::v1::Model> tables_;
  std::string pending_;
};

}  // namespace veltrix::upssim

#pragma once

#include <string>

#include "ups/protocol/v3/Responser.h"

namespace veltrix::ups::protocol::v3 {

// Replies without echo whose payload is text or a list:
// - kIdentify (command 8): exactly the 7 bytes "QXPROT3";
// - kString (29, 30, 31): 16 bytes of model name, firmware version or serial
//   number; trailing NULs and blanks are dropped, a byte that is not
//   printable ASCII rejects the reply;
// - kChangedNotice (9): 1 to 8 command numbers, a zero byte ends the list.
//
// Plain object; one exchange at a time.
class TextResponser final : public Responser {
 public:
  enum class Kind { kIdentify, kString, kChangedNotice };
  static constexpr char kProtocolName[] = "QXPROT3";

  explicit TextResponser(Kind kind) : kind_(kind) {}
  bool Parse(const std::string& payload) override;
  // The text (kString), or the command numbers one byte each
  // (kChangedNotice).
  const std::string& GetText() const { return text_; }

 private:
  Kind kind_;
  std::string text_;
};

}  // namespace veltrix::ups::protocol::v3

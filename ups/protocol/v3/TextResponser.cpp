/*
 * Checks a text reply by the responser's kind and, for strings and change notices, stores the
 * text; a rejected payload leaves the stored text as it was.
 */
#include "ups/protocol/v3/TextResponser.h"

namespace veltrix::ups::protocol::v3 {

bool TextResponser::Parse(const std::string& payload) {
  switch (kind_) {
    case Kind::kIdentify:
      return payload == kProtocolName;
    case Kind::kString: {
      if (payload.size() != 16) return false;
      std::string text = payload;
      while (!text.empty() && (text.back() == '\0' || text.back() == ' ')) text.pop_back();
      for (char c : text)
        if (c < 0x20 || c > 0x7E) return false;
      text_ = text;
      return true;
    }
    case Kind::kChangedNotice: {
      if (payload.empty() || payload.size() > 8) return false;
      const std::size_t end = payload.find('\0');
      text_ = payload.substr(0, end);
      return true;
    }
  }
  return false;
}

}  // namespace veltrix::ups::protocol::v3

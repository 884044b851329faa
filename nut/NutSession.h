#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "nut/NutSessionHost.h"

namespace veltrix::nut {

// One client of the network protocol: takes its lines one at a time and
// gives the text to send back. Reading needs no login; a secondary logs in
// with USERNAME, PASSWORD and LOGIN so that the number of computers on the
// UPS is known. This server is the UPS's primary: PRIMARY (MASTER), FSD,
// SET and INSTCMD from a client are refused.
// Threads: the server's network thread only.
class NutSession {
 public:
  // Bad lines in a row (too long, binary, unbalanced quotes) after which
  // the connection is closed.
  static constexpr int kMaxBadLines = 3;

  struct Answer {
    std::string text;  // lines, each ending in "\n"; may be empty
    bool close = false;
  };

  NutSession(NutSessionHost& host, std::string address);

  // One line, without its line end.
  Answer Handle(std::string_view line);
  // The line was longer than the protocol allows; its text was dropped.
  Answer HandleTooLong();

  const std::string& Address() const { return address_; }
  bool IsLoggedIn() const { return logged_in_; }

 private:
  Answer Bad();
  std::string Get(const std::vector<std::string>& words) const;
  std::string List(const std::vector<std::string>& words) const;
  std::string Login(const std::vector<std::string>& words);
  // "ERR UNKNOWN-UPS" unless `name` is the UPS's; empty when it is.
  std::string CheckUps(const std::string& name) const;

  NutSessionHost& host_;
  const std::string address_;
  std::string username_, password_;
  bool has_username_ = false, has_password_ = false, logged_in_ = false;
  int bad_lines_ = 0;
};

}  // namespace veltrix::nut

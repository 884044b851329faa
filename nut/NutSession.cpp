/*
 * Turns one protocol line into the text to send back and whether to close the connection. It
 * strips one trailing carriage return, splits the line into words with NutLine::Split and
 * dispatches on the first word, matched case-sensitively. The UPS name, description, snapshot,
 * logins and user check all come through the NutSessionHost. Lines that fail to split, and
 * too-long lines, are counted in a row; any line that splits resets the count. USERNAME and
 * PASSWORD are each accepted once per session, and only then can LOGIN check the pair through the
 * host.
 */
#include "nut/NutSession.h"

#include <utility>

#include "nut/NutLine.h"

namespace veltrix::nut {

namespace {

std::string Error(const char* word) { return std::string("ERR ") + word + "\n"; }

// Built once, at static initialisation, and shared by every session as the reply to malformed
// requests.
const std::string kInvalidArgument = Error("INVALID-ARGUMENT");

}  // namespace

NutSession::NutSession(NutSessionHost& host, std::string address) : host_(host), address_(std::move(address)) {}

NutSession::Answer NutSession::Bad() {
  Answer answer{kInvalidArgument, false};
  // Prefix increment: with kMaxBadLines at 3, the third bad line in a row returns close true.
  // Because nothing here resets the count, any later bad line also asks to close.
  answer.close = ++bad_lines_ >= kMaxBadLines;
  return answer;
}

NutSession::Answer NutSession::HandleTooLong() { return Bad(); }

NutSession::Answer NutSession::Handle(std::string_view line) {
  // Only one carriage return is removed, so "NETVER\r\r" still carries a stray one into Split.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const auto split = NutLine::Split(line);
  if (!split) return Bad();
  // The reset happens before the command is known. An unknown command or a wrong word count
  // therefore never counts toward closing; only split failures and HandleTooLong do.
  bad_lines_ = 0;
  const std::vector<std::string>& words = *split;
  // A blank line, or one of only spaces, gets an empty answer and is not counted as bad.
  if (words.empty()) return {};
  const std::string& command = words[0];
  if (command == "VER") return {"Ambervale kelvod (network UPS protocol 1.3)\n"};
  if (command == "NETVER") return {"1.3\n"};
  if (command == "HELP") return {"Commands: HELP VER GET LIST SET INSTCMD LOGIN LOGOUT USERNAME PASSWORD STARTTLS\n"};
  if (command == "GET") return {Get(words)};
  if (command == "LIST") return {List(words)};
  if (command == "USERNAME" || command == "PASSWORD") {
    if (words.size() != 2) return {kInvalidArgument};
    const bool user = command == "USERNAME";
    // A reference to the matching flag lets one branch serve both commands. Once a value is set it
    // cannot be replaced, even after a failed LOGIN.
    bool& has = user ? has_username_ : has_password_;
    if (has) return {Error(user ? "ALREADY-SET-USERNAME" : "ALREADY-SET-PASSWORD")};
    (user ? username_ : password_) = words[1];
    has = true;
    return {"OK\n"};
  }
  if (command == "LOGIN") return {Login(words)};
  // The close flag makes the server drop the connection after the goodbye, whether or not the
  // session was logged in.
  if (command == "LOGOUT") return {"OK Goodbye\n", true};
  if (command == "PRIMARY" || command == "MASTER" || command == "FSD") {
    if (words.size() != 2) return {kInvalidArgument};
    // The UPS name is checked before refusing, so "FSD other" answers ERR UNKNOWN-UPS rather than
    // ACCESS-DENIED.
    if (std::string unknown = CheckUps(words[1]); !unknown.empty()) return {unknown};
    // This server is the primary of its UPS; clients are secondaries.
    return {Error("ACCESS-DENIED")};
  }
  if (command == "SET" || command == "INSTCMD") return {Error("ACCESS-DENIED")};
  if (command == "STARTTLS") return {Error("FEATURE-NOT-CONFIGURED")};
  return {Error("UNKNOWN-COMMAND")};
}

std::string NutSession::CheckUps(const std::string& name) const {
  return name == host_.UpsName() ? std::string() : Error("UNKNOWN-UPS");
}

std::string NutSession::Get(const std::vector<std::string>& words) const {
  if (words.size() < 3) return kInvalidArgument;
  const std::string& what = words[1];
  const std::string& ups = words[2];
  const bool about_ups = what == "NUMLOGINS" || what == "UPSDESC";
  const bool about_variable = what == "VAR" || what == "TYPE" || what == "DESC" || what == "CMDDESC";
  // UPS-level queries take exactly 3 words and variable queries exactly 4. For example, "GET VAR
  // ambervale" has 3 words and gets INVALID-ARGUMENT, and so does a trailing extra word.
  if ((!about_ups && !about_variable) || words.size() != (about_ups ? 3u : 4u)) return kInvalidArgument;
  if (std::string unknown = CheckUps(ups); !unknown.empty()) return unknown;
  const std::string prefix = what + " " + ups + " ";
  if (what == "NUMLOGINS") return prefix + std::to_string(host_.LoggedIn().size()) + "\n";
  if (what == "UPSDESC") return prefix + NutLine::Quote(host_.UpsDescription()) + "\n";
  const std::string& name = words[3];
  // Answered before the snapshot is fetched, since no instant commands are offered for any name.
  if (what == "CMDDESC") return Error("CMD-NOT-SUPPORTED");
  // Fetched once per request, so every field of the answer comes from the same published view even
  // if Publish runs meanwhile.
  const auto snapshot = host_.Snapshot();
  // Only VAR refuses stale data. TYPE and DESC still answer from a stale snapshot's variables, and
  // a default stale snapshot has none, so they give VAR-NOT-SUPPORTED.
  if (what == "VAR" && snapshot->stale) return Error("DATA-STALE");
  const NutVariable* variable = snapshot->Find(name);
  if (variable == nullptr) return Error("VAR-NOT-SUPPORTED");
  if (what == "VAR") return prefix + name + " " + NutLine::Quote(variable->value) + "\n";
  if (what == "DESC") return prefix + name + " " + NutLine::Quote(variable->description) + "\n";
  // A string's type carries its value's byte length: "OL CHRG" gives STRING:7.
  return prefix + name + (variable->numeric ? " NUMBER\n" : " STRING:" + std::to_string(variable->value.size()) + "\n");
}

std::string NutSession::List(const std::vector<std::string>& words) const {
  if (words.size() < 2) return kInvalidArgument;
  const std::string& what = words[1];
  if (what == "UPS") {
    if (words.size() != 2) return kInvalidArgument;
    return "BEGIN LIST UPS\nUPS " + host_.UpsName() + " " + NutLine::Quote(host_.UpsDescription()) +
           "\nEND LIST UPS\n";
  }
  const bool of_ups = what == "VAR" || what == "RW" || what == "CMD" || what == "CLIENT";
  const bool of_variable = what == "ENUM" || what == "RANGE";
  if ((!of_ups && !of_variable) || words.size() != (of_ups ? 3u : 4u)) return kInvalidArgument;
  if (std::string unknown = CheckUps(words[2]); !unknown.empty()) return unknown;
  std::string list = "LIST " + what + " " + words[2];
  // ENUM and RANGE keep the variable name in both the BEGIN and the END line.
  if (of_variable) list += " " + words[3];
  std::string text = "BEGIN " + list + "\n";
  const auto snapshot = host_.Snapshot();
  if (what == "VAR") {
    // Checked after the header is built but before any line is added, so a stale snapshot yields
    // only the error.
    if (snapshot->stale) return Error("DATA-STALE");
    for (const NutVariable& variable : snapshot->variables) {
      text += "VAR " + words[2] + " " + variable.name + " " + NutLine::Quote(variable.value) + "\n";
    }
  } else if (what == "CLIENT") {
    // One line per address the host reports, in the host's order, taken from all sessions and not
    // just this one.
    for (const std::string& address : host_.LoggedIn()) text += "CLIENT " + words[2] + " " + address + "\n";
  } else if (of_variable && snapshot->Find(words[3]) == nullptr) {
    // No variable here is writable: RW, CMD, ENUM and RANGE lists are empty.
    return Error("VAR-NOT-SUPPORTED");
  }
  // RW and CMD, and ENUM or RANGE for a variable that exists, fall through to a list with only its
  // BEGIN and END lines.
  return text + "END " + list + "\n";
}

std::string NutSession::Login(const std::vector<std::string>& words) {
  if (words.size() != 2) return kInvalidArgument;
  // The checks run in a fixed order: already logged in, missing username, missing password,
  // unknown UPS, then the credentials. A rejected pair leaves both values set, so this session
  // cannot retry with others.
  if (logged_in_) return Error("ALREADY-LOGGED-IN");
  if (!has_username_) return Error("USERNAME-REQUIRED");
  if (!has_password_) return Error("PASSWORD-REQUIRED");
  if (std::string unknown = CheckUps(words[1]); !unknown.empty()) return unknown;
  if (!host_.CheckUser(username_, password_)) return Error("ACCESS-DENIED");
  logged_in_ = true;
  return "OK\n";
}

}  // namespace veltrix::nut

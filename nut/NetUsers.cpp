/*
 * Loads the list of network logins from a file in a given folder and checks a name and password
 * against it. Load accepts the file only if it is a regular file, owned by the effective user,
 * with no group or other permission bits, and no larger than 64 KiB; it then passes the text to
 * Parse. Any refusal gives an empty list, so nobody can log in. Check compares every entry in time
 * that depends only on the lengths of the texts.
 */
#include "nut/NetUsers.h"

#include <fcntl.h>
#include <cerrno>
#include <sys/stat.h>

#include <pugixml.hpp>

#include "system/posix/Syscall.h"

namespace veltrix::nut {

namespace sys = system::posix::sys;

namespace {

// The text may reach exactly 65536 bytes; reading stops and the file is refused once the text
// passes that size, so 65537 bytes fails.
constexpr std::size_t kMaxFile = 64 * 1024;

// Equal without an early exit: the time depends only on the lengths.
bool SameText(std::string_view a, std::string_view b) {
  // The loop runs over the longer text, and a byte past the end of the shorter one reads as zero.
  // Different lengths count as a difference from the start, so "ab" and "ab\0" still differ.
  const std::size_t length = a.size() > b.size() ? a.size() : b.size();
  unsigned char differ = a.size() == b.size() ? 0 : 1;
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    differ |= static_cast<unsigned char>(x ^ y);
  }
  return differ == 0;
}

}  // namespace

// static
NetUsers NetUsers::Load(const std::string& folder, std::string* problem) {
  const std::string path = folder + "/" + kFileName;
  // O_NOFOLLOW makes the open fail on a symlink, so a link is reported as a problem. O_NONBLOCK
  // lets a FIFO with no writer open at once instead of hanging.
  const auto opened = sys::Open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
  if (!opened.ok()) {
    // A missing file is not a problem: it simply means no logins.
    if (problem != nullptr && opened.error != ENOENT) *problem = path + ": " + sys::ErrorText(opened.error);
    return {};
  }
  const int fd = opened.value;
  const auto status = sys::FileStatus(fd);
  std::string why;
  // The checks use the opened descriptor, so they describe the same file that is then read.
  if (!status.ok()) {
    why = "cannot be examined";
  } else if (!S_ISREG(status.value.st_mode)) {
    why = "is not a regular file";
  } else if ((status.value.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    why = "may be read or written by others than its owner (make it mode 0600)";
  } else if (status.value.st_uid != sys::GetEffectiveUserId()) {
    why = "belongs to another user";
  }
  std::string text;
  if (why.empty()) {
    char buffer[4096];
    for (;;) {
      const auto got = sys::Read(fd, buffer, sizeof buffer);
      if (!got.ok() || got.value <= 0) break;
      text.append(buffer, static_cast<std::size_t>(got.value));
      if (text.size() > kMaxFile) {
        why = "is too large";
        break;
      }
    }
  }
  // Closed on every path after a successful open, before any refusal is reported.
  sys::Close(fd);
  if (!why.empty()) {
    if (problem != nullptr) *problem = path + " " + why + "; no network logins are accepted";
    return {};
  }
  return Parse(text);
}

// static
NetUsers NetUsers::Parse(std::string_view text) {
  NetUsers users;
  pugi::xml_document document;
  // Text that does not parse gives an empty list, with no problem message.
  if (!document.load_buffer(text.data(), text.size())) return users;
  for (pugi::xml_node user : document.child("users").children("user")) {
    User entry{user.child_value("name"), user.child_value("password")};
    // A user without a name or password could log in with empty words.
    if (entry.name.empty() || entry.password.empty()) continue;
    users.users_.push_back(std::move(entry));
  }
  return users;
}

bool NetUsers::Check(std::string_view name, std::string_view password) const {
  bool found = false;
  // Every entry is compared, so the time does not tell which name exists.
  for (const User& user : users_) {
    // Both comparisons run whatever the first one gives.
    const unsigned name_ok = SameText(user.name, name) ? 1U : 0U;
    // Both flags are combined with a bitwise AND rather than &&, so the password comparison is
    // never skipped.
    const unsigned password_ok = SameText(user.password, password) ? 1U : 0U;
    const bool match = (name_ok & password_ok) != 0U;
    found = found || match;
  }
  return found;
}

}  // namespace veltrix::nut

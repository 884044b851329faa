#pragma once

#include <cstdint>
#include <string>

namespace veltrix::kelvo::daemon {

// The last battery self-test, kept in selftest.xml so that its outcome
// outlives a restart.
//
// Not thread-safe: the service thread owns it; other threads get copies.
struct SelfTestRecord {
  static constexpr char kFileName[] = "selftest.xml";

  // Result codes.
  static constexpr int kSuccess = 1;
  static constexpr int kWarning = 2;
  static constexpr int kFailure = 3;
  static constexpr int kAbort = 4;
  static constexpr int kNever = 6;

  // Reads selftest.xml from a folder (ending in "/" or naming an existing
  // folder) or the file at a full path. False when the file is missing or
  // not well-formed; the fields are then untouched. A field whose element is
  // missing, does not parse, or holds a time outside 0..2^32-1 or a result
  // that is not one of the codes below stays as it was.
  bool Load(const std::string& folder);
  // Writes the whole file, replacing it atomically. The time is written as
  // its low 32 bits, unsigned, which holds every time up to 2106. False when
  // it cannot be written; the earlier file then stays as it was.
  bool Save(const std::string& folder) const;

  // When the test ran, in seconds since 1970; 0 when there was none.
  std::int64_t time = 0;
  int result = kNever;
};

}  // namespace veltrix::kelvo::daemon

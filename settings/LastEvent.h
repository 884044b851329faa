#pragma once

#include <cstdint>
#include <string>

namespace veltrix::kelvo::daemon {

// The last power problem (a blackout, under or over voltage, or a frequency
// failure), kept in lastevent.xml so that the status replies can name it
// after a restart.
//
// Not thread-safe: the service thread owns it; other threads get copies.
struct LastEvent {
  static constexpr char kFileName[] = "lastevent.xml";

  // Reads lastevent.xml from a folder (ending in "/" or naming an existing
  // folder) or the file at a full path. False when the file is missing or
  // not well-formed; the fields are then untouched. A field whose element is
  // missing, does not parse, or holds a time outside 0..2^32-1 or an event
  // code other than those below stays as it was.
  bool Load(const std::string& folder);
  // Writes the whole file, replacing it atomically. The time is written as
  // its low 32 bits, unsigned, which holds every time up to 2106. False when
  // it cannot be written; the earlier file then stays as it was.
  bool Save(const std::string& folder) const;

  // When the problem began, in seconds since 1970.
  std::int64_t time = 0;
  // Its voltage condition code: 1 zero, 2 under, 3 over, 6 input frequency
  // failure; 0 when there was none.
  int event = 0;
};

}  // namespace veltrix::kelvo::daemon

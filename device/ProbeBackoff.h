#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace veltrix::device {

// When a serial port that did not answer as a UPS is probed again. Probing
// sends bytes, pulses lines and changes the speed: a console, a GPS receiver
// or a modem on the port must not get that every few seconds for ever. The
// wait after the first unanswered probe is kFirstWaitMs and doubles with
// every further one up to kMaxWaitMs; an answer, or the port's arrival or
// removal, starts it over. Ports are named by their path.
//
// Plain object; times are the caller's milliseconds (a monotonic clock).
// Threads: one at a time (the device manager guards it).
class ProbeBackoff {
 public:
  static constexpr std::uint64_t kFirstWaitMs = 2000;
  static constexpr std::uint64_t kMaxWaitMs = 600000;

  bool IsDue(const std::string& path, std::uint64_t now_ms) const;
  void NoteUnanswered(const std::string& path, std::uint64_t now_ms);
  // An answer, an arrival or a removal: the port is due at once.
  void Forget(const std::string& path);
  // The wait in force after the last unanswered probe; 0 when none.
  std::uint64_t GetWait(const std::string& path) const;

 private:
  struct Entry {
    std::uint64_t wait_ms = 0;
    std::uint64_t due_ms = 0;
  };
  std::map<std::string, Entry> entries_;
};

}  // namespace veltrix::device

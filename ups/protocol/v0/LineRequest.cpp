/*
 * Drives the host's output lines and reads the inputs of a contact-closure UPS through a Comm.
 * Each procedure saves the lines first, pauses kPauseMs after changing outputs before it reads,
 * and ends by switching TxD and RTS back off where they were off. Any GetLines or SetLines failure
 * ends the procedure with false at once, leaving the outputs as they stand. QueryStatus and
 * VerifyPin3Works write their results only on success.
 */
#include "ups/protocol/v0/LineRequest.h"

#include <chrono>
#include <thread>
#include <utility>

namespace veltrix::ups::protocol::v0 {

using rs232::Comm;

LineRequest::LineRequest(rs232::Comm& comm, Pause pause) : comm_(comm), pause_(std::move(pause)) {
  // Without a caller's pause, every settle really sleeps the thread.
  if (!pause_) pause_ = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
}

bool LineRequest::Read(int& lines) { return comm_.GetLines(lines); }

bool LineRequest::Restore(int saved, int mask) {
  // Only switches lines off; a line that was on in `saved` is left as the procedure left it.
  for (int line : {Comm::kTxd, Comm::kRts})
    if ((mask & line) && !(saved & line) && !Set(line, false)) return false;
  return true;
}

bool LineRequest::VerifyDryContact(bool& dry) {
  int saved = 0;
  if (!Read(saved)) return false;
  if (!(saved & Comm::kDtr) && !Set(Comm::kDtr, true)) return false;
  dry = false;
  // A single DSR-off reading settles `dry`; only two readings with DSR on, each after a pause,
  // mark the port as something other than a dry contact.
  for (int i = 0; i < 2 && !dry; ++i) {
    pause_(kPauseMs);
    int lines = 0;
    if (!Read(lines)) return false;
    dry = !(lines & Comm::kDsr);
  }
  // The return value here reflects only the DTR restore; `dry` is already set.
  return (saved & Comm::kDtr) || Set(Comm::kDtr, false);
}

bool LineRequest::ProbeConnection(bool& pin3, bool& found) {
  int saved = 0;
  if (!Read(saved)) return false;
  found = true;
  pin3 = false;
  // Each attempt tries RTS as the supply, then TxD. For example, DCD off with RTS off, still off
  // with RTS on, and on once TxD is raised gives found and pin3 both true. DCD on with RTS off
  // counts against the port and moves on to the second attempt.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0) pause_(kPauseMs);
    int lines = 0;
    if (!Set(Comm::kRts, false)) return false;
    pause_(kPauseMs);
    if (!Read(lines)) return false;
    if (lines & Comm::kDcd) {  // on without supply: no contacts
      found = false;
      continue;
    }
    if (!Set(Comm::kRts, true)) return false;
    pause_(kPauseMs);
    if (!Read(lines)) return false;
    if (lines & Comm::kDcd) {
      found = true;
      break;
    }
    if (!Set(Comm::kTxd, true)) return false;
    pause_(kPauseMs);
    if (!Read(lines)) return false;
    // TxD is switched back off, where it was off, before the reading is judged, so the next
    // attempt starts from the saved TxD state.
    if (!Restore(saved, Comm::kTxd)) return false;
    found = pin3 = (lines & Comm::kDcd) != 0;
    if (found) break;
  }
  return Restore(saved, Comm::kRts);
}

bool LineRequest::QueryStatus(Status& status) {
  int saved = 0;
  if (!Read(saved)) return false;
  Status result;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0) pause_(kPauseMs);
    if (!Set(Comm::kRts, true) || !Set(Comm::kTxd, false)) return false;
    pause_(kPauseMs);
    int lines = 0;
    if (!Read(lines)) return false;
    // Open contacts read as trouble: CTS off is a utility failure and DCD off a low battery. A
    // second attempt is made only when either is reported.
    result.utility_failure = !(lines & Comm::kCts);
    result.battery_low = !(lines & Comm::kDcd);
    if (!result.utility_failure && !result.battery_low) break;
  }
  result.contacts_connected = true;
  // Both alarms at once also look like no cable, so TxD is raised to see whether DCD answers
  // through pin 3; the alarms themselves stay set.
  if (result.utility_failure && result.battery_low) {
    int again = 0;
    if (!Read(again)) return false;
    bool came = false;
    for (int attempt = 0; attempt < 2 && !came; ++attempt) {
      if (attempt > 0) pause_(kPauseMs);
      if (!Set(Comm::kTxd, true)) return false;
      pause_(kPauseMs);
      int lines = 0;
      if (!Read(lines)) return false;
      came = (lines & Comm::kDcd) != 0;
    }
    if (!Restore(again, Comm::kTxd)) return false;
    result.pin3_confirmed = came;
    result.contacts_connected = came;
  }
  if (!Restore(saved, Comm::kRts | Comm::kTxd)) return false;
  status = result;
  return true;
}

bool LineRequest::VerifyPin3Works(bool& works) {
  int saved = 0;
  if (!Read(saved)) return false;
  if (!Set(Comm::kTxd, true) || !Set(Comm::kRts, true)) return false;
  pause_(kPauseMs);
  int lines = 0;
  if (!Read(lines)) return false;
  if (!Restore(saved, Comm::kTxd | Comm::kRts)) return false;
  works = (lines & Comm::kDcd) && (lines & Comm::kCts);
  return true;
}

bool LineRequest::ShutdownStep(bool battery_mode, int tick, bool& finished) {
  const int end = battery_mode ? 15 : 24;
  finished = tick >= end;
  if (tick > end) return true;
  // For example, in battery mode ticks 0 to 14 keep both lines on, tick 15 drops both and reports
  // finished, and tick 16 onward changes nothing.
  if (tick == end) return Set(Comm::kRts | Comm::kDtr, false);
  if (!battery_mode && tick >= 6 && tick <= 9) return Set(Comm::kDtr, false) && Set(Comm::kRts, true);
  return Set(Comm::kRts | Comm::kDtr, true);
}

}  // namespace veltrix::ups::protocol::v0

#pragma once

#include <functional>

#include "rs232/Comm.h"

namespace veltrix::ups::protocol::v0 {

// The line procedures of a contact-closure UPS, which has no data protocol:
// it closes relay contacts wired to the modem-status inputs (CTS open on a
// utility failure, DCD open on a low battery) that the host powers from its
// outputs (RTS, or TxD held at break for a cable on pin 3), and it takes
// the shutdown request from DTR and RTS. Every procedure reads the lines
// first and at its end switches TxD and RTS back off where they were off.
// Each pause is kPauseMs. A failed GetLines or SetLines fails the
// procedure (false), which is a lost UPS, never a reading.
//
// Plain object on the channel's thread; the pause is the caller's (tests
// pass a virtual one).
class LineRequest {
 public:
  static constexpr int kPauseMs = 10;

  struct Status {
    bool utility_failure = false;
    bool battery_low = false;
    bool contacts_connected = false;
    bool pin3_confirmed = false;
  };

  using Pause = std::function<void(int ms)>;

  // Null pause: a sleep.
  explicit LineRequest(rs232::Comm& comm, Pause pause = {});

  // DTR raised: a contact-closure UPS leaves DSR off (`dry`), a modem or a
  // data UPS answers with DSR. DTR goes back off if it was off.
  bool VerifyDryContact(bool& dry);
  // Whether contacts follow the host's supply: DCD must be off with RTS
  // off and come on with RTS on (or with TxD on: a pin-3 cable).
  bool ProbeConnection(bool& pin3, bool& found);
  // The contacts with RTS on and TxD off; when both report trouble, the
  // cable is checked through pin 3 (TxD on must bring DCD on).
  bool QueryStatus(Status& status);
  // With TxD and RTS on, both DCD and CTS must come on.
  bool VerifyPin3Works(bool& works);
  // One second's step of the shutdown line sequence from `tick` 0: in
  // battery mode RTS and DTR on until tick 14, both off at 15; in line mode
  // both on until 5, DTR off with RTS on from 6 to 9, both on from 10 to 23,
  // both off at 24. `finished` from the last step on.
  bool ShutdownStep(bool battery_mode, int tick, bool& finished);

 private:
  bool Read(int& lines);
  bool Set(int mask, bool on) { return comm_.SetLines(mask, on); }
  // Switches TxD and RTS back off where `saved` had them off.
  bool Restore(int saved, int mask);

  rs232::Comm& comm_;
  Pause pause_;
};

}  // namespace veltrix::ups::protocol::v0

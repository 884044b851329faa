/*
 * Runs one kelvoctl invocation and returns its exit status. Run parses the arguments, answers help
 * and version locally, then creates a ServiceClient and takes one of four paths: a schedule edit,
 * a push with read-back, a single poll, or a watch loop of polls. Every exchange goes through Ask,
 * which reports a failed outcome on err and leads to exit status 1. Every reply that cannot be
 * turned into text goes through Unreadable, which also gives 1. Usage errors return 2 before any
 * client exists, so nothing is sent.
 */
#include "tools/kelvoctl/Kelvoctl.h"

#include <memory>
#include <optional>

#include "system/System.h"
#include "tools/kelvoctl/Arguments.h"
#include "tools/kelvoctl/ReplyConverter.h"
#include "tools/kelvoctl/ReplyFormatter.h"
#include "protocol/ReplyReader.h"
#include "protocol/RequestBuilder.h"
#include "tools/kelvoctl/ServiceClient.h"

namespace veltrix::kelvo::ctl {

using protocol::RequestBuilder;

namespace {

// The JSON and keys converters apply to any reply. In text form, the Show picks a formatter
// instead. Raw is echoed with a newline added, even when it is empty. std::nullopt means there is
// no printable text, and callers report that as an unreadable answer.
std::optional<std::string> Format(const Arguments::Parsed& parsed, const std::string& reply) {
  if (parsed.form == Arguments::Form::kJson) return ReplyConverter::Json(reply);
  if (parsed.form == Arguments::Form::kKeys) return ReplyConverter::Keys(reply);
  switch (parsed.show) {
    case Arguments::Show::kStatus: return ReplyFormatter::Status(reply);
    case Arguments::Show::kRatings: return ReplyFormatter::Ratings(reply);
    case Arguments::Show::kStatistics: return ReplyFormatter::Statistics(reply);
    case Arguments::Show::kSchedules: return ReplyFormatter::Schedules(reply);
    case Arguments::Show::kRuntime: return ReplyFormatter::Runtime(reply);
    case Arguments::Show::kRaw: return reply + "\n";
    case Arguments::Show::kPush:
    case Arguments::Show::kHelp:
    case Arguments::Show::kVersion:
    case Arguments::Show::kScheduleEdit: break;
  }
  return std::nullopt;
}

// "5 seconds", "a second", "300 ms".
std::string Duration(int ms) {
  if (ms == 1000) return "a second";
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " seconds";
  return std::to_string(ms) + " ms";
}

// Sends one request; false (after saying why on `err`) when no answer came.
bool Ask(ServiceClient& client, const std::string& request, int timeout_ms, std::string* reply, std::ostream& err) {
  // Only kAnswered returns true. Each failure gets its own message, so the user can tell a local
  // socket problem apart from a service that is absent or one that is too slow.
  switch (client.Ask(request, timeout_ms, reply)) {
    case ServiceClient::Outcome::kNotBound:
      err << "kelvoctl: cannot open this client's message socket\n";
      return false;
    case ServiceClient::Outcome::kNoService:
      err << "kelvoctl: the service kelvod is not running (no answer)\n";
      return false;
    case ServiceClient::Outcome::kNoAnswer:
      err << "kelvoctl: the service kelvod did not answer within " << Duration(timeout_ms) << "\n";
      return false;
    case ServiceClient::Outcome::kAnswered: break;
  }
  return true;
}

// The reply is printed verbatim so the user sees what actually arrived. The exit status is the
// same as for silence.
int Unreadable(const std::string& reply, std::ostream& err) {
  err << "kelvoctl: the service's answer could not be read: " << reply << "\n";
  return Kelvoctl::kNoAnswer;
}

// One question and its printed answer; returns the exit status.
int AskOnce(ServiceClient& client, const Arguments::Parsed& parsed, int timeout_ms, std::ostream& out,
            std::ostream& err) {
  std::string reply;
  if (!Ask(client, parsed.request, timeout_ms, &reply, err)) return Kelvoctl::kNoAnswer;
  // The raw reply is printed as received; an empty one is still an answer.
  if (parsed.show == Arguments::Show::kRaw && parsed.form != Arguments::Form::kText && reply.empty()) {
    out << (parsed.form == Arguments::Form::kJson ? "{}\n" : "");
    return Kelvoctl::kAnswered;
  }
  auto text = Format(parsed, reply);
  if (!text) return Unreadable(reply, err);
  out << *text;
  // Flushing makes each round's answer visible before the watch loop pauses.
  out.flush();
  return Kelvoctl::kAnswered;
}

// Pushes the setting or action, then reads it back: 0 when it took effect,
// kNotTaken when the service refused or ignored it. An action that means
// something only while a shutdown runs is not sent without one.
int PushAndCheck(ServiceClient& client, const Arguments::Parsed& parsed, int timeout_ms, std::ostream& out,
                 std::ostream& err) {
  std::string reply;
  // The shutdown state is polled first. Only warn or hold count as a running shutdown. Any other
  // state, for example none or abort, prints a notice and returns 3 without sending the push. A
  // reply with no shutdown/state is treated as unreadable.
  if (parsed.needs_running_shutdown) {
    if (!Ask(client, RequestBuilder::Poll({{protocol::element::kShutdown}}), timeout_ms, &reply, err))
      return Kelvoctl::kNoAnswer;
    bool found = false;
    const auto state =
        protocol::Parse<protocol::ShutdownState>(protocol::ReplyReader::Find(reply, "shutdown/state", &found));
    if (!found) return Unreadable(reply, err);
    if (state != protocol::ShutdownState::kWarn && state != protocol::ShutdownState::kHold) {
      out << "No shutdown is running: nothing to abort.\n";
      return Kelvoctl::kNotTaken;
    }
  }
  if (!Ask(client, parsed.request, timeout_ms, &reply, err)) return Kelvoctl::kNoAnswer;
  // The push's own reply is overwritten without being inspected. Only the read-back poll decides
  // whether the setting was taken.
  if (!Ask(client, parsed.check.Poll(), timeout_ms, &reply, err)) return Kelvoctl::kNoAnswer;
  const SettingCheck::Outcome outcome = parsed.check.Verify(reply);
  if (!outcome.readable) return Unreadable(reply, err);
  // Text form prints the check's verdict, such as "Taken." or "Not taken: …". JSON and keys print
  // the read-back poll itself, so scripts judge the result by the exit status.
  if (parsed.form == Arguments::Form::kText) {
    out << outcome.text;
  } else {
    auto text = Format(parsed, reply);
    if (!text) return Unreadable(reply, err);
    out << *text;
  }
  out.flush();
  return outcome.taken ? Kelvoctl::kAnswered : Kelvoctl::kNotTaken;
}

// Reads the table, pushes only the changed row (the service replaces whole
// rows), then shows the next due events the service computed from it.
// Nothing is pushed unless the table was read and the row is readable.
int EditSchedule(ServiceClient& client, const Arguments::Parsed& parsed, int timeout_ms, std::ostream& out,
                 std::ostream& err) {
  std::string reply;
  if (!Ask(client, parsed.request, timeout_ms, &reply, err)) return Kelvoctl::kNoAnswer;
  // Apply merges the edit into the row read from the full table. It returns std::nullopt when that
  // row cannot be read, and in that case the push is never sent.
  auto row = parsed.schedule_edit.Apply(reply);
  if (!row) {
    err << "kelvoctl: the service's schedule has no readable "
        << RequestBuilder::WeekdayName(parsed.schedule_edit.Weekday()) << " row; nothing was changed\n";
    return Kelvoctl::kNoAnswer;
  }
  // The element is built before `reply` is reused by the push and the recent poll, because the
  // "Sent:" line needs it afterwards.
  const std::string element = RequestBuilder::ScheduleRowElement(*row);
  if (!Ask(client, RequestBuilder::PushScheduleRow(*row), timeout_ms, &reply, err)) return Kelvoctl::kNoAnswer;
  if (!Ask(client, RequestBuilder::PollSchedules(true), timeout_ms, &reply, err)) return Kelvoctl::kNoAnswer;
  auto next = ReplyFormatter::Schedules(reply);
  if (!next) return Unreadable(reply, err);
  // The pushed row is wrapped in a poll document so that the schedules formatter can print it.
  // value_or keeps the "Sent:" line even if that fails.
  auto sent = ReplyFormatter::Schedules("<poll><schedules>" + element + "</schedules></poll>");
  out << "Sent:             " << sent.value_or("\n") << *next;
  out.flush();
  return Kelvoctl::kAnswered;
}

}  // namespace

// static
int Kelvoctl::Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, int reply_timeout_ms) {
  Arguments::Parsed parsed = Arguments::Parse(args);
  if (!parsed.ok) {
    err << "kelvoctl: " << parsed.error << "\n" << "Try 'kelvoctl --help'.\n";
    return kUsage;
  }
  if (parsed.show == Arguments::Show::kHelp) {
    out << Arguments::Usage();
    return kAnswered;
  }
  if (parsed.show == Arguments::Show::kVersion) {
    out << "kelvoctl " << AMBERVALE_VERSION << "\n";
    return kAnswered;
  }
  // The client is created only after help and version have been handled, so those two never touch
  // the IPC. Edits and pushes are dispatched before watch is examined.
  ServiceClient client;
  if (parsed.show == Arguments::Show::kScheduleEdit) return EditSchedule(client, parsed, reply_timeout_ms, out, err);
  if (parsed.show == Arguments::Show::kPush) return PushAndCheck(client, parsed, reply_timeout_ms, out, err);
  if (!parsed.watch) return AskOnce(client, parsed, reply_timeout_ms, out, err);
  // Paces the rounds; nothing ever signals it.
  std::unique_ptr<system::Synchronize> pause = system::System::Instance().CreateSynchronize(false);
  // A negative count loops forever. Round 0 asks at once; each later round waits kWatchIntervalMs
  // and prints a blank separator line first. With count 2 the sequence is: ask, wait 1000 ms,
  // newline, ask. The loop ends at the first non-zero status.
  for (long round = 0; parsed.count < 0 || round < parsed.count; ++round) {
    if (round > 0) {
      pause->Wait(kWatchIntervalMs);
      out << "\n";
    }
    int status = AskOnce(client, parsed, reply_timeout_ms, out, err);
    if (status != kAnswered) return status;
  }
  return kAnswered;
}

}  // namespace veltrix::kelvo::ctl

#include "tools/kelvoctl/Kelvoctl.h"

#include <memory>
#include <optional>

#include "system/System.h"
#include "tools/kelvoctl/Arguments.h"
#include "tools/kelvoctl/ReplyFormatter.h"
#include "tools/kelvoctl/RequestBuilder.h"
#include "tools/kelvoctl/ServiceClient.h"

namespace veltrix::kelvo::ctl {

namespace {

std::optional<std::string> Format(Arguments::Show show, const std::string& reply) {
  switch (show) {
    case Arguments::Show::kStatus: return ReplyFormatter::Status(reply);
    case Arguments::Show::kRatings: return ReplyFormatter::Ratings(reply);
    case Arguments::Show::kStatistics: return ReplyFormatter::Statistics(reply);
    case Arguments::Show::kSchedules: return ReplyFormatter::Schedules(reply);
    case Arguments::Show::kPush:
      return std::string("Sent; the service does not report the outcome: read the setting again to check.\n");
    case Arguments::Show::kRaw: return reply + "\n";
    case Arguments::Show::kHelp:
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

int Unreadable(const std::string& reply, std::ostream& err) {
  err << "kelvoctl: the service's answer could not be read: " << reply << "\n";
  return Kelvoctl::kNoAnswer;
}

// One question and its printed answer; returns the exit status.
int AskOnce(ServiceClient& client, const Arguments::Parsed& parsed, int timeout_ms, std::ostream& out,
            std::ostream& err) {
  std::string reply;
  if (!Ask(client, parsed.request, timeout_ms, &reply, err)) return Kelvoctl::kNoAnswer;
  auto text = Format(parsed.show, reply);
  if (!text) return Unreadable(reply, err);
  out << *text;
  out.flush();
  return Kelvoctl::kAnswered;
}

// Reads the table, pushes only the changed row (the service replaces whole
// rows), then shows the next due events the service computed from it.
// Nothing is pushed unless the table was read and the row is readable.
int EditSchedule(ServiceClient& client, const Arguments::Parsed& parsed, int timeout_ms, std::ostream& out,
                 std::ostream& err) {
  std::string reply;
  if (!Ask(client, parsed.request, timeout_ms, &reply, err)) return Kelvoctl::kNoAnswer;
  auto row = parsed.schedule_edit.Apply(reply);
  if (!row) {
    err << "kelvoctl: the service's schedule has no readable "
        << RequestBuilder::WeekdayName(parsed.schedule_edit.Weekday()) << " row; nothing was changed\n";
    return Kelvoctl::kNoAnswer;
  }
  const std::string element = RequestBuilder::ScheduleRowElement(*row);
  if (!Ask(client, RequestBuilder::PushScheduleRow(*row), timeout_ms, &reply, err)) return Kelvoctl::kNoAnswer;
  if (!Ask(client, RequestBuilder::PollSchedules(true), timeout_ms, &reply, err)) return Kelvoctl::kNoAnswer;
  auto next = ReplyFormatter::Schedules(reply);
  if (!next) return Unreadable(reply, err);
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
  ServiceClient client;
  if (parsed.show == Arguments::Show::kScheduleEdit) return EditSchedule(client, parsed, reply_timeout_ms, out, err);
  if (!parsed.watch) return AskOnce(client, parsed, reply_timeout_ms, out, err);
  // Paces the rounds; nothing ever signals it.
  std::unique_ptr<system::Synchronize> pause = system::System::Instance().CreateSynchronize(false);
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

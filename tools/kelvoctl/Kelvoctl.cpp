#include "tools/kelvoctl/Kelvoctl.h"

#include <memory>
#include <optional>

#include "system/System.h"
#include "tools/kelvoctl/Arguments.h"
#include "tools/kelvoctl/ReplyFormatter.h"
#include "tools/kelvoctl/ServiceClient.h"

namespace veltrix::kelvo::ctl {

namespace {

std::optional<std::string> Format(Arguments::Show show, const std::string& reply) {
  switch (show) {
    case Arguments::Show::kStatus: return ReplyFormatter::Status(reply);
    case Arguments::Show::kSpecification: return ReplyFormatter::Specification(reply);
    case Arguments::Show::kStatistics: return ReplyFormatter::Statistics(reply);
    case Arguments::Show::kSchedules: return ReplyFormatter::Schedules(reply);
    case Arguments::Show::kPush:
      return std::string("Sent; the service does not report the outcome: read the setting again to check.\n");
    case Arguments::Show::kRaw: return reply + "\n";
    case Arguments::Show::kHelp: break;
  }
  return std::nullopt;
}

// One question and its printed answer; returns the exit status.
int AskOnce(ServiceClient& client, const Arguments::Parsed& parsed, std::ostream& out, std::ostream& err) {
  std::string reply;
  switch (client.Ask(parsed.request, Kelvoctl::kReplyTimeoutMs, &reply)) {
    case ServiceClient::Outcome::kNotBound:
      err << "kelvoctl: cannot open this client's message socket\n";
      return Kelvoctl::kNoAnswer;
    case ServiceClient::Outcome::kNoService:
      err << "kelvoctl: the service kelvod is not running (no answer)\n";
      return Kelvoctl::kNoAnswer;
    case ServiceClient::Outcome::kNoAnswer:
      err << "kelvoctl: the service kelvod did not answer within a second\n";
      return Kelvoctl::kNoAnswer;
    case ServiceClient::Outcome::kAnswered: break;
  }
  auto text = Format(parsed.show, reply);
  if (!text) {
    err << "kelvoctl: the service's answer could not be read: " << reply << "\n";
    return Kelvoctl::kNoAnswer;
  }
  out << *text;
  out.flush();
  return Kelvoctl::kAnswered;
}

}  // namespace

// static
int Kelvoctl::Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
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
  if (!parsed.watch) return AskOnce(client, parsed, out, err);
  // Paces the rounds; nothing ever signals it.
  std::unique_ptr<system::Synchronize> pause = system::System::Instance().CreateSynchronize(false);
  for (long round = 0; parsed.count < 0 || round < parsed.count; ++round) {
    if (round > 0) {
      pause->Wait(kWatchIntervalMs);
      out << "\n";
    }
    int status = AskOnce(client, parsed, out, err);
    if (status != kAnswered) return status;
  }
  return kAnswered;
}

}  // namespace veltrix::kelvo::ctl

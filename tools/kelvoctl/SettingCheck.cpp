/*
 * Parses a poll reply and compares each expectation's reported value with the wanted one. It
 * builds one "Label: value" line per expectation, then one line per detail that was found, then a
 * verdict line listing every label that failed.
 */
#include "tools/kelvoctl/SettingCheck.h"

#include <pugixml.hpp>

#include "protocol/ReplyReader.h"

namespace veltrix::kelvo::ctl {

namespace {

void Line(std::string& out, const std::string& label, const std::string& value) {
  out += label + ": " + (value.empty() ? "-" : value) + "\n";
}

}  // namespace

SettingCheck::Outcome SettingCheck::Verify(const std::string& reply) const {
  Outcome outcome;
  pugi::xml_document document;
  // A reply that does not parse, or has no "poll" element, returns with readable and taken both
  // false and no text.
  if (!document.load_buffer(reply.data(), reply.size(), pugi::parse_default, pugi::encoding_utf8)) return outcome;
  pugi::xml_node poll = document.child(protocol::element::kPoll);
  if (!poll) return outcome;
  outcome.readable = true;
  outcome.taken = true;
  std::string refused;
  for (const Expectation& e : expectations_) {
    bool found = false;
    const std::string value = protocol::ReplyReader::At(poll, e.path, &found);
    // A leading "!" inverts the test: "!refuse" is met by any reported text except "refuse".
    const bool negated = !e.wanted.empty() && e.wanted[0] == '!';
    // A value that was not found never meets an expectation, negated or not.
    const bool met = found && (negated ? value != e.wanted.substr(1) : value == e.wanted);
    Line(outcome.text, e.label, found ? value : "not reported");
    if (!met) {
      outcome.taken = false;
      if (!refused.empty()) refused += ", ";
      // A negated expectation adds just its label; a plain one adds, for example, "Alarm is not
      // on".
      refused += e.label + (negated ? "" : " is not " + e.wanted);
    }
  }
  for (const Detail& d : details_) {
    bool found = false;
    const std::string value = protocol::ReplyReader::At(poll, d.path, &found);
    if (found) Line(outcome.text, d.label, value);
  }
  outcome.text += outcome.taken ? "Taken.\n" : "Not taken: " + refused + ".\n";
  return outcome;
}

}  // namespace veltrix::kelvo::ctl

#include "tools/kelvoctl/SettingCheck.h"

#include <pugixml.hpp>

namespace veltrix::kelvo::ctl {

namespace {

// The text at `path` below `poll`; `found` false when it is missing.
std::string At(pugi::xml_node poll, const std::string& path, bool* found) {
  const std::size_t at = path.find('@');
  pugi::xml_node node = poll.first_element_by_path(path.substr(0, at).c_str());
  *found = static_cast<bool>(node);
  if (!node) return "";
  if (at == std::string::npos) return node.child_value();
  pugi::xml_attribute attribute = node.attribute(path.substr(at + 1).c_str());
  *found = static_cast<bool>(attribute);
  return attribute.value();
}

void Line(std::string& out, const std::string& label, const std::string& value) {
  out += label + ": " + (value.empty() ? "-" : value) + "\n";
}

}  // namespace

// static
std::string SettingCheck::Find(const std::string& poll_reply, const std::string& path, bool* found) {
  pugi::xml_document document;
  *found = false;
  if (!document.load_buffer(poll_reply.data(), poll_reply.size(), pugi::parse_default, pugi::encoding_utf8)) return "";
  pugi::xml_node poll = document.child("poll");
  if (!poll) return "";
  return At(poll, path, found);
}

SettingCheck::Outcome SettingCheck::Verify(const std::string& reply) const {
  Outcome outcome;
  pugi::xml_document document;
  if (!document.load_buffer(reply.data(), reply.size(), pugi::parse_default, pugi::encoding_utf8)) return outcome;
  pugi::xml_node poll = document.child("poll");
  if (!poll) return outcome;
  outcome.readable = true;
  outcome.taken = true;
  std::string refused;
  for (const Expectation& e : expectations_) {
    bool found = false;
    const std::string value = At(poll, e.path, &found);
    const bool negated = !e.wanted.empty() && e.wanted[0] == '!';
    const bool met = found && (negated ? value != e.wanted.substr(1) : value == e.wanted);
    Line(outcome.text, e.label, found ? value : "not reported");
    if (!met) {
      outcome.taken = false;
      if (!refused.empty()) refused += ", ";
      refused += e.label + (negated ? "" : " is not " + e.wanted);
    }
  }
  for (const Detail& d : details_) {
    bool found = false;
    const std::string value = At(poll, d.path, &found);
    if (found) Line(outcome.text, d.label, value);
  }
  outcome.text += outcome.taken ? "Taken.\n" : "Not taken: " + refused + ".\n";
  return outcome;
}

}  // namespace veltrix::kelvo::ctl

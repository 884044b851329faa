#pragma once

#include <string>
#include <vector>

namespace veltrix::kelvo::ctl {

// How kelvoctl learns whether a push took effect: the service answers every
// push with an empty document, so the setting is read back with a poll and
// compared with what was asked. Pure, callable from any thread.
class SettingCheck {
 public:
  // One value of the poll reply. `path` is relative to the reply's "poll"
  // element, "/"-separated, with "@name" for an attribute of the last
  // element (e.g. "notification/alarm@type"). `wanted` is the text asked
  // for, or "!text" for any text but that one.
  struct Expectation {
    std::string label;
    std::string path;
    std::string wanted;
  };
  // A value shown beside the outcome without being compared.
  struct Detail {
    std::string label;
    std::string path;
  };

  struct Outcome {
    bool readable = false;  // the reply was a "poll" document
    bool taken = false;     // every expectation met
    // One "Label: value" line per expectation and detail, then the verdict.
    std::string text;
  };

  SettingCheck() = default;
  SettingCheck(std::string poll, std::vector<Expectation> expectations, std::vector<Detail> details = {})
      : poll_(std::move(poll)), expectations_(std::move(expectations)), details_(std::move(details)) {}

  // No check: the request is not read back.
  bool IsEmpty() const { return poll_.empty(); }
  // The poll document that reads the setting back.
  const std::string& Poll() const { return poll_; }
  Outcome Verify(const std::string& reply) const;

 private:
  std::string poll_;
  std::vector<Expectation> expectations_;
  std::vector<Detail> details_;
};

}  // namespace veltrix::kelvo::ctl

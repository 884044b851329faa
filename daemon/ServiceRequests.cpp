// The request dispatcher and the push handlers.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <sstream>
#include <string_view>

#include "settings/HistoryReply.h"
#include "daemon/Service.h"
#include "ups/base/AlarmState.h"
#include "system/DebugLogger.h"

namespace veltrix::kelvo::daemon {

using ups::base::AlarmState;
using system::DebugLogger;

namespace {

using PollBuilder = void (Service::*)(pugi::xml_node);
using PushHandler = void (Service::*)(pugi::xml_node);

struct PollEntry {
  std::string_view name;
  PollBuilder builder;
};
struct PushEntry {
  std::string_view name;
  PushHandler handler;
};

// A decimal integer as stream extraction reads it; false when none is there.
bool ReadInteger(pugi::xml_node node, int& value) {
  std::istringstream in(node.child_value());
  int read = 0;
  if (!(in >> read)) return false;
  value = read;
  return true;
}

// An integer in [low, high]; false (value untouched) otherwise.
bool ReadInRange(pugi::xml_node node, int low, int high, int& value) {
  int read = 0;
  if (!ReadInteger(node, read) || read < low || read > high) return false;
  value = read;
  return true;
}

bool Is(pugi::xml_node node, std::string_view name) {
  return node.type() == pugi::node_element && name == node.name();
}

// Appends the serialisation to a string that is reused between replies.
struct StringWriter : pugi::xml_writer {
  explicit StringWriter(std::string& out) : text(out) {}
  void write(const void* data, std::size_t size) override { text.append(static_cast<const char*>(data), size); }
  std::string& text;
};

// Counts what a serialisation would write.
struct CountingWriter : pugi::xml_writer {
  void write(const void*, std::size_t bytes) override { size += bytes; }
  std::size_t size = 0;
};

void Serialise(const pugi::xml_document& answer, std::string& reply) {
  reply.clear();
  StringWriter writer(reply);
  // Raw output has no line breaks, so there is no final one to drop.
  answer.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
}

}  // namespace

bool Service::BuildReply(const std::string& text, std::string& reply) {
  // The other tables' builders are virtual hooks; the two with an argument
  // of their own are dispatched by name below.
  static constexpr PollEntry kPollTable[] = {
      {"notification", &Service::PollNotification},
      {"muteui_state", &Service::PollMuteUiState},
      {"runtime", &Service::PollRuntime},
      {"voltage_adjust", &Service::PollVoltageAdjust},
      {"voltage_sensitivity", &Service::PollVoltageSensitivity},
      {"selftest", &Service::PollSelftest},
      {"current_status", &Service::PollCurrentStatus},
      {"specification", &Service::PollSpecification},
      {"shutdown", &Service::PollShutdown},
  };
  static constexpr PushEntry kPushTable[] = {
      {"alarm_mute", &Service::PushAlarmMute},
      {"notification", &Service::PushNotification},
      {"runtime", &Service::PushRuntime},
      {"voltage_adjust", &Service::PushVoltageAdjust},
      {"voltage_sensitivity", &Service::PushVoltageSensitivity},
      {"selftest", &Service::PushSelftest},
      {"shutdown", &Service::PushShutdown},
      {"time_change", &Service::PushTimeChange},
  };

  pugi::xml_document request;
  // Text is UTF-8 on the wire; pugixml keeps it so in memory.
  if (!request.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8)) return false;

  pugi::xml_document answer;
  // Each item is built at most once per request (the schedules once in each
  // form): a request naming one item hundreds of times costs no more than
  // one naming each once. Pushes are capped at kMaxPushItems.
  std::uint32_t built = 0;
  std::size_t pushed = 0;
  auto first_time = [&built](std::size_t bit) {
    const std::uint32_t mask = std::uint32_t{1} << bit;
    if ((built & mask) != 0) return false;
    built |= mask;
    return true;
  };
  constexpr std::size_t kPollTableSize = std::size(kPollTable);
  for (pugi::xml_node top : request.children()) {
    if (Is(top, "poll")) {
      pugi::xml_node poll = answer.append_child("poll");
      for (pugi::xml_node item : top.children()) {
        if (item.type() != pugi::node_element) continue;
        const std::string_view name = item.name();
        if (name == "schedules") {
          const bool recent = std::string_view(item.attribute("content").value()) == "recent";
          if (first_time(kPollTableSize + (recent ? 1 : 0))) PollSchedules(poll, recent);
          continue;
        }
        if (name == "statistics") {
          if (first_time(kPollTableSize + 2)) PollStatistics(poll);
          continue;
        }
        if (name == "history") {
          const bool week = HistoryReply::PeriodOf(item) == HistoryReply::Period::kWeek;
          if (first_time(kPollTableSize + 3 + (week ? 1 : 0))) PollHistory(poll, week);
          continue;
        }
        std::size_t bit = 0;
        for (const PollEntry& entry : kPollTable) {
          if (entry.name == name && first_time(bit)) (this->*entry.builder)(poll);
          ++bit;
        }
      }
    } else if (Is(top, "push")) {
      answer.append_child("push");
      // A sender without the right to change the service changes nothing;
      // its "push" is answered empty as always.
      if (pushes_refused_) continue;
      for (pugi::xml_node item : top.children()) {
        if (item.type() != pugi::node_element) continue;
        if (pushed++ >= kMaxPushItems) break;
        const std::string_view name = item.name();
        if (name == "schedules") {
          PushSchedules(item);
          continue;
        }
        for (const PushEntry& entry : kPushTable) {
          if (entry.name == name) (this->*entry.handler)(item);
        }
      }
    }
  }
  Serialise(answer, reply);
  if (reply.size() > kMaxReplyText) {
    // More than one message can carry: answer with the items that fit, in
    // request order, rather than with nothing; the document stays whole.
    const std::size_t built = reply.size();
    std::size_t dropped = 0;
    auto last_item = [&answer] {
      pugi::xml_node item;
      for (pugi::xml_node top = answer.last_child(); top && !item; top = top.previous_sibling()) {
        item = top.last_child();
      }
      return item;
    };
    // Raw output is the items' own texts one after the other: the items to
    // leave out are counted off the end in one pass.
    std::size_t excess = reply.size() - kMaxReplyText;
    while (excess > 0) {
      pugi::xml_node item = last_item();
      if (!item) break;
      CountingWriter counter;
      item.print(counter, "", pugi::format_raw, pugi::encoding_utf8);
      excess = counter.size >= excess ? 0 : excess - counter.size;
      item.parent().remove_child(item);
      ++dropped;
    }
    Serialise(answer, reply);
    while (reply.size() > kMaxReplyText) {
      pugi::xml_node item = last_item();
      if (!item) break;
      item.parent().remove_child(item);
      ++dropped;
      Serialise(answer, reply);
    }
    DebugLogger::Instance().Log("BuildReply(): the reply of " + std::to_string(built) + " bytes exceeds " +
                                std::to_string(kMaxReplyText) + ", the last " + std::to_string(dropped) +
                                " item(s) left out");
  }
  return true;
}

void Service::ProcessRequest(const std::string& text, const utility::Target& target) {
  // One buffer for every reply: its capacity stays from one to the next.
  std::string& reply = reply_buffer_;
  if (!BuildReply(text, reply)) {
    DebugLogger::Instance().Log("ProcessRequest(): not a well-formed request, no reply");
    return;
  }
  GetIpc().Send(reply, target);
}

void Service::PushAlarmMute(pugi::xml_node) {
  try {
    ups_->MuteAlarm();
  } catch (...) {
    ReportDeviceLost();
  }
}

void Service::PushNotification(pugi::xml_node element) {
  Configuration next = configuration_;
  for (pugi::xml_node child : element.children()) {
    if (Is(child, "sound")) {
      const std::string_view word = child.child_value();
      if (word == "on") next.sound = true;
      if (word == "off") next.sound = false;
    } else if (Is(child, "alarm")) {
      const std::string_view type = child.attribute("type").value();
      if (type == "off_some") next.alarm_mode = Configuration::kAlarmOccasion;
      if (type == "off") next.alarm_mode = Configuration::kAlarmDisable;
      if (type == "on") next.alarm_mode = Configuration::kAlarmEnable;
      for (pugi::xml_node part : child.children()) {
        if (Is(part, "period")) {
          const std::string_view word = part.child_value();
          if (word == "yes") next.quiet_period = true;
          if (word == "no") next.quiet_period = false;
        } else if (Is(part, "from") || Is(part, "to")) {
          // The service does not trust its clients for a stored time of day.
          int hour = 0;
          if (!ReadInRange(part, 0, 23, hour)) continue;
          (Is(part, "from") ? next.period_from : next.period_to) = hour * 3600;
        }
      }
    }
  }
  const bool changed = next.alarm_mode != configuration_.alarm_mode ||
                       next.quiet_period != configuration_.quiet_period ||
                       next.period_from != configuration_.period_from || next.period_to != configuration_.period_to ||
                       next.sound != configuration_.sound;
  if (!changed) return;
  configuration_ = next;
  if (!device_unusable_) ApplyAlarmPolicy();
  SaveConfiguration();
}

void Service::PushRuntime(pugi::xml_node element) {
  for (pugi::xml_node child : element.children()) {
    if (Is(child, "method")) {
      const std::string_view word = child.child_value();
      if (word == "preserve") configuration_.runtime_method = Configuration::kPreserve;
      if (word == "keep_run") configuration_.runtime_method = Configuration::kKeepRun;
    } else if (Is(child, "time")) {
      for (pugi::xml_node part : child.children()) {
        int minutes = 0;
        if (!Is(part, "preserve") && !Is(part, "keep_run")) continue;
        // Zero minutes would end the outage wait at the first blink.
        if (!ReadInRange(part, 1, Configuration::kMaximumTime / 60, minutes)) continue;
        (Is(part, "preserve") ? configuration_.preserve_time : configuration_.keep_run_time) = minutes * 60;
      }
    } else if (Is(child, "hibernate")) {
      // The user's choice between hibernation and power-off; whether the
      // system can hibernate is asked when the shutdown decides.
      if (!hibernation_supported_ || !power_) continue;
      for (pugi::xml_node part : child.children()) {
        if (!Is(part, "enable")) continue;
        const std::string_view word = part.child_value();
        if (word == "yes") configuration_.hibernate = true;
        if (word == "no") configuration_.hibernate = false;
      }
    }
  }
  if (!device_unusable_) RestartPreserveAfterChange();
  SaveConfiguration();
}

void Service::PushVoltageAdjust(pugi::xml_node element) {
  try {
    auto& ups = *ups_;
    for (pugi::xml_node child : element.children()) {
      const bool low = Is(child, "lowest");
      if (!low && !Is(child, "highest")) continue;
      int volts = 0;
      if (!ReadInteger(child, volts) || volts == 0) continue;
      if (volts == (low ? product_.low_voltage : product_.high_voltage)) continue;
      const std::vector<int> choices = low ? ups.GetLowTransferVoltageChoices() : ups.GetHighTransferVoltageChoices();
      if (std::find(choices.begin(), choices.end(), volts) == choices.end()) continue;
      if (low) {
        ups.SetLowTransferVoltage(volts);
      } else {
        ups.SetHighTransferVoltage(volts);
      }
    }
  } catch (...) {
    ReportDeviceLost();
  }
}

void Service::PushVoltageSensitivity(pugi::xml_node element) {
  const std::string_view word = element.child_value();
  const int code = word == "medium" ? 1 : word == "high" ? 2 : 0;
  if (code == product_.cached_sensitivity) return;
  try {
    ups_->SetVoltageSensitivity(code);
    product_.cached_sensitivity = code;
  } catch (...) {
    ReportDeviceLost();
  }
}

void Service::PushSelftest(pugi::xml_node) { Post([this] { OnDoDeviceTest(); }); }

void Service::PushShutdown(pugi::xml_node element) {
  for (pugi::xml_node child : element.children()) {
    if (Is(child, "abort")) CancelShutdownProcedure();
    if (Is(child, "hold_moment")) ExtendShutdownHold();
  }
}

void Service::PushTimeChange(pugi::xml_node) {
  // Every client reports the same change: act on it once.
  const std::int64_t now = WallNow();
  if (std::llabs(now - last_time_change_) > 1) {
    DebugLogger::Instance().Log("PushTimeChange(): the wall clock changed");
    Post([this] { EvaluateSchedule(); });
    if (history_) history_->Maintain(now);
  }
  last_time_change_ = now;
}

long Service::OnTimeChange(int, long, long) {
  PushTimeChange(pugi::xml_node());
  return 0;
}

}  // namespace veltrix::kelvo::daemon

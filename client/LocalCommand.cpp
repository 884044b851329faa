/*
 * Turns a "push" document from the pages into LocalCommand values, and maps help function names to
 * help files. Parse walks the root's element children in order and keeps each recognised name
 * whose content passes its check. It drops the rest without a word, so one bad command never
 * discards its neighbours.
 */
#include "client/LocalCommand.h"

#include <pugixml.hpp>

#include <charconv>
#include <cstring>

namespace veltrix::kelvo::client {
namespace {

// Accepts only a whole decimal integer between -100000 and 100000. Empty text, a leading blank or
// plus sign, trailing characters such as "12px", or a value out of range all give nothing.
std::optional<long> Number(const pugi::xml_node& node) {
  std::string text = node.text().as_string();
  long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < -100000 || value > 100000) return std::nullopt;
  return value;
}

}  // namespace

// static
std::vector<LocalCommand> LocalCommand::Parse(const std::string& document) {
  std::vector<LocalCommand> commands;
  pugi::xml_document dom;
  if (!dom.load_string(document.c_str())) return commands;
  pugi::xml_node push = dom.child("push");
  if (!push) return commands;
  for (pugi::xml_node child : push.children()) {
    if (child.type() != pugi::node_element) continue;
    std::string name = child.name();
    // Every command starts as kMove with no text or position, and each branch overwrites only what
    // its element carries; a move ignores any x and y it contains.
    LocalCommand command{Type::kMove, {}, 0, 0, false};
    if (name == "move") {
      command.type = Type::kMove;
    } else if (name == "restore_move") {
      command.type = Type::kRestoreMove;
      auto x = Number(child.child("x"));
      auto y = Number(child.child("y"));
      // A restore_move that lacks a coordinate or has a non-number such as "a" is skipped instead
      // of being sent with zeros.
      if (!x || !y) continue;
      command.x = *x;
      command.y = *y;
      command.has_position = true;
    } else if (name == "minimize") {
      command.type = Type::kMinimize;
    } else if (name == "close") {
      command.type = Type::kClose;
    } else if (name == "extend") {
      command.type = Type::kExtend;
      command.text = child.text().as_string();
      if (command.text != "full" && command.text != "small") continue;
    } else if (name == "online_help") {
      command.type = Type::kOnlineHelp;
      command.text = child.text().as_string();
    } else if (name == "hibernate") {
      command.type = Type::kHibernate;
      command.text = child.text().as_string();
    } else if (name == "kelvo") {
      pugi::xml_node preference = child.child("preference");
      if (!preference) continue;
      command.type = Type::kPreference;
      struct Writer : pugi::xml_writer {
        std::string out;
        void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
      } writer;
      // format_raw prints without indentation or line breaks, so the stored text is exactly
      // "<preference><page>runtime</page></preference>".
      preference.print(writer, "", pugi::format_raw);
      command.text = writer.out;
    } else {
      continue;
    }
    commands.push_back(std::move(command));
  }
  return commands;
}

// static
std::string LocalCommand::HelpTopic(const std::string& function) {
  // Some functions share a file: statistics and history both give summary.htm, and help and about
  // both give overview.htm.
  static const char* const kTopics[][2] = {
      {"monitor", "monitor.htm"},       {"configure", "configuration.htm"},
      {"help", "overview.htm"},         {"current_status", "current_status.htm"},
      {"statistics", "summary.htm"},    {"history", "summary.htm"},
      {"notification", "notification.htm"},
      {"runtime", "runtime.htm"},       {"voltage_adjust", "voltage.htm"},
      {"voltage_sensitivity", "sensitivity.htm"}, {"selftest", "selftest.htm"},
      {"schedule", "schedule.htm"},     {"about", "overview.htm"},
  };
  for (const auto& topic : kTopics) {
    if (function == topic[0]) return topic[1];
  }
  // Only file names from the table can come back; any other input, such as "../etc", gives an
  // empty string.
  return {};
}

}  // namespace veltrix::kelvo::client

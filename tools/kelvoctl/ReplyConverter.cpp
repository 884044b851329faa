/*
 * Flattens a poll reply into two script-friendly text forms. Both public methods parse the reply
 * with LoadPoll and then walk the element tree below the root poll element recursively. AddKeys
 * appends one dotted-path line per attribute and per leaf, and JsonValue returns nested JSON text.
 * Both walks use Elements to skip non-element nodes and NameCounts to find names that repeat among
 * siblings; those become positional keys or arrays.
 */
#include "tools/kelvoctl/ReplyConverter.h"

#include <pugixml.hpp>

#include <cstdio>
#include <map>
#include <vector>

namespace veltrix::kelvo::ctl {

namespace {

// Parses the buffer as UTF-8. It returns nullopt for malformed XML or when the top-level element
// is not named poll, so both "<push/>" and an unclosed "<poll>" fail.
std::optional<pugi::xml_document> LoadPoll(const std::string& reply) {
  pugi::xml_document document;
  if (!document.load_buffer(reply.data(), reply.size(), pugi::parse_default, pugi::encoding_utf8)) return std::nullopt;
  if (!document.child("poll")) return std::nullopt;
  return std::optional<pugi::xml_document>(std::move(document));
}

// Keeps element children in document order and drops text, comments and other node kinds. An
// element's own text is therefore read only when this comes back empty.
std::vector<pugi::xml_node> Elements(pugi::xml_node parent) {
  std::vector<pugi::xml_node> elements;
  for (pugi::xml_node child : parent.children()) {
    if (child.type() == pugi::node_element) elements.push_back(child);
  }
  return elements;
}

// How often each name occurs among the elements.
std::map<std::string, int> NameCounts(const std::vector<pugi::xml_node>& elements) {
  std::map<std::string, int> counts;
  for (pugi::xml_node element : elements) ++counts[element.name()];
  return counts;
}

// Depth-first walk that writes attribute lines before child lines. With an empty key, first-level
// names stand alone without a leading dot.
void AddKeys(pugi::xml_node node, const std::string& key, std::string& out) {
  for (pugi::xml_attribute attribute : node.attributes()) {
    out += key + "." + attribute.name() + ": " + attribute.value() + "\n";
  }
  const std::vector<pugi::xml_node> elements = Elements(node);
  // A leaf prints its text even when it also printed attribute lines, and an empty element prints
  // "key: " with nothing after it. Text mixed in beside child elements is never printed.
  if (elements.empty()) {
    out += key + ": " + node.child_value() + "\n";
    return;
  }
  const std::map<std::string, int> counts = NameCounts(elements);
  std::map<std::string, int> positions;
  for (pugi::xml_node element : elements) {
    std::string child = key.empty() ? element.name() : key + "." + element.name();
    // Positions are counted per name and start at zero, so two item siblings give item.0 and
    // item.1. A name that occurs once keeps no suffix, even next to repeated ones.
    if (counts.at(element.name()) > 1) child += "." + std::to_string(positions[element.name()]++);
    AddKeys(element, child, out);
  }
}

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// A whole decimal number as JSON writes it: no leading zero (a serial
// number of zeros stays a string), at most 15 digits.
bool IsNumber(const std::string& text) {
  // rfind('-', 0) == 0 is a starts-with test. For "-5" this gives one digit and the body "5".
  std::size_t digits = text.size() - (text.rfind('-', 0) == 0 ? 1 : 0);
  // Capping at 15 digits keeps every accepted value exact as a double, which holds all integers
  // exactly up to 2^53.
  if (digits == 0 || digits > 15) return false;
  const std::string body = text.substr(text.size() - digits);
  if (body.size() > 1 && body[0] == '0') return false;
  for (char c : body) {
    if (c < '0' || c > '9') return false;
  }
  // Rejects "-0": its body is "0" but the whole text is not, so it stays a string.
  return body != "0" || text == "0";
}

// Only a leaf without attributes becomes a scalar; everything else becomes an object. In an
// object, attribute values are always strings and the node's own text is dropped.
std::string JsonValue(pugi::xml_node node) {
  const std::vector<pugi::xml_node> elements = Elements(node);
  if (elements.empty() && node.first_attribute() == pugi::xml_attribute()) {
    const std::string text = node.child_value();
    return IsNumber(text) ? text : Quoted(text);
  }
  std::string out = "{";
  bool first = true;
  auto member = [&](const std::string& name, const std::string& value) {
    if (!first) out += ",";
    first = false;
    out += Quoted(name) + ":" + value;
  };
  for (pugi::xml_attribute attribute : node.attributes()) member(attribute.name(), Quoted(attribute.value()));
  const std::map<std::string, int> counts = NameCounts(elements);
  std::map<std::string, bool> written;
  for (pugi::xml_node element : elements) {
    const std::string name = element.name();
    if (counts.at(name) == 1) {
      member(name, JsonValue(element));
      continue;
    }
    // A repeated name is written once, at its first occurrence, as an array of all same-named
    // siblings in order. For example, two item elements become "item":[160,170].
    if (written[name]) continue;
    written[name] = true;
    std::string array = "[";
    for (pugi::xml_node same : node.children(name.c_str())) {
      // A size above 1 means something already follows the '['.
      if (array.size() > 1) array += ",";
      array += JsonValue(same);
    }
    member(name, array + "]");
  }
  return out + "}";
}

}  // namespace

// static
std::optional<std::string> ReplyConverter::Keys(const std::string& reply) {
  auto document = LoadPoll(reply);
  if (!document) return std::nullopt;
  pugi::xml_node poll = document->child("poll");
  std::string out;
  // An empty poll, or one with only attributes or text, yields an empty string rather than
  // nullopt; the poll element's own attributes are not printed then.
  if (!Elements(poll).empty()) AddKeys(poll, "", out);
  return out;
}

// static
std::optional<std::string> ReplyConverter::Json(const std::string& reply) {
  auto document = LoadPoll(reply);
  if (!document) return std::nullopt;
  pugi::xml_node poll = document->child("poll");
  // The result always ends with a newline, and an empty poll gives "{}".
  return (Elements(poll).empty() ? std::string("{}") : JsonValue(poll)) + "\n";
}

}  // namespace veltrix::kelvo::ctl

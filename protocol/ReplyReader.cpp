/*
 * Looks values up in the service's XML replies with pugixml. Find parses the text and requires a
 * root element named element::kPoll, then hands that element to At. At splits the path at "@",
 * walks the element part and optionally reads an attribute. A missing node reads as an empty
 * string with found false, so callers tell an empty value from an absent one only by the flag.
 */
#include "protocol/ReplyReader.h"

namespace veltrix::kelvo::protocol {

// static
std::string ReplyReader::ChildText(const pugi::xml_node& parent, const char* name, bool* present) {
  pugi::xml_node child = parent.child(name);
  if (present) *present = static_cast<bool>(child);
  return child.text().get();
}

// static
std::string ReplyReader::At(const pugi::xml_node& poll, const std::string& path, bool* found) {
  const std::size_t at = path.find('@');
  pugi::xml_node node = poll.first_element_by_path(path.substr(0, at).c_str());
  *found = static_cast<bool>(node);
  if (!node) return "";
  if (at == std::string::npos) return node.child_value();
  pugi::xml_attribute attribute = node.attribute(path.substr(at + 1).c_str());
  *found = static_cast<bool>(attribute);
  return attribute.value();
}

// static
std::string ReplyReader::Find(const std::string& poll_reply, const std::string& path, bool* found) {
  pugi::xml_document document;
  *found = false;
  if (!document.load_buffer(poll_reply.data(), poll_reply.size(), pugi::parse_default, pugi::encoding_utf8)) return "";
  pugi::xml_node poll = document.child(element::kPoll);
  if (!poll) return "";
  return At(poll, path, found);
}

}  // namespace veltrix::kelvo::protocol

/*
 * Formats a parsed HID report descriptor in two ways. Tree walks the collections recursively from
 * the virtual root -1. Under each collection heading it prints that collection's own fields, then
 * its child collections, indented two spaces per nesting level, and it ends with the length of
 * each report by type and ID. Json emits one flat object per field, in the order fields() gives
 * them, and writes the field's collection nesting as a path of page and usage pairs. Both only
 * read the descriptor and build the result in a local string.
 */
#include "tools/hidinfo/DescriptorPrinter.h"

#include <cstdio>
#include <vector>

namespace veltrix::tools::hidinfo {
namespace {

using hid::HidCollection;
using hid::HidField;
using hid::ReportDescriptor;
using hid::ReportType;

const char* TypeName(ReportType type) {
  switch (type) {
    case ReportType::kInput:
      return "input";
    case ReportType::kOutput:
      return "output";
    case ReportType::kFeature:
      return "feature";
  }
  // Reached only for a value outside the three enumerators.
  return "?";
}

std::string CollectionTypeName(std::uint8_t type) {
  // Indexed by the collection type byte, from 0 for physical up to 6; other values, such as 0x80,
  // print as type 128.
  static const char* const kNames[] = {"physical",    "application", "logical",       "report",
                                       "named array", "usage switch", "usage modifier"};
  if (type < sizeof kNames / sizeof kNames[0]) return kNames[type];
  return "type " + std::to_string(type);
}

std::string Hex(std::uint32_t value, int digits) {
  char buffer[16];
  // %0*X takes its width from digits and pads with zeros, so Hex(0x30, 4) is 0x0030. The buffer
  // holds the prefix, eight hex digits and the terminator.
  std::snprintf(buffer, sizeof buffer, "0x%0*X", digits, value);
  return buffer;
}

std::string Usage(std::uint16_t page, std::uint16_t usage) { return Hex(page, 4) + ":" + Hex(usage, 4); }

std::string FieldLine(const HidField& f) {
  std::string line = TypeName(f.type);
  line += " report " + std::to_string(f.report_id) + ": ";
  if (f.is_range) {
    // The page is printed once, before the range: page 9 with usages 1 to 3 gives
    // 0x0009:0x0001..0x0003.
    line += "usages " + Usage(f.usage_page, f.usage_min) + ".." + Hex(f.usage_max, 4);
  } else if (!f.usages.empty()) {
    line += "usages " + Hex(f.usage_page, 4) + ":{";
    // A listed array shares one page, as in 0x000C:{0x00E9,0x00EA}.
    for (std::size_t i = 0; i < f.usages.size(); ++i) line += (i ? "," : "") + Hex(f.usages[i], 4);
    line += "}";
  } else {
    line += "usage " + Usage(f.usage_page, f.usage);
  }
  // The bit offset comes first, then size times count: one 8-bit value at bit 0 reads 0+8x1.
  line += ", bits " + std::to_string(f.bit_offset) + "+" + std::to_string(f.report_size) + "x" +
          std::to_string(f.report_count);
  line += ", logical " + std::to_string(f.logical_min) + ".." + std::to_string(f.logical_max);
  // The physical range and the unit are shown only when set, so cleared values add nothing to the
  // line.
  if (f.physical_min != 0 || f.physical_max != 0) {
    line += ", physical " + std::to_string(f.physical_min) + ".." + std::to_string(f.physical_max);
  }
  if (f.unit != 0 || f.unit_exponent != 0) {
    line += ", unit " + Hex(f.unit, 4) + " exponent " + std::to_string(f.unit_exponent);
  }
  if (f.constant) line += ", constant";
  // A field without the variable flag is an array.
  if (!f.variable) line += ", array";
  if (f.is_signed) line += ", signed";
  return line;
}

void PrintCollection(const ReportDescriptor& d, int index, std::string& out) {
  // Fields sit one level deeper than their collection's heading; the root's fields, at index -1,
  // get no indent.
  const std::string indent(2 * static_cast<std::size_t>(index < 0 ? 0 : d.collections()[index].depth + 1), ' ');
  if (index >= 0) {
    const HidCollection& c = d.collections()[index];
    out += std::string(2 * static_cast<std::size_t>(c.depth), ' ') + "collection " + Usage(c.usage_page, c.usage) +
           " " + CollectionTypeName(c.type) + "\n";
  }
  // Fields and child collections in descriptor order would need positions
  // the parse does not keep; fields come first, then the children.
  for (const HidField& f : d.fields()) {
    if (f.collection == index) out += indent + FieldLine(f) + "\n";
  }
  for (std::size_t i = 0; i < d.collections().size(); ++i) {
    // Children are found by scanning every collection for this parent, in collection order, and
    // each child prints its whole subtree before the next sibling.
    if (d.collections()[i].parent == index) PrintCollection(d, static_cast<int>(i), out);
  }
}

}  // namespace

std::string DescriptorPrinter::Tree(const ReportDescriptor& d) {
  std::string out;
  // Top-level collections have parent -1, as fields outside any collection
  // have collection -1: one walk from -1 prints both.
  PrintCollection(d, -1, out);
  // Numbered reports carry a leading ID byte, which the printed lengths include.
  out += d.uses_report_ids() ? "reports (numbered):\n" : "reports (unnumbered):\n";
  // Reports are grouped by type first, then listed by ID within a type.
  for (ReportType type : {ReportType::kInput, ReportType::kOutput, ReportType::kFeature}) {
    for (std::uint8_t id : d.ReportIds(type)) {
      out += "  " + std::string(TypeName(type)) + " " + std::to_string(id) + ": " +
             std::to_string(d.ReportLength(type, id)) + " bytes with the ID byte\n";
    }
  }
  return out;
}

std::string DescriptorPrinter::Json(const ReportDescriptor& d) {
  std::string out = "[";
  bool first = true;
  for (const HidField& f : d.fields()) {
    // The first flag puts a comma before every object but the first, and an empty field list
    // closes as [].
    out += first ? "\n" : ",\n";
    first = false;
    out += "{\"report_type\": \"" + std::string(TypeName(f.type)) + "\"";
    out += ", \"report_id\": " + std::to_string(f.report_id);
    out += ", \"usage_page\": " + std::to_string(f.usage_page);
    if (f.is_range) {
      out += ", \"usage_min\": " + std::to_string(f.usage_min) + ", \"usage_max\": " + std::to_string(f.usage_max);
    } else {
      out += ", \"usage\": " + std::to_string(f.usage);
      if (!f.usages.empty()) {
        out += ", \"usages\": [";
        for (std::size_t i = 0; i < f.usages.size(); ++i) out += (i ? ", " : "") + std::to_string(f.usages[i]);
        out += "]";
      }
    }
    out += ", \"collection_path\": [";
    const auto path = d.CollectionPath(f.collection);
    for (std::size_t i = 0; i < path.size(); ++i) {
      // Each path entry is [page, usage], outermost collection first; a field outside any
      // collection gets an empty path.
      out += (i ? ", [" : "[") + std::to_string(path[i].first) + ", " + std::to_string(path[i].second) + "]";
    }
    out += "]";
    out += ", \"report_size\": " + std::to_string(f.report_size);
    out += ", \"report_count\": " + std::to_string(f.report_count);
    out += ", \"logical_min\": " + std::to_string(f.logical_min);
    out += ", \"logical_max\": " + std::to_string(f.logical_max);
    out += ", \"physical_min\": " + std::to_string(f.physical_min);
    out += ", \"physical_max\": " + std::to_string(f.physical_max);
    out += ", \"unit\": " + std::to_string(f.unit);
    out += ", \"unit_exponent\": " + std::to_string(f.unit_exponent);
    out += std::string(", \"constant\": ") + (f.constant ? "true" : "false");
    out += std::string(", \"variable\": ") + (f.variable ? "true" : "false");
    out += "}";
  }
  out += first ? "]\n" : "\n]\n";
  return out;
}

}  // namespace veltrix::tools::hidinfo

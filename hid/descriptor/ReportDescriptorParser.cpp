/*
 * Decodes a HID report descriptor item by item into a ReportDescriptor. Run splits the bytes into
 * items, skips long items and passes each short item to GlobalItem, LocalItem or MainItem. Global
 * state persists and can be pushed and popped. Local usages collect until the next main item,
 * which opens or closes a collection or turns them into fields through AddFields. AddFields also
 * sums bits per (type, report ID) in report_bits_, and Finish turns those totals into report
 * layouts; the first failing check stops everything, and its message is prefixed with the item's
 * offset.
 */
#include "hid/descriptor/ReportDescriptorParser.h"

#include <algorithm>

namespace veltrix::hid {
namespace {

// Item types and tags (USB HID 1.11, 6.2.2.4 to 6.2.2.8).
constexpr std::uint8_t kTypeMain = 0;
constexpr std::uint8_t kTypeGlobal = 1;
constexpr std::uint8_t kTypeLocal = 2;
constexpr std::uint8_t kLongItemPrefix = 0xFE;

constexpr std::uint8_t kMainInput = 0x8;
constexpr std::uint8_t kMainOutput = 0x9;
constexpr std::uint8_t kMainCollection = 0xA;
constexpr std::uint8_t kMainFeature = 0xB;
constexpr std::uint8_t kMainEndCollection = 0xC;

constexpr std::uint8_t kGlobalUsagePage = 0x0;
constexpr std::uint8_t kGlobalLogicalMin = 0x1;
constexpr std::uint8_t kGlobalLogicalMax = 0x2;
constexpr std::uint8_t kGlobalPhysicalMin = 0x3;
constexpr std::uint8_t kGlobalPhysicalMax = 0x4;
constexpr std::uint8_t kGlobalUnitExponent = 0x5;
constexpr std::uint8_t kGlobalUnit = 0x6;
constexpr std::uint8_t kGlobalReportSize = 0x7;
constexpr std::uint8_t kGlobalReportId = 0x8;
constexpr std::uint8_t kGlobalReportCount = 0x9;
constexpr std::uint8_t kGlobalPush = 0xA;
constexpr std::uint8_t kGlobalPop = 0xB;

constexpr std::uint8_t kLocalUsage = 0x0;
constexpr std::uint8_t kLocalUsageMin = 0x1;
constexpr std::uint8_t kLocalUsageMax = 0x2;
constexpr std::uint8_t kLocalDelimiter = 0xA;

constexpr std::uint32_t kFlagConstant = 0x1;
constexpr std::uint32_t kFlagVariable = 0x2;

const char* TypeName(ReportType type) {
  switch (type) {
    case ReportType::kInput:
      return "input";
    case ReportType::kOutput:
      return "output";
    case ReportType::kFeature:
      return "feature";
  }
  return "?";
}

// The exponent is specified as a signed nibble, but much firmware writes a
// whole signed byte (0xFE for -2); both mean the same, as Linux reads them.
std::int32_t UnitExponent(std::int32_t signed_data) {
  // Values 0..15 are read as a 4-bit two's-complement nibble: 0x0F gives 15 - 16 = -1, and 0x07
  // stays 7.
  if (signed_data >= 0 && signed_data <= 15) return signed_data >= 8 ? signed_data - 16 : signed_data;
  if (signed_data >= -8 && signed_data < 0) return signed_data;
  // Bytes or words that Run has already sign-extended into -8..-1 (0xFE read as -2) are kept as
  // they are; anything else keeps only its low nibble, so 0x17 gives 7 and 0x1F gives -1.
  std::int32_t nibble = signed_data & 0xF;
  return nibble >= 8 ? nibble - 16 : nibble;
}

}  // namespace

// A null pointer counts as an empty descriptor, so Run never dereferences it and Finish yields a
// descriptor with nothing in it.
ReportDescriptorParser::ReportDescriptorParser(const std::uint8_t* data, std::size_t size)
    : data_(data), size_(data == nullptr ? 0 : size) {}

// Always returns false so that callers can write return Fail(...); offset_ is the start of the
// item being handled, or size_ once Finish runs.
bool ReportDescriptorParser::Fail(const std::string& message) {
  error_ = "offset " + std::to_string(offset_) + ": " + message;
  return false;
}

std::optional<ReportDescriptor> ReportDescriptorParser::Run(std::string* error) {
  bool ok = true;
  std::size_t pos = 0;
  // Each pass advances pos by at least one byte, so the walk ends on any input, and it stops at
  // the first failure.
  while (ok && pos < size_) {
    offset_ = pos;
    const std::uint8_t prefix = data_[pos];
    if (prefix == kLongItemPrefix) {
      // Long items carry no meaning for parsing; skip them whole.
      if (size_ - pos < 3) {
        ok = Fail("truncated long item");
        break;
      }
      const std::size_t length = data_[pos + 1];
      // size_ - pos is at least 3 here, so this cannot wrap; FE 04 10 01 02 leaves 2 data bytes
      // where 4 are declared.
      if (size_ - pos - 3 < length) {
        ok = Fail("truncated long item");
        break;
      }
      pos += 3 + length;
      continue;
    }
    Item item;
    // The low two bits give the data size (code 3 means four bytes), bits 2..3 the type and the
    // high nibble the tag; prefix 0x27 is a four-byte global with tag 2, Logical Maximum.
    item.data_size = (prefix & 3) == 3 ? 4 : (prefix & 3);
    item.type = (prefix >> 2) & 3;
    item.tag = prefix >> 4;
    // pos < size_ holds, so this cannot wrap; a prefix on the last byte with a nonzero size fails
    // here.
    if (size_ - pos - 1 < item.data_size) {
      ok = Fail("truncated item");
      break;
    }
    for (std::size_t i = 0; i < item.data_size; ++i) {
      item.unsigned_data |= static_cast<std::uint32_t>(data_[pos + 1 + i]) << (8 * i);
    }
    if (item.data_size == 0 || item.data_size == 4) {
      item.signed_data = static_cast<std::int32_t>(item.unsigned_data);
    } else {
      // One- and two-byte data is sign-extended by flipping and subtracting the sign bit: 0x81
      // gives 0x01 - 0x80 = -127. Four-byte data is only reinterpreted, and empty data is 0.
      const std::uint32_t sign = 1u << (8 * item.data_size - 1);
      item.signed_data = static_cast<std::int32_t>((item.unsigned_data ^ sign)) - static_cast<std::int32_t>(sign);
    }
    pos += 1 + item.data_size;
    switch (item.type) {
      case kTypeMain:
        ok = MainItem(item);
        break;
      case kTypeGlobal:
        ok = GlobalItem(item);
        break;
      case kTypeLocal:
        ok = LocalItem(item);
        break;
      default:
        break;  // reserved short item type: nothing to do
    }
  }
  if (ok) {
    offset_ = size_;
    ok = Finish();
  }
  if (!ok) {
    if (error != nullptr) *error = error_;
    return std::nullopt;
  }
  return std::move(result_);
}

bool ReportDescriptorParser::GlobalItem(const Item& item) {
  switch (item.tag) {
    case kGlobalUsagePage:
      // A four-byte item may carry more than the 16 bits the page field holds; it is rejected
      // rather than truncated.
      if (item.unsigned_data > 0xFFFF) return Fail("Usage Page above 0xFFFF");
      globals_.usage_page = static_cast<std::uint16_t>(item.unsigned_data);
      return true;
    case kGlobalLogicalMin:
      globals_.logical_min = item.signed_data;
      return true;
    case kGlobalLogicalMax:
      // Both readings are kept, because the sign of the Logical Minimum, which may come later,
      // decides at the main item which one applies.
      globals_.logical_max_unsigned = item.unsigned_data;
      globals_.logical_max_signed = item.signed_data;
      return true;
    case kGlobalPhysicalMin:
      globals_.physical_min = item.signed_data;
      return true;
    case kGlobalPhysicalMax:
      globals_.physical_max_unsigned = item.unsigned_data;
      globals_.physical_max_signed = item.signed_data;
      return true;
    case kGlobalUnitExponent:
      globals_.unit_exponent = UnitExponent(item.signed_data);
      return true;
    case kGlobalUnit:
      globals_.unit = item.unsigned_data;
      return true;
    case kGlobalReportSize:
      // Not bounded here; AddFields rejects a size above kMaxReportSize only when a main item uses
      // it.
      globals_.report_size = item.unsigned_data;
      return true;
    case kGlobalReportId:
      // ID 0 stands for unnumbered reports in AddFields and Finish, so it cannot be declared.
      if (item.unsigned_data == 0) return Fail("Report ID 0 is reserved");
      if (item.unsigned_data > 0xFF) return Fail("Report ID above 255");
      globals_.report_id = static_cast<std::uint8_t>(item.unsigned_data);
      // This flag lies outside Globals, so Pop leaves it set; Finish then forbids any bits counted
      // under ID 0.
      report_id_seen_ = true;
      return true;
    case kGlobalReportCount:
      globals_.report_count = item.unsigned_data;
      return true;
    case kGlobalPush:
      if (global_stack_.size() >= kMaxGlobalStack) return Fail("Push nested too deep");
      global_stack_.push_back(globals_);
      return true;
    case kGlobalPop:
      if (global_stack_.empty()) return Fail("Pop without Push");
      // Pop restores every global, Report ID and size included, but not the bit totals in
      // report_bits_.
      globals_ = global_stack_.back();
      global_stack_.pop_back();
      return true;
    default:
      return Fail("unknown global item tag " + std::to_string(item.tag));
  }
}

bool ReportDescriptorParser::LocalItem(const Item& item) {
  if (item.tag == kLocalDelimiter) {
    if (item.unsigned_data == 1) {
      if (locals_.in_delimiter) return Fail("nested Delimiter");
      locals_.in_delimiter = true;
      locals_.delimiter_usage_taken = false;
    } else if (item.unsigned_data == 0) {
      if (!locals_.in_delimiter) return Fail("Delimiter close without open");
      locals_.in_delimiter = false;
    } else {
      return Fail("bad Delimiter value");
    }
    return true;
  }
  if (item.tag != kLocalUsage && item.tag != kLocalUsageMin && item.tag != kLocalUsageMax) {
    return true;  // designators and strings: not needed for reports
  }
  // A delimited set lists alternative usages of one control; the first
  // Usage is the preferred one and stands for the set.
  if (locals_.in_delimiter) {
    // Inside a set, Usage Minimum, Usage Maximum and every Usage after the first are dropped, so
    // an alternative range never reaches minimum or maximum.
    if (item.tag != kLocalUsage || locals_.delimiter_usage_taken) return true;
    locals_.delimiter_usage_taken = true;
  }
  RangeEnd usage;
  // Data 66 00 85 00 reads as 0x00850066, which is page 0x85 and usage 0x66; such usages are never
  // re-paged.
  if (item.data_size == 4) {
    usage.page = static_cast<std::uint16_t>(item.unsigned_data >> 16);
    usage.id = static_cast<std::uint16_t>(item.unsigned_data & 0xFFFF);
    usage.extended = true;
  } else {
    // Shorter usages take the current page, which CompleteUsagePages may still replace at the main
    // item.
    usage.page = globals_.usage_page;
    usage.id = static_cast<std::uint16_t>(item.unsigned_data);
  }
  if (item.tag == kLocalUsage) {
    LocalUsage entry;
    entry.page = usage.page;
    entry.min = entry.max = usage.id;
    entry.extended = usage.extended;
    locals_.usages.push_back(entry);
    return true;
  }
  if (item.tag == kLocalUsageMin) {
    // Minimum and Maximum may come in either order; the pair becomes one range entry once both
    // halves are present.
    locals_.minimum = usage;
  } else {
    locals_.maximum = usage;
  }
  if (locals_.minimum && locals_.maximum) {
    const RangeEnd& lo = *locals_.minimum;
    const RangeEnd& hi = *locals_.maximum;
    // Two short halves may hold different pages; the range then takes the maximum's page, and
    // CompleteUsagePages may re-page it later.
    if ((lo.extended || hi.extended) && lo.page != hi.page) return Fail("usage range spans two usage pages");
    if (hi.id < lo.id) return Fail("Usage Maximum below Usage Minimum");
    LocalUsage entry;
    entry.page = lo.extended ? lo.page : hi.page;
    entry.min = lo.id;
    entry.max = hi.id;
    entry.range = true;
    entry.extended = lo.extended || hi.extended;
    locals_.usages.push_back(entry);
    locals_.minimum.reset();
    locals_.maximum.reset();
  }
  return true;
}

// A short usage takes the usage page in force when it was declared; but a
// Usage Page item may also follow the usages it applies to (in HID 1.11 the
// last declared page is joined to short usages at the main item). Like Linux, re-page the trailing short usages that do not already
// carry the last declared page.
void ReportDescriptorParser::CompleteUsagePages() {
  // With Usage 0x66 taken on page 1 and then Usage Page 0x85, the usage becomes 0x85:0x66; the
  // walk stops at the first short usage already on the current page, so earlier usages keep
  // theirs.
  for (auto it = locals_.usages.rbegin(); it != locals_.usages.rend(); ++it) {
    // Extended usages are passed over without ending the walk.
    if (it->extended) continue;
    if (it->page == globals_.usage_page) break;
    it->page = globals_.usage_page;
  }
}

bool ReportDescriptorParser::MainItem(const Item& item) {
  if (locals_.in_delimiter) return Fail("Delimiter not closed before a main item");
  // Pages are settled first, so collections and fields both see the final usage pages.
  CompleteUsagePages();
  bool ok = true;
  switch (item.tag) {
    case kMainInput:
      ok = AddFields(ReportType::kInput, item.unsigned_data);
      break;
    case kMainOutput:
      ok = AddFields(ReportType::kOutput, item.unsigned_data);
      break;
    case kMainFeature:
      ok = AddFields(ReportType::kFeature, item.unsigned_data);
      break;
    case kMainCollection:
      ok = OpenCollection(item.unsigned_data);
      break;
    case kMainEndCollection:
      // Only the index stack shrinks; the collection stays in result_ with its parent link.
      if (open_collections_.empty()) return Fail("End Collection without Collection");
      open_collections_.pop_back();
      break;
    default:
      break;  // reserved main item: ignored, as the local state still is reset
  }
  // Local state lasts only until the next main item of any kind, so usages never carry over.
  locals_ = Locals{};
  return ok;
}

bool ReportDescriptorParser::OpenCollection(std::uint32_t type) {
  if (type > 0xFF) return Fail("bad Collection type");
  if (open_collections_.size() >= kMaxCollectionDepth) return Fail("collections nested too deep");
  HidCollection collection;
  if (!locals_.usages.empty()) {
    // The first usage names the collection, a range giving its minimum; later usages are ignored.
    collection.usage_page = locals_.usages.front().page;
    collection.usage = locals_.usages.front().min;
  }
  collection.type = static_cast<std::uint8_t>(type);
  // The parent is the innermost open collection, -1 at top level, and its index is always lower
  // than the new one's.
  collection.parent = open_collections_.empty() ? -1 : open_collections_.back();
  collection.depth = static_cast<int>(open_collections_.size());
  open_collections_.push_back(static_cast<int>(result_.collections_.size()));
  result_.collections_.push_back(collection);
  return true;
}

bool ReportDescriptorParser::AddFields(ReportType type, std::uint32_t flags) {
  const Globals& g = globals_;
  // Checked where the size is used, so a large Report Size is harmless until a main item relies on
  // it.
  if (g.report_size > kMaxReportSize) {
    return Fail("Report Size " + std::to_string(g.report_size) + " above " + std::to_string(kMaxReportSize));
  }
  // At most 256 × 0xFFFFFFFF, which fits in 64 bits.
  const std::uint64_t item_bits = static_cast<std::uint64_t>(g.report_size) * g.report_count;
  // operator[] creates a zero total for a new (type, ID) pair, so a report made only of padding
  // still gets a layout.
  std::uint32_t& report_bits = report_bits_[{static_cast<int>(type), g.report_id}];
  const std::uint64_t total_bits = report_bits + item_bits;
  // 4095 data bytes give 4096 and pass; 4096 data bytes give 4097 and fail.
  if ((total_bits + 7) / 8 + 1 > kMaxReportLength) {
    return Fail(std::string(TypeName(type)) + " report " + std::to_string(g.report_id) + " longer than " +
                std::to_string(kMaxReportLength) + " bytes");
  }
  // The item's first bit within its own report; each (type, ID) counts from 0 on its own.
  const std::uint32_t base = report_bits;
  report_bits = static_cast<std::uint32_t>(total_bits);

  // No usage: padding. It occupies its bits and gives nothing to read.
  if (locals_.usages.empty() || item_bits == 0) return true;

  HidField proto;
  proto.type = type;
  proto.report_id = g.report_id;
  proto.collection = open_collections_.empty() ? -1 : open_collections_.back();
  proto.report_size = g.report_size;
  proto.logical_min = g.logical_min;
  proto.is_signed = g.logical_min < 0;
  // Signedness follows the Logical Minimum alone: with minimum 0, a byte maximum of 0xFF reads as
  // 255, not -1.
  proto.logical_max = proto.is_signed ? g.logical_max_signed : static_cast<std::int32_t>(g.logical_max_unsigned);
  proto.physical_min = g.physical_min;
  proto.physical_max =
      g.physical_min < 0 ? g.physical_max_signed : static_cast<std::int32_t>(g.physical_max_unsigned);
  proto.unit = g.unit;
  proto.unit_exponent = g.unit_exponent;
  proto.constant = (flags & kFlagConstant) != 0;
  proto.variable = (flags & kFlagVariable) != 0;
  // Unsigned bounds compare as uint32, so a maximum 0xFFFFFFFF, stored as -1, still passes against
  // minimum 0.
  const bool range_ok = proto.is_signed ? proto.logical_max >= proto.logical_min
                                        : static_cast<std::uint32_t>(proto.logical_max) >=
                                              static_cast<std::uint32_t>(proto.logical_min);
  if (!range_ok) return Fail("Logical Maximum below Logical Minimum");

  const std::vector<LocalUsage>& usages = locals_.usages;
  if (!proto.variable) {
    // An array: report_count index slots selecting among the usages.
    HidField field = proto;
    field.report_count = g.report_count;
    field.bit_offset = base;
    field.usage_page = usages.front().page;
    // A single range stays a range; a single plain usage or several entries are expanded into the
    // usages list.
    if (usages.size() == 1 && usages.front().range) {
      field.is_range = true;
      field.usage_min = usages.front().min;
      field.usage_max = usages.front().max;
    } else {
      for (const LocalUsage& u : usages) {
        const std::size_t count = static_cast<std::size_t>(u.max) - u.min + 1;
        // The budget spans the whole descriptor: one usage plus the range 0..0xFFFF makes 65537,
        // which fails against 65536.
        if (count > kMaxListedUsages - listed_usages_) return Fail("too many usages in array items");
        listed_usages_ += count;
        // The counter is 32-bit, so the loop ends after 0xFFFF instead of wrapping to 0.
        for (std::uint32_t id = u.min; id <= u.max; ++id) field.usages.push_back(static_cast<std::uint16_t>(id));
      }
      field.usage = field.usages.front();
    }
    result_.fields_.push_back(std::move(field));
    return true;
  }

  // Variables: each usage takes one slot and each range as many slots as it
  // has usages, in order; the last one also takes every slot left over.
  std::uint32_t slot = 0;
  // Count 7 with Usage 0x01, range 0x10..0x12 and Usage 0x20 gives 1, 3 and the remaining 3 slots;
  // once the slots run out, later usages get nothing.
  for (std::size_t i = 0; i < usages.size() && slot < g.report_count; ++i) {
    const LocalUsage& u = usages[i];
    const std::uint32_t left = g.report_count - slot;
    const std::uint32_t wanted = static_cast<std::uint32_t>(u.max) - u.min + 1;
    const bool last = i + 1 == usages.size();
    // Only the last usage may take more slots than it has usages; earlier ones are capped by what
    // is left.
    const std::uint32_t slots = last ? left : std::min(wanted, left);
    HidField field = proto;
    field.usage_page = u.page;
    field.report_count = slots;
    field.bit_offset = base + slot * g.report_size;
    if (u.range) {
      field.is_range = true;
      field.usage_min = u.min;
      // A range is trimmed to its slots, so 0x10..0x1F in 4 slots ends at 0x13; a last range with
      // extra slots keeps its own maximum.
      field.usage_max = static_cast<std::uint16_t>(u.min + std::min(wanted, slots) - 1);
    } else {
      field.usage = u.min;
    }
    result_.fields_.push_back(std::move(field));
    slot += slots;
  }
  return true;
}

bool ReportDescriptorParser::Finish() {
  // Reported at offset size_, since the missing End Collection would lie past the last byte.
  if (!open_collections_.empty()) return Fail("Collection not closed at the end of the descriptor");
  result_.uses_report_ids_ = report_id_seen_;
  // The map orders its keys by type and then ID, so reports_ follows that order and ReportIds
  // returns IDs in ascending order.
  for (const auto& [key, bits] : report_bits_) {
    // Once IDs are in use, any bits under ID 0, padding included, mean that data came before the
    // first Report ID.
    if (report_id_seen_ && key.second == 0) {
      return Fail(std::string(TypeName(static_cast<ReportType>(key.first))) +
                  " data declared before the first Report ID");
    }
    ReportDescriptor::ReportLayout layout;
    layout.type = static_cast<ReportType>(key.first);
    layout.report_id = key.second;
    layout.bits = bits;
    result_.reports_.push_back(layout);
  }
  return true;
}

}  // namespace veltrix::hid

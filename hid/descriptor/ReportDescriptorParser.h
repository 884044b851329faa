#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hid/descriptor/ReportDescriptor.h"

namespace veltrix::hid {

// Walks the items of one report descriptor (USB HID 1.11, 6.2.2) and builds
// a ReportDescriptor from them. Used once per descriptor by
// ReportDescriptor::Parse; an object belongs to the thread that made it.
//
// Every loop advances by at least one descriptor byte and nothing is
// expanded beyond fixed limits, so any input ends in bounded time and space.
class ReportDescriptorParser {
 public:
  // Most nested collections, and most Push items outstanding.
  static constexpr std::size_t kMaxCollectionDepth = 32;
  static constexpr std::size_t kMaxGlobalStack = 16;
  // The largest report buffer (ID byte included) we accept.
  static constexpr std::uint32_t kMaxReportLength = 4096;
  // Widest slot of a main item.
  static constexpr std::uint32_t kMaxReportSize = 256;
  // Usages that array items given as lists may name, over the whole
  // descriptor (a usage range in such a list counts each of its usages).
  static constexpr std::size_t kMaxListedUsages = 65536;

  ReportDescriptorParser(const std::uint8_t* data, std::size_t size);

  // The descriptor, or none with the reason in `error` (when not null).
  std::optional<ReportDescriptor> Run(std::string* error);

 private:
  // The global item state; Push and Pop copy it whole.
  struct Globals {
    std::uint16_t usage_page = 0;
    // Minimums are read signed; maximums are kept both ways until a main
    // item decides by the sign of the minimum.
    std::int32_t logical_min = 0;
    std::uint32_t logical_max_unsigned = 0;
    std::int32_t logical_max_signed = 0;
    std::int32_t physical_min = 0;
    std::uint32_t physical_max_unsigned = 0;
    std::int32_t physical_max_signed = 0;
    std::uint32_t unit = 0;
    std::int32_t unit_exponent = 0;
    std::uint32_t report_size = 0;
    std::uint32_t report_count = 0;
    std::uint8_t report_id = 0;
  };

  // One Usage, or one Usage Minimum/Maximum pair, of the local state.
  struct LocalUsage {
    std::uint16_t page = 0;
    std::uint16_t min = 0;  // the usage itself when !range
    std::uint16_t max = 0;
    bool range = false;
    bool extended = false;  // 32-bit item: the page came with it
  };

  // One half of a usage range waiting for its other half.
  struct RangeEnd {
    std::uint16_t page = 0;
    std::uint16_t id = 0;
    bool extended = false;
  };

  struct Locals {
    std::vector<LocalUsage> usages;
    std::optional<RangeEnd> minimum;
    std::optional<RangeEnd> maximum;
    bool in_delimiter = false;
    bool delimiter_usage_taken = false;  // the set's first Usage is kept
  };

  struct Item {
    std::uint8_t type = 0;  // 0 main, 1 global, 2 local
    std::uint8_t tag = 0;
    std::size_t data_size = 0;
    std::uint32_t unsigned_data = 0;
    std::int32_t signed_data = 0;
  };

  bool Fail(const std::string& message);
  bool GlobalItem(const Item& item);
  bool LocalItem(const Item& item);
  bool MainItem(const Item& item);
  bool AddFields(ReportType type, std::uint32_t flags);
  bool OpenCollection(std::uint32_t type);
  void CompleteUsagePages();
  bool Finish();

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t offset_ = 0;  // of the item being handled, for messages
  std::string error_;

  Globals globals_;
  std::vector<Globals> global_stack_;
  Locals locals_;
  std::vector<int> open_collections_;
  bool report_id_seen_ = false;
  std::size_t listed_usages_ = 0;
  std::map<std::pair<int, std::uint8_t>, std::uint32_t> report_bits_;
  ReportDescriptor result_;
};

}  // namespace veltrix::hid

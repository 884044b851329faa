#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "hid/descriptor/ReportDescriptor.h"
#include "upssim/UsageKey.h"
#include "upssim/UsageSource.h"

namespace veltrix::upssim {

// Fills reports of any descriptor from a UsageSource and hands the values of
// reports written by a host back to it, by walking the descriptor's fields:
// every slot whose (report type, usage, collection path) the source knows is
// converted to or from its raw logical value. Slots the source does not know
// stay 0. Constant fields carry fixed facts and are filled like any other
// (hosts cannot change them). Immutable after construction; any
// thread, given a source used on one thread.
class ReportPacker {
 public:
  // `volts_in_tenths`: voltage fields carry tenths of a volt whatever unit
  // exponent they declare, as some firmware does.
  explicit ReportPacker(hid::ReportDescriptor descriptor, bool volts_in_tenths = false);

  const hid::ReportDescriptor& descriptor() const { return descriptor_; }
  // The whole report, ID byte first; empty when the descriptor has none.
  std::vector<std::uint8_t> Build(hid::ReportType type, std::uint8_t report_id, const UsageSource& source) const;
  // Passes every value of a report (ID byte first) to the source, in
  // descriptor order. The report must be at least as long as the
  // descriptor's report; false otherwise or for an unknown report.
  bool Apply(hid::ReportType type, const std::uint8_t* report, std::size_t length, UsageSource& source) const;
  // Whether some slot of the descriptor carries this key.
  bool Binds(const UsageKey& key) const;

 private:
  struct Slot {
    std::size_t field;   // index into descriptor_.fields()
    std::size_t index;   // slot of the field
    UsageKey key;
  };
  // For array fields: one entry per selectable usage.
  struct Choice {
    std::size_t field;
    std::int32_t selector;  // the raw value that selects it
    UsageKey key;
  };

  // A slot's value to its raw contents and back.
  std::int32_t Encode(const Slot& slot, const hid::HidField& field, std::int64_t value) const;
  std::int64_t Decode(const Slot& slot, const hid::HidField& field, std::int32_t raw) const;

  hid::ReportDescriptor descriptor_;
  bool volts_in_tenths_ = false;
  std::vector<Slot> slots_;
  std::vector<Choice> choices_;
};

}  // namespace veltrix::upssim

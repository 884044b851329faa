#pragma once

#include <cstdint>

#include "hid/operator/Property.h"
#include "hid/descriptor/ReportType.h"
#include "utility/ValueRange.h"

namespace veltrix::hid {

class Capability;
class CollectionNode;
class Report;

// One usage of one capability, read and written in physical units:
// voltages in millivolts (units 0x00F0D121), currents in milliamperes
// (0x00100001), frequencies in millihertz (0x0000F001), powers in watts
// (0x0000D121); unit-less values (percentages, seconds, states) unchanged.
//
// Threads: the operator's worker thread stores parsed contents; the user
// reads them after a Refresh and sets new contents on its own thread before a
// Commit. Contents are atomic, so a read racing a parse sees the old or the
// new value, never a torn one.
class UsageValue {
 public:
  virtual ~UsageValue() = default;

  virtual ReportType GetReportType() const = 0;
  virtual std::uint16_t GetUsagePage() const = 0;
  virtual std::uint16_t GetUsage() const = 0;
  // Null for a value that is not itself part of a report (a proxy).
  virtual const Capability* GetCapability() const = 0;
  virtual const Property& GetProperty() const = 0;

  virtual std::int32_t GetPhysicalValue() const = 0;
  // For values whose logical range reaches above the signed 32-bit range.
  virtual std::uint32_t GetPhysicalValueUnsigned() const = 0;
  // Stores the value (clamped into the logical range) and marks it for
  // writing; the next Commit sends it.
  virtual void SetPhysicalValue(std::int32_t value) = 0;
  virtual void SetPhysicalValueUnsigned(std::uint32_t value) = 0;
  virtual bool GetButton() const = 0;
  virtual void SetButton(bool on) = 0;
  // The range the value may take, in the units GetPhysicalValue answers.
  virtual utility::ValueRange GetPhysicalRange() const = 0;

  // Marks the value (and its report and operator) for the next refresh:
  // reading as a feature or input value, or writing.
  virtual void MarkForReading() = 0;
  virtual void MarkForWriting() = 0;
  // Whether the device has ever delivered this value. One that never was is
  // unknown: its contents are a placeholder, not a reading. Values that do
  // not come from a report of their own (proxies, fakes) count as read.
  virtual bool HasBeenRead() const { return true; }
};

}  // namespace veltrix::hid

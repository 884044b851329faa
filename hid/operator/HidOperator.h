#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hid/raw/HidAttributes.h"
#include "hid/operator/InputNotice.h"
#include "hid/descriptor/ReportType.h"
#include "hid/operator/UsageValue.h"

namespace veltrix::device {
class Device;
}

namespace veltrix::hid {

// One opened HID interface as a set of individually addressable usage
// values, kept current by a worker thread: it takes input reports as they
// arrive, re-reads watched values every second and performs batched reads
// and writes of whole reports when asked.
//
// Use: construct on an opened device; Open; bind values with FindUsageValue;
// Refresh to load them; read values; set values and Commit; destroy.
//
// Threads: one user thread calls everything except IsRemoved and
// OnDeviceRemoved, which any thread may call. Refresh and Commit block until
// the worker has done the work. The change hook runs on the worker thread.
class HidOperator {
 public:
  // (usage page, usage) pairs from the top-level collection down.
  using CollectionPath = std::vector<std::pair<std::uint16_t, std::uint16_t>>;

  // An identity to match at Open; -1 matches anything.
  struct IdentityFilter {
    std::int32_t vendor_id = -1;
    std::int32_t product_id = -1;
    std::int32_t version = -1;
  };

  // The operator for an opened device::HidDevice (the device must stay open
  // while the operator lives). Caller owns the result.
  static std::unique_ptr<HidOperator> Create(std::shared_ptr<device::Device> device);

  virtual ~HidOperator() = default;

  // The value of `type` with this usage in the collection that `path` names
  // (the first collection, in descriptor order, whose ancestry matches the
  // path); null when there is none. The operator owns the value.
  virtual UsageValue* FindUsageValue(ReportType type, std::uint16_t usage_page, std::uint16_t usage,
                                     const CollectionPath& path) = 0;
  // The device string whose index is the value's current value; empty when
  // the device has none or cannot deliver it.
  virtual std::string GetIndexedString(const UsageValue& value) = 0;
  // Performs every pending write and read now and waits for them. False when
  // the device has been removed.
  virtual bool Refresh() = 0;
  virtual bool Commit() = 0;
  // Adds a value to the set that is re-read every second; false when it is
  // already there.
  virtual bool Watch(UsageValue* value) = 0;
  // Adds a value whose changes the device also sends by itself in an input
  // report. While input reports arrive it is not read at all; once the
  // device has sent nothing for a few seconds, all such values are read
  // again (a heartbeat, which also tells a hung device from a quiet one, and
  // keeps values fresh that otherwise come only with input reports).
  // Without arriving input reports they are re-read every second like
  // watched values. False when it is already there.
  virtual bool WatchWhileSilent(UsageValue* value) = 0;
  // Ends either kind of watch.
  virtual bool Unwatch(UsageValue* value) = 0;
  // A top-level collection of the interface has this usage page and usage.
  virtual bool IsTopLevel(std::uint16_t usage_page, std::uint16_t usage) = 0;
  // Reads the identity and the report descriptor, builds the values, starts
  // the worker and loads every value once. False when the identity does not
  // match, the descriptor cannot be read or parsed, or the worker does not
  // start.
  virtual bool Open(const IdentityFilter& filter) = 0;
  // Input reports arrive by themselves.
  virtual bool CanReadInputReports() = 0;
  // Input reports can be requested on demand.
  virtual bool CanGetInputReports() = 0;
  // As read at Open.
  virtual HidAttributes GetIdentity() = 0;
  virtual bool ReadIdentity(HidAttributes& identity) = 0;
  // Whether the device's removal has been signalled. With `throw_if_removed`
  // a removed device raises DeviceRemovedError instead.
  virtual bool IsRemoved(bool throw_if_removed) = 0;
  // Sets the removed state: the device manager's removal notice calls it.
  // Thread-safe.
  virtual void OnDeviceRemoved() = 0;
  // A device that gives no answer at all for `milliseconds` counts as
  // removed (see the implementation); 0 ends the limit. Any thread.
  virtual void SetSilenceLimit(int milliseconds) = 0;
  // Milliseconds until the silence limit runs out if the device answers
  // nothing meanwhile; 0 once it has run out or the device is removed; -1
  // without a limit. Any thread.
  virtual int MillisecondsToSilenceLimit() { return -1; }
  // Installs the hook that receives every value a parsed report updated (see
  // InputNotice); null removes it. Call before Open or while the device is
  // quiet; the hook must outlive the operator's worker.
  virtual void SetChangeHook(InputNotice* hook) = 0;
};

}  // namespace veltrix::hid

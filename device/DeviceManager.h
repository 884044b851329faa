#pragma once

#include <memory>

#include "device/Device.h"
#include "device/DeviceChange.h"
#include "device/DeviceListView.h"
#include "device/DeviceNotice.h"

namespace veltrix::device {

// Knows the devices through which a UPS may be reached, keeps that list
// current while devices come and go, and tells subscribers about it.
//
// Threads: every operation is thread-safe. Start is called once, by the
// service's thread at start-up; OnDeviceChange and Rescan normally come from
// the manager's own hotplug thread.
class DeviceManager {
 public:
  virtual ~DeviceManager() = default;

  // Stores a clone of `notice` and answers its subscription id; ids are never
  // reused within the process. A subscriber that comes after Start at once
  // receives kEnumerationComplete, on the calling thread.
  virtual int Subscribe(const DeviceNotice& notice) = 0;
  // False when the id is not subscribed.
  virtual bool Unsubscribe(int id) = 0;

  // Reads the preferred device, lists the devices present, tells subscribers
  // that the list is complete and starts watching for changes. False when a
  // listing failed or the watch could not start.
  virtual bool Start() = 0;
  // Ends the watch; the list stays as it is. Idempotent.
  virtual void Stop() = 0;
  // One arrival or removal.
  virtual void OnDeviceChange(const DeviceChange& change) = 0;
  // Compares the list with the devices present now: adds what came, removes
  // what went, and lets go of removed devices nobody uses any more.
  virtual void Rescan() = 0;

  // The devices to examine: every device, the selected one first while it
  // is in the list. Holds the list lock until destroyed.
  virtual DeviceListView GetExaminationDevices() = 0;
  // Makes `device` the only selected one and remembers it as the preferred
  // device (in connectdevice.xml, unless its kind is kNone).
  virtual void SelectDevice(const std::shared_ptr<Device>& device) = 0;
  // Empties the selection and forgets the preferred device.
  virtual void ClearSelection() = 0;
  // Drops `device` from the list when it is gone and no longer in use.
  virtual void ReleaseDevice(const std::shared_ptr<Device>& device) = 0;
  // Whether the examination probes the serial port `device` now; a port
  // that did not answer as a UPS waits longer each time. Always true here.
  virtual bool IsProbeDue(const Device& device) {
    (void)device;
    return true;
  }
  // The outcome of probing the serial port `device`. Nothing here.
  virtual void NoteProbeResult(const Device& device, bool answered) {
    (void)device;
    (void)answered;
  }
};

}  // namespace veltrix::device

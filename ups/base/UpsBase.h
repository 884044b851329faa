#pragma once

#include <memory>

#include "device/ConnectionInfo.h"
#include "device/Device.h"
#include "ups/base/Ups.h"

namespace veltrix::ups::base {

// Base of every real UPS. Keeps the device it was made for alive; it never
// opens the device itself, DoExamine does.
//
// Lifecycle: the probe's factory constructs the object, then Examine is
// called once. On success the object becomes the service's Ups; on failure it
// is destroyed without further calls.
//
// Threads: as Ups. Examine runs on the examination thread, every later call
// on the service's event-queue thread, never two at a time.
class UpsBase : public Ups {
 public:
  explicit UpsBase(std::shared_ptr<device::Device> device);
  ~UpsBase() override;

  // A UPS that cannot tell about changes of its settings never reports one.
  bool IsConfigChanged(int kind) override;
  void ClearConfigChanged(int kind) override;

  // The single entry of the connection examination: answers DoExamine. `info`
  // is what the successful probe learned; a kind that takes its identity from
  // it overrides this, reads it, and then calls this base version.
  virtual bool Examine(const device::ConnectionInfo& info);

  // The device this UPS was made for (the service matches removals with it).
  const std::shared_ptr<device::Device>& GetDevice() const { return device_; }

 protected:
  // Identifies the device as this kind of UPS, opens the channel, reads
  // everything static (identity, ratings, ranges, choice lists) and keeps the
  // channel open. True: ready for use. False: the device is not of this kind.
  virtual bool DoExamine() = 0;

 private:
  const std::shared_ptr<device::Device> device_;
  // Set by a successful Examine: the examination's open of the device passes
  // to this object, which closes it when it goes.
  bool examined_ = false;
};

}  // namespace veltrix::ups::base

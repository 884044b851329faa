#include "ups/base/UpsBase.h"

#include <utility>

namespace veltrix::ups::base {

UpsBase::UpsBase(std::shared_ptr<device::Device> device) : device_(std::move(device)) {}

UpsBase::~UpsBase() {
  // An examined UPS holds the open that the examination made on its device.
  if (examined_ && device_) device_->Close();
}

bool UpsBase::IsConfigChanged(int /*kind*/) { return false; }

void UpsBase::ClearConfigChanged(int /*kind*/) {}

bool UpsBase::Examine(const device::ConnectionInfo& /*info*/) {
  examined_ = DoExamine();
  return examined_;
}

}  // namespace veltrix::ups::base

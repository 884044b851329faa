/*
 * Base behaviour for UPS objects: keeps the device, never reports a configuration change, and
 * examines by calling DoExamine, ignoring the connection info.
 */
#include "ups/concise/UpsBase.h"

#include <utility>

namespace veltrix::ups::concise {

UpsBase::UpsBase(std::shared_ptr<device::Device> device) : device_(std::move(device)) {}

UpsBase::~UpsBase() = default;

bool UpsBase::IsConfigChanged(int /*kind*/) { return false; }

void UpsBase::ClearConfigChanged(int /*kind*/) {}

bool UpsBase::Examine(const device::ConnectionInfo& /*info*/) { return DoExamine(); }

}  // namespace veltrix::ups::concise

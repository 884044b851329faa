/*
 * Builds the list of connection probes. Each entry pairs a detection function with a factory that
 * wraps the accepted device in the matching UPS class. The index counts up from 0 in push order,
 * so each probe's index equals its position in the vector. The family groups the four serial
 * probes, then the maker's HID probe, then the generic HID probe, each under its own family
 * constant.
 */
#include "search/StandardProbes.h"

#include <utility>

#include "search/HidPowerDeviceProbe.h"
#include "ups/hidups/GenericUpsProbe.h"
#include "ups/hidups/UpsImp.h"
#include "ups/serialups/V0Probe.h"
#include "ups/serialups/V0Ups.h"
#include "ups/serialups/V1Probe.h"
#include "ups/serialups/V1Ups.h"
#include "ups/serialups/V2eProbe.h"
#include "ups/serialups/V2eUps.h"
#include "ups/serialups/V3Probe.h"
#include "ups/serialups/V3Ups.h"

namespace veltrix::search {

// static
std::vector<ConnectionProbe> StandardProbes::Make() {
  std::vector<ConnectionProbe> probes;
  ConnectionProbe v3;  // protocol 3
  v3.index = 0;
  v3.family = device::Device::kSerialProtocolProbes;
  v3.probe = &ups::base::serialups::V3Probe::Probe;
  // The factory takes the shared_ptr by value and moves it into the UPS, so the UPS shares
  // ownership of the device with any other holder.
  v3.factory = [](std::shared_ptr<device::Device> device) -> std::unique_ptr<ups::base::UpsBase> {
    return std::make_unique<ups::base::serialups::V3Ups>(std::move(device));
  };
  probes.push_back(std::move(v3));
  ConnectionProbe v2e;  // protocol 2e
  v2e.index = 1;
  v2e.family = device::Device::kSerialProtocolProbes;
  v2e.probe = &ups::base::serialups::V2eProbe::Probe;
  v2e.factory = [](std::shared_ptr<device::Device> device) -> std::unique_ptr<ups::base::UpsBase> {
    return std::make_unique<ups::base::serialups::V2eUps>(std::move(device));
  };
  probes.push_back(std::move(v2e));
  ConnectionProbe v1;  // protocol 1
  v1.index = 2;
  v1.family = device::Device::kSerialProtocolProbes;
  v1.probe = &ups::base::serialups::V1Probe::Probe;
  v1.factory = [](std::shared_ptr<device::Device> device) -> std::unique_ptr<ups::base::UpsBase> {
    return std::make_unique<ups::base::serialups::V1Ups>(std::move(device));
  };
  probes.push_back(std::move(v1));
  ConnectionProbe v0;  // contact closure
  v0.index = 3;
  v0.family = device::Device::kSerialProtocolProbes;
  v0.probe = &ups::base::serialups::V0Probe::Probe;
  v0.factory = [](std::shared_ptr<device::Device> device) -> std::unique_ptr<ups::base::UpsBase> {
    return std::make_unique<ups::base::serialups::V0Ups>(std::move(device));
  };
  probes.push_back(std::move(v0));

  // The maker's own HID probe sits after the serial ones and before the generic one, so a maker's
  // HID UPS is claimed here first.
  ConnectionProbe hid;
  hid.index = 4;
  hid.family = device::Device::kHidPowerDeviceProbe;
  // HidPowerDeviceProbe::Probe also fills vendor, product and version in the description whenever
  // the attributes can be read, even when it answers no.
  hid.probe = &HidPowerDeviceProbe::Probe;
  hid.factory = [](std::shared_ptr<device::Device> device) -> std::unique_ptr<ups::base::UpsBase> {
    return std::make_unique<ups::base::hidups::UpsImp>(std::move(device));
  };
  probes.push_back(std::move(hid));

  // After the maker's probes: any other maker's HID Power Device UPS.
  ConnectionProbe generic;
  generic.index = 5;
  generic.family = device::Device::kGenericHidProbe;
  generic.probe = &ups::base::hidups::GenericUpsProbe::Probe;
  // Unlike the other entries, the factory is GenericUpsProbe's own Make function rather than a
  // lambda.
  generic.factory = &ups::base::hidups::GenericUpsProbe::Make;
  probes.push_back(std::move(generic));
  return probes;
}

}  // namespace veltrix::search

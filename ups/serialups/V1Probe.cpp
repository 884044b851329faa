/*
 * Detects a v1 UPS on a device. It prepares the line with V1Ups::PrepareLine, then makes up to
 * three rounds of a sync followed by an identity exchange, and the first identity that parses
 * fills the connection info.
 */
#include "ups/serialups/V1Probe.h"

#include <chrono>
#include <thread>

#include "rs232/CreateComm.h"
#include "ups/protocol/v1/Frames.h"
#include "ups/protocol/v1/Link.h"
#include "ups/serialups/V1Ups.h"

namespace veltrix::ups::base::serialups {
namespace v1 = protocol::v1;

bool V1Probe::Probe(const std::shared_ptr<device::Device>& device, device::ConnectionInfo& info) {
  std::unique_ptr<rs232::Comm> comm = rs232::CreateComm(device);
  if (!comm) return false;
  // After the comm exists, every failure drops DTR before returning false.
  const auto fail = [&] {
    comm->SetLines(rs232::Comm::kDtr, false);
    return false;
  };
  if (!V1Ups::PrepareLine(*comm)) return fail();
  for (int attempt = 0; attempt < 3; ++attempt) {
    // A failed sync ends the probe at once. A failed or unparsable identity reply only moves on to
    // the next of the three attempts.
    if (!v1::Link::Sync(*comm)) return fail();
    std::string frame;
    if (!v1::Link::Transact(*comm, v1::Frames::IdentityCommand(), v1::Frames::kIdentityLength, frame)) continue;
    const auto identity = v1::Frames::ParseIdentity(frame);
    if (!identity) continue;
    info.character_gap = comm->GetCharGap();
    info.model_name = identity->model;
    info.packed_firmware = identity->packed_firmware;
    info.port_name = device->GetName();
    // ORs in the four filled fields' bits and keeps any bits the caller had already set.
    info.valid |= device::ConnectionInfo::kCharacterGap | device::ConnectionInfo::kModelName |
                  device::ConnectionInfo::kPackedFirmware | device::ConnectionInfo::kPortName;
    comm->SetLines(rs232::Comm::kDtr, false);
    return true;
  }
  return fail();
}

}  // namespace veltrix::ups::base::serialups

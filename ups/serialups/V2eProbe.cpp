/*
 * Checks whether a device carries a v2e UPS and fills a ConnectionInfo from its identity reply. It
 * opens a channel of its own, prepares the line with the same V2eUps::PrepareLine the driver uses,
 * syncs and asks for the identity. Any failure drops DTR and returns false before info is touched.
 */
#include "ups/serialups/V2eProbe.h"

#include "rs232/CreateComm.h"
#include "ups/protocol/Request.h"
#include "ups/protocol/v2e/Request.h"
#include "ups/serialups/V2eUps.h"

namespace veltrix::ups::base::serialups {

bool V2eProbe::Probe(const std::shared_ptr<device::Device>& device, device::ConnectionInfo& info) {
  std::shared_ptr<rs232::Comm> comm(rs232::CreateComm(device).release());
  if (!comm) return false;
  if (!V2eUps::PrepareLine(*comm)) {
    comm->SetLines(rs232::Comm::kDtr, false);
    return false;
  }
  protocol::Request base(comm);
  protocol::v2e::Request request(base);
  protocol::v2e::IdentityResponser identity;
  if (!request.Sync() || !request.Transact(protocol::v2e::Requester::Identity(), identity)) {
    comm->SetLines(rs232::Comm::kDtr, false);
    return false;
  }
  info.model_name = identity.GetModelName();
  info.packed_firmware = identity.GetPackedVersion();
  info.serial_number = identity.GetSerialNumber();
  info.character_gap = comm->GetCharGap();
  info.port_name = device->GetName();
  // The bits are OR-ed in, so validity bits that info already carries stay set.
  info.valid |= device::ConnectionInfo::kModelName | device::ConnectionInfo::kPackedFirmware |
                device::ConnectionInfo::kSerialNumber | device::ConnectionInfo::kCharacterGap |
                device::ConnectionInfo::kPortName;
  // DTR is dropped on success too, so the line is left as it was found for whoever opens it next.
  comm->SetLines(rs232::Comm::kDtr, false);
  return true;
}

}  // namespace veltrix::ups::base::serialups

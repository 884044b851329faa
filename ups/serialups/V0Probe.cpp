/*
 * Checks a port for a contact-closure UPS on a channel of its own. It turns RTS and TxD off, then
 * requires the dry-contact check to pass and the connection probe to find contacts. Only then does
 * it fill in the port name and mark it valid.
 */
#include "ups/serialups/V0Probe.h"

#include "rs232/CreateComm.h"
#include "ups/protocol/v0/LineRequest.h"

namespace veltrix::ups::base::serialups {

bool V0Probe::Probe(const std::shared_ptr<device::Device>& device, device::ConnectionInfo& info) {
  std::unique_ptr<rs232::Comm> comm = rs232::CreateComm(device);
  if (!comm) return false;
  // A break left on TxD would supply the contacts: off first.
  if (!comm->SetLines(rs232::Comm::kRts | rs232::Comm::kTxd, false)) return false;
  protocol::v0::LineRequest lines(*comm);
  bool dry = false, pin3 = false, found = false;
  // A failed line read and a failed check both reject the port.
  if (!lines.VerifyDryContact(dry) || !dry) return false;
  if (!lines.ProbeConnection(pin3, found) || !found) return false;
  info.port_name = device->GetName();
  info.valid |= device::ConnectionInfo::kPortName;
  return true;
}

}  // namespace veltrix::ups::base::serialups

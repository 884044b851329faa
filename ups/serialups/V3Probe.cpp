/*
 * Probes a device for a v3 UPS without building a V3Ups: it prepares the line with
 * V3Ups::PrepareLine, identifies with one check function or the other, and records how to talk to
 * the UPS before reading optional text fields. A UPS that identifies counts as found even if none
 * of its text fields can be read.
 */
#include "ups/serialups/V3Probe.h"

#include "rs232/CreateComm.h"
#include "ups/protocol/v3/SupportListResponser.h"
#include "ups/protocol/v3/TextResponser.h"
#include "ups/protocol/v3/Transport.h"
#include "ups/serialups/V3Ups.h"

namespace veltrix::ups::base::serialups {
namespace v3 = protocol::v3;
namespace {

// Sends the one-byte command up to attempts times, reusing the same responser, and stops at the
// first transaction that succeeds.
bool Ask(v3::Transport& transport, int command, v3::Responser& responser, int attempts) {
  const std::string request(1, static_cast<char>(command));
  for (int i = 0; i < attempts; ++i)
    if (transport.Transact(request, responser)) return true;
  return false;
}

}  // namespace

bool V3Probe::Probe(const std::shared_ptr<device::Device>& device, device::ConnectionInfo& info) {
  std::unique_ptr<rs232::Comm> comm = rs232::CreateComm(device);
  if (!comm || !V3Ups::PrepareLine(*comm)) return false;
  v3::Transport transport(*comm, v3::CheckFunction::kCrc8);
  v3::TextResponser identify(v3::TextResponser::Kind::kIdentify);
  // The check function is kept only if identification succeeds with it.
  if (!Ask(transport, 8, identify, 2)) {
    transport.SetCheck(v3::CheckFunction::kXor);
    if (!Ask(transport, 8, identify, 2)) return false;
  }
  info.check_function = transport.GetCheck();
  info.channel_user_value = comm->GetUserValue();
  info.port_name = device->GetName();
  info.valid |= device::ConnectionInfo::kCheckFunction | device::ConnectionInfo::kChannelUserValue |
                device::ConnectionInfo::kPortName;

  v3::SupportListResponser support;
  support.SetQuery(0);
  // Without the support map the UPS is still recognised; only the model name, firmware and serial
  // number stay unset.
  if (!Ask(transport, 0, support, 4)) return true;
  struct Field {
    int command;
    // A pointer to the ConnectionInfo member each command fills, so one loop handles all three
    // fields.
    std::string device::ConnectionInfo::*text;
    std::uint32_t bit;
  };
  const Field fields[] = {{29, &device::ConnectionInfo::model_name, device::ConnectionInfo::kModelName},
                          {30, &device::ConnectionInfo::firmware_text, device::ConnectionInfo::kFirmwareText},
                          {31, &device::ConnectionInfo::serial_number, device::ConnectionInfo::kSerialNumber}};
  for (const Field& field : fields) {
    if (!support.Supports(field.command)) continue;
    v3::TextResponser text(v3::TextResponser::Kind::kString);
    // A text the UPS lists but fails to answer once is skipped, leaving its valid bit clear.
    if (!Ask(transport, field.command, text, 1)) continue;
    info.*field.text = text.GetText();
    info.valid |= field.bit;
  }
  return true;
}

}  // namespace veltrix::ups::base::serialups

/*
 * Carries a serial line over HID reports. Open must find every bridge field before it starts the
 * report reader, and OnInputReport feeds received bytes into the receive buffer. Baud rate and
 * input lines come from feature reports; DTR and RTS come from the last successful SetLines.
 */
#include "rs232/H2cCommImp.h"

#include "system/posix/Syscall.h"

namespace veltrix::rs232 {
namespace {

constexpr int kRates[] = {1200, 2400, 4800, 9600, 14400};

}  // namespace

H2cCommImp::H2cCommImp(std::shared_ptr<device::Device> device) : H2cCommImpBase(std::move(device)) {}

H2cCommImp::~H2cCommImp() { StopReader(); }

bool H2cCommImp::Open() {
  SetReadTimeout(kReadTimeoutMs);
  if (!OpenTunnel()) return false;
  const Path bridge{{kVendorPage, kBridgeCollection}};
  using hid::ReportType;
  baud_ = Find(ReportType::kFeature, 0x02, bridge);
  dtr_field_ = Find(ReportType::kFeature, 0x08, bridge);
  rts_field_ = Find(ReportType::kFeature, 0x09, bridge);
  cts_ = Find(ReportType::kFeature, 0x0A, bridge);
  dsr_ = Find(ReportType::kFeature, 0x0B, bridge);
  ri_ = Find(ReportType::kFeature, 0x0C, bridge);
  dcd_ = Find(ReportType::kFeature, 0x0D, bridge);
  in_count_ = Find(ReportType::kInput, 0x16, bridge);
  in_data_ = Find(ReportType::kInput, 0x18, bridge);
  out_count_ = Find(ReportType::kOutput, 0x15, bridge);
  out_data_ = Find(ReportType::kOutput, 0x17, bridge);
  // Any missing field fails Open without starting the reader, so later methods dereference every
  // field without checks.
  for (const hid::HidField* f :
       {baud_, dtr_field_, rts_field_, cts_, dsr_, ri_, dcd_, in_count_, in_data_, out_count_, out_data_})
    if (f == nullptr) return false;
  return StartReader();
}

void H2cCommImp::OnInputReport(const std::uint8_t* report, std::size_t length) {
  Receive(*in_count_, *in_data_, report, length, kReceiveBuffer);
}

int H2cCommImp::Write(const char* bytes, int length) {
  if (length <= 0 || bytes == nullptr) return 0;
  ClearReceived();
  for (int i = 0; i < length; ++i) {
    if (i > 0 && GetCharGap() > 0) system::posix::sys::SleepFor(GetCharGap() * 1000LL);
    // Each byte goes in its own output report; a failed send returns -1 with the earlier bytes
    // already sent.
    if (!SendData(*out_count_, *out_data_, bytes + i, 1)) return -1;
  }
  return length;
}

int H2cCommImp::GetBaudRate() {
  const auto code = ReadFeature(*baud_);
  if (!code) return 0;
  // The code indexes kRates, so 3 gives 9600; a code outside 0..4 is returned as is, and a failed
  // read gives 0.
  return *code >= 0 && *code <= 4 ? kRates[*code] : *code;
}

bool H2cCommImp::SetBaudRate(int rate) {
  for (int code = 0; code <= 4; ++code)
    if (kRates[code] == rate) return WriteFeature(*baud_, code);
  return false;
}

bool H2cCommImp::GetLines(int& lines) {
  const auto dcd = ReadFeature(*dcd_), dsr = ReadFeature(*dsr_), cts = ReadFeature(*cts_), ri = ReadFeature(*ri_);
  if (!dcd || !dsr || !cts || !ri) return false;
  int bits = 0;
  if (*dcd) bits |= kDcd;
  if (*dsr) bits |= kDsr;
  if (*cts) bits |= kCts;
  if (*ri) bits |= kRi;
  // DTR and RTS are not read back; they report the last state SetLines wrote successfully.
  if (dtr_) bits |= kDtr;
  if (rts_) bits |= kRts;
  lines = bits;
  return true;
}

bool H2cCommImp::SetLines(int mask, bool on) {
  if (mask & kNotDrivable) return false;
  if (mask & kDtr) {
    // If DTR is written but RTS then fails, false is returned with DTR already changed.
    if (!WriteFeature(*dtr_field_, on ? 1 : 0)) return false;
    dtr_ = on;
  }
  if (mask & kRts) {
    if (!WriteFeature(*rts_field_, on ? 1 : 0)) return false;
    rts_ = on;
  }
  return true;  // TxD: accepted, no break on this bridge
}

}  // namespace veltrix::rs232

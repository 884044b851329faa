/*
 * Runs the flow-controlled bridge. Open finds the data, flag and module fields under fixed
 * collection paths, starts the reader, clears any overflow flags left set, and enables the module.
 * The reader thread's OnInputReport keeps ready_, full_, not_full_ and overflow_ current and
 * passes data reports to Receive. Write checks that state before each output report: it re-enables
 * the module if ready_ is clear, waits while output is full, and stops on overflow.
 */
#include "rs232/H2cCommImpEx.h"

#include <algorithm>

#include "system/System.h"
#include "system/posix/Syscall.h"

namespace veltrix::rs232 {
namespace {

constexpr std::uint16_t kUpsPage = 0x84;
constexpr std::uint16_t kUpsCollection = 0x04;
constexpr std::uint16_t kDataCollection = 0x1B;
constexpr std::uint16_t kModuleCollection = 0x19;

}  // namespace

H2cCommImpEx::H2cCommImpEx(std::shared_ptr<device::Device> device)
    : H2cCommImpBase(std::move(device)),
      ready_(system::System::Instance().CreateSynchronize(false)),
      not_full_(system::System::Instance().CreateSynchronize(true)) {}

H2cCommImpEx::~H2cCommImpEx() {
  // Switch the module off; a device that is gone cannot be told.
  if (opened_ && module_enable_ != nullptr) WriteFeature(*module_enable_, 0);
  StopReader();
}

bool H2cCommImpEx::Open() {
  if (!OpenTunnel()) return false;
  using hid::ReportType;
  const Path data{{kUpsPage, kUpsCollection}, {kVendorPage, kBridgeCollection}, {kVendorPage, kDataCollection}};
  const Path module{{kUpsPage, kUpsCollection}, {kVendorPage, kBridgeCollection}, {kVendorPage, kModuleCollection}};
  in_count_ = Find(ReportType::kInput, 0x16, data);
  in_data_ = Find(ReportType::kInput, 0x18, data);
  out_count_ = Find(ReportType::kOutput, 0x15, data);
  out_data_ = Find(ReportType::kOutput, 0x17, data);
  // Only the four data fields are required. Any other field left null turns its feature off: no
  // wait for ready, no full or overflow handling.
  if (in_count_ == nullptr || in_data_ == nullptr || out_count_ == nullptr || out_data_ == nullptr) return false;
  out_full_ = Find(ReportType::kInput, 0x10, data);
  out_overflow_ = Find(ReportType::kInput, 0x1E, data);
  in_overflow_ = Find(ReportType::kInput, 0x1F, data);
  out_overflow_initial_ = Find(ReportType::kFeature, 0x1E, data);
  in_overflow_initial_ = Find(ReportType::kFeature, 0x1F, data);
  clear_out_overflow_ = Find(ReportType::kFeature, 0x13, data);
  clear_in_overflow_ = Find(ReportType::kFeature, 0x14, data);
  module_enable_ = Find(ReportType::kFeature, 0x20, module);
  module_ready_ = Find(ReportType::kInput, 0x21, module);
  module_ready_initial_ = Find(ReportType::kFeature, 0x21, module);
  // The reader must run before EnableModule, because the ready flag it waits for arrives in an
  // input report that only the reader delivers.
  if (!StartReader()) return false;

  // The flags as they stand now; a set overflow flag is cleared.
  if (out_overflow_initial_ != nullptr && ReadFeature(*out_overflow_initial_).value_or(0) != 0 &&
      clear_out_overflow_ != nullptr)
    WriteFeature(*clear_out_overflow_, 1);
  if (in_overflow_initial_ != nullptr && ReadFeature(*in_overflow_initial_).value_or(0) != 0 &&
      clear_in_overflow_ != nullptr)
    WriteFeature(*clear_in_overflow_, 1);
  opened_ = true;
  return EnableModule();
}

bool H2cCommImpEx::EnableModule() {
  if (module_enable_ == nullptr) {
    // ready_ is manual-reset, so once set it stays set until a report says the module is not
    // ready.
    ready_->Set();  // a bridge without a module is always ready
    return true;
  }
  if (!WriteFeature(*module_enable_, 1)) return false;
  if (module_ready_initial_ != nullptr && ReadFeature(*module_ready_initial_).value_or(0) != 0) ready_->Set();
  // The wait is skipped in effect when the ready feature already reads non-zero, since ready_ is
  // then set. Otherwise the input report must arrive within kReadyTimeoutMs.
  return ready_->Wait(kReadyTimeoutMs) == system::Synchronize::kSignalled;
}

void H2cCommImpEx::OnInputReport(const std::uint8_t* report, std::size_t length) {
  if (module_ready_ != nullptr) {
    // A ready value of 0 resets ready_, so the next Write tries to enable the module again.
    if (auto ready = Decode(*module_ready_, report, length)) *ready != 0 ? ready_->Set() : ready_->Reset();
  }
  if (out_full_ != nullptr) {
    if (auto full = Decode(*out_full_, report, length)) {
      full_.store(*full != 0);
      // not_full_ is set only when the full flag clears, which wakes a Write waiting in its loop.
      if (*full == 0) not_full_->Set();
    }
  }
  if (out_overflow_ != nullptr) {
    if (auto overflow = Decode(*out_overflow_, report, length)) {
      overflow_.store(*overflow != 0);
      // overflow_ stays set until a report says 0, and while it is set Write sends nothing more.
      if (*overflow != 0 && clear_out_overflow_ != nullptr) WriteFeature(*clear_out_overflow_, 1);
    }
  }
  if (in_overflow_ != nullptr) {
    if (auto overflow = Decode(*in_overflow_, report, length); overflow && *overflow != 0 && clear_in_overflow_)
      WriteFeature(*clear_in_overflow_, 1);
  }
  // Only reports that carry the input count's ID reach Receive, and at most one data field's worth
  // of bytes, within 1024, is taken from each.
  if (Decode(*in_count_, report, length))
    Receive(*in_count_, *in_data_, report, length, std::min(kReceiveBuffer, Capacity(*in_data_)));
}

int H2cCommImpEx::Write(const char* bytes, int length) {
  if (length <= 0 || bytes == nullptr) return 0;
  ClearReceived();
  if (ready_->Wait(0) != system::Synchronize::kSignalled && !EnableModule()) return -1;
  // For example, a data field of 8 one-byte slots sends a 20-byte write as chunks of 8, 8 and 4.
  const std::size_t capacity = std::max<std::size_t>(1, Capacity(*out_data_));
  std::size_t done = 0;
  while (done < static_cast<std::size_t>(length)) {
    // Output that stays full for kNotFullTimeoutMs ends the write. The bytes sent so far are
    // returned.
    if (full_.load() && not_full_->Wait(kNotFullTimeoutMs) != system::Synchronize::kSignalled) break;
    if (overflow_.load()) break;
    std::size_t chunk = std::min(capacity, static_cast<std::size_t>(length) - done);
    // With a character gap, each report carries one byte, and the gap is slept between reports but
    // not before the first.
    if (GetCharGap() > 0) {
      chunk = 1;
      if (done > 0) system::posix::sys::SleepFor(GetCharGap() * 1000LL);
    }
    // A failed send returns -1 even when earlier chunks went out.
    if (!SendData(*out_count_, *out_data_, bytes + done, chunk)) return -1;
    done += chunk;
  }
  return static_cast<int>(done);
}

}  // namespace veltrix::rs232

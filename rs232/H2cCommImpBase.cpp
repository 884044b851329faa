/*
 * Implements the shared tunnel machinery. OpenTunnel finds the raw HID device and parses its
 * report descriptor; a subclass then looks up its fields with Find and starts the reader thread.
 * Run polls the raw input descriptor together with an eventfd that stops it, and hands each input
 * report to the subclass's OnInputReport. OnInputReport usually calls Receive, which appends data
 * bytes to buffer_ under lock_ and signals arrived_. Read runs on the caller's thread: it scans
 * that buffer for a terminator or a byte count and waits on arrived_ in between. Feature values
 * are changed by reading the whole feature report, editing one value and writing it back, so other
 * values in that report keep their current state.
 */
#include "rs232/H2cCommImpBase.h"

#include <poll.h>

#include <algorithm>

#include "device/HidDevice.h"
#include "hid/descriptor/ReportCodec.h"
#include "system/ScopedLock.h"
#include "system/System.h"
#include "system/Thread.h"
#include "system/posix/Syscall.h"

namespace veltrix::rs232 {
namespace sys = system::posix::sys;

H2cCommImpBase::H2cCommImpBase(std::shared_ptr<device::Device> device)
    : CommImpBase(std::move(device)),
      lock_(system::System::Instance().CreateMutex()),
      arrived_(system::System::Instance().CreateSynchronize(true)) {
  // If the eventfd cannot be made, stop_fd_ stays -1 and OpenTunnel refuses, so no reader thread
  // can start without a way to stop it.
  auto stop = sys::EventFd(0);
  if (stop.ok()) stop_fd_ = stop.value;
}

H2cCommImpBase::~H2cCommImpBase() {
  // The reader is stopped before stop_fd_ is closed, because Run still polls that descriptor until
  // it ends.
  StopReader();
  if (stop_fd_ >= 0) sys::Close(stop_fd_);
}

bool H2cCommImpBase::OpenTunnel() {
  // Only a device::HidDevice has a raw HID device; any other kind of device makes the open fail.
  auto* hid_device = dynamic_cast<device::HidDevice*>(device().get());
  if (hid_device == nullptr || stop_fd_ < 0) return false;
  raw_ = hid_device->GetRawDevice();
  if (raw_ == nullptr) return false;
  std::vector<std::uint8_t> bytes;
  if (raw_->GetReportDescriptor(bytes) != hid::HidStatus::kOk) return false;
  descriptor_ = hid::ReportDescriptor::Parse(bytes, nullptr);
  // Run and ReportLength dereference descriptor_ without checking it, so they depend on this
  // having returned true.
  return descriptor_.has_value();
}

bool H2cCommImpBase::StartReader() {
  // A second call does not start another thread; it reports the thread already running.
  if (reader_started_) return true;
  reader_started_ = StartThread();
  return reader_started_;
}

void H2cCommImpBase::StopReader() {
  if (!reader_started_) return;
  // The flag is cleared first, so a second call (the subclass destructor, then this class's
  // destructor) returns at once. The eventfd wakes the poll in Run, and Wait(-1) blocks until the
  // thread has ended.
  reader_started_ = false;
  stopping_.store(true);
  sys::EventFdSignal(stop_fd_);
  GetThread().Wait(-1);
}

void H2cCommImpBase::Interrupt() {
  // The reader thread keeps running. Only Read sees stopping_, and since nothing here clears it,
  // every later Read returns what is buffered without waiting.
  stopping_.store(true);
  arrived_->Set();
}

int H2cCommImpBase::Run() {
  // The buffer is one byte longer than the longest input report the descriptor declares, and at
  // least 2 bytes. For example, a longest report of 64 bytes gives 65.
  std::vector<std::uint8_t> report(std::max<std::size_t>(descriptor_->MaxReportLength(hid::ReportType::kInput), 1) + 1);
  for (;;) {
    pollfd fds[2] = {{raw_->GetInputDescriptor(), POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    auto ready = sys::Poll(fds, 2, -1);
    // A failed poll or a signalled stop eventfd ends the thread, whatever the input descriptor
    // reports.
    if (!ready.ok() || fds[1].revents != 0) return 0;
    std::size_t received = 0;
    const hid::HidStatus status = raw_->ReadInputReport(report.data(), report.size(), received);
    // Only removal of the device ends the loop. Other read failures and empty reads are skipped,
    // and the loop polls again.
    if (status == hid::HidStatus::kRemoved) return 0;
    if (status == hid::HidStatus::kOk && received > 0) OnInputReport(report.data(), received);
  }
}

// The first match in descriptor order wins. An empty `within` matches any collection. For example,
// a field whose path is (0x84,0x04) → (0xFF01,0x1D) → (0xFF01,0x1B) matches within {(0xFF01,0x1B),
// (0xFF01,0x1D)}.
const hid::HidField* H2cCommImpBase::Find(hid::ReportType type, std::uint16_t usage, const Path& within) const {
  if (!descriptor_) return nullptr;
  for (const hid::HidField& field : descriptor_->fields()) {
    if (field.type != type || field.usage_page != kVendorPage || field.is_range || field.usage != usage) continue;
    const auto path = descriptor_->CollectionPath(field.collection);
    const bool inside = std::all_of(within.begin(), within.end(), [&](const auto& wanted) {
      return std::find(path.begin(), path.end(), wanted) != path.end();
    });
    if (inside) return &field;
  }
  return nullptr;
}

std::size_t H2cCommImpBase::ReportLength(const hid::HidField& field) const {
  return descriptor_->ReportLength(field.type, field.report_id);
}

std::size_t H2cCommImpBase::Capacity(const hid::HidField& data) {
  // For example, 8 slots of 8 bits give 8 bytes, and 3 slots of 4 bits give 12 bits, which rounds
  // up to 2 bytes.
  return (static_cast<std::size_t>(data.report_count) * data.report_size + 7) / 8;
}

bool H2cCommImpBase::GetFeature(const hid::HidField& field, std::vector<std::uint8_t>& report) {
  report.assign(ReportLength(field), 0);
  // A zero length means the descriptor declares no such report, and the request is not sent.
  if (report.empty()) return false;
  report[0] = field.report_id;
  std::size_t received = 0;
  if (raw_->GetFeatureReport(report.data(), report.size(), received) != hid::HidStatus::kOk) return false;
  // The report is first cut to the bytes received, then padded with zeros back to the full length,
  // so values past a short reply read as zero.
  report.resize(std::min(received, report.size()));
  report.resize(ReportLength(field), 0);
  return true;
}

bool H2cCommImpBase::SetFeature(const std::vector<std::uint8_t>& report) {
  return raw_->SetFeatureReport(report.data(), report.size()) == hid::HidStatus::kOk;
}

std::optional<std::int32_t> H2cCommImpBase::ReadFeature(const hid::HidField& field) {
  std::vector<std::uint8_t> report;
  if (!GetFeature(field, report)) return std::nullopt;
  return hid::ReportCodec::Get(field, 0, report.data(), report.size());
}

bool H2cCommImpBase::WriteFeature(const hid::HidField& field, std::int32_t value) {
  std::vector<std::uint8_t> report;
  if (!GetFeature(field, report)) return false;
  // Read-modify-write: the other values in the same feature report go back as the device just
  // reported them.
  hid::ReportCodec::Set(field, 0, value, report.data(), report.size());
  return SetFeature(report);
}

bool H2cCommImpBase::SendData(const hid::HidField& count_field, const hid::HidField& data_field, const char* bytes,
                              std::size_t count) {
  // The report takes its length and ID from the data field, so the count field must sit in the
  // same output report.
  std::vector<std::uint8_t> report(ReportLength(data_field), 0);
  if (report.empty()) return false;
  report[0] = data_field.report_id;
  hid::ReportCodec::Set(count_field, 0, static_cast<std::int32_t>(count), report.data(), report.size());
  for (std::size_t i = 0; i < count && i < data_field.report_count; ++i)
    hid::ReportCodec::Set(data_field, i, static_cast<std::uint8_t>(bytes[i]), report.data(), report.size());
  return raw_->WriteOutputReport(report.data(), report.size()) == hid::HidStatus::kOk;
}

void H2cCommImpBase::Receive(const hid::HidField& count_field, const hid::HidField& data_field,
                             const std::uint8_t* report, std::size_t length, std::size_t limit) {
  // Input reports with another ID, such as the flag reports, carry no data and are ignored here.
  if (length == 0 || report[0] != data_field.report_id) return;
  const std::int32_t announced = hid::ReportCodec::Get(count_field, 0, report, length);
  // A negative announced count is taken as 0.
  std::size_t count = announced < 0 ? 0 : static_cast<std::size_t>(announced);
  count = std::min({count, limit, static_cast<std::size_t>(data_field.report_count)});
  {
    system::ScopedLock lock(*lock_);
    // The count is clipped again to the room left in the buffer. With 1020 bytes buffered and 8
    // announced, 4 are kept and the other 4 are dropped.
    count = std::min(count, kReceiveBuffer - buffer_.size());
    for (std::size_t i = 0; i < count; ++i)
      buffer_.push_back(static_cast<char>(hid::ReportCodec::Get(data_field, i, report, length)));
  }
  // The event is set after the lock is released. Being auto-reset, it wakes a single waiting Read.
  arrived_->Set();
}

std::optional<std::int32_t> H2cCommImpBase::Decode(const hid::HidField& field, const std::uint8_t* report,
                                                    std::size_t length) const {
  if (length == 0 || report[0] != field.report_id) return std::nullopt;
  return hid::ReportCodec::Get(field, 0, report, length);
}

void H2cCommImpBase::ClearReceived() {
  system::ScopedLock lock(*lock_);
  buffer_.clear();
}

int H2cCommImpBase::Read(char* buffer, int capacity, const std::string& terminators, int stop_count) {
  if (buffer == nullptr || capacity <= 0) return 0;
  // What arrived since the last Write counts: a reply may come in before
  // the read begins.
  std::size_t scanned = 0;
  for (;;) {
    {
      system::ScopedLock lock(*lock_);
      bool done = false;
      if (!terminators.empty()) {
        for (; scanned < buffer_.size() && !done; ++scanned)
          done = terminators.find(buffer_[scanned]) != std::string::npos;
      }
      // kNone turns the byte-count stop off.
      if (stop_count != kNone && buffer_.size() >= static_cast<std::size_t>(stop_count)) done = true;
      // A full buffer ends the wait even with no terminator seen.
      if (buffer_.size() >= static_cast<std::size_t>(capacity)) done = true;
      if (done) break;
    }
    if (stopping_.load()) break;
    // A timeout, or any other result that is not a signal, ends the wait. What is buffered is
    // returned, possibly 0 bytes.
    if (arrived_->Wait(GetReadTimeout()) != system::Synchronize::kSignalled) break;
  }
  system::ScopedLock lock(*lock_);
  // The copy takes everything buffered up to capacity, not only the bytes through the terminator.
  // Bytes that arrived after the terminator in the same burst go to this caller as well.
  const std::size_t n = std::min(static_cast<std::size_t>(capacity), buffer_.size());
  std::copy(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(n), buffer);
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(n));
  return static_cast<int>(n);
}

}  // namespace veltrix::rs232

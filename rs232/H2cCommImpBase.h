#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hid/descriptor/HidField.h"
#include "hid/raw/RawHidDevice.h"
#include "hid/descriptor/ReportDescriptor.h"
#include "rs232/CommImpBase.h"
#include "system/Mutex.h"
#include "system/Synchronize.h"
#include "system/ThreadAdaptor.h"

namespace veltrix::rs232 {

// What the two HID-tunnelled serial bridges share: the device's report
// descriptor, reports read and written by usage, and a reader thread that
// takes the input reports as they arrive. Received data bytes collect in a
// buffer of kReceiveBuffer bytes (bytes beyond it are dropped); each Write
// empties it, as a serial port's purge does, so that a reply that arrives
// before Read begins is kept. A data-arrived event wakes Read.
//
// The bridge works on the raw HID device of the open device::HidDevice with
// the shared descriptor parser and report codec; it does not take the HID
// operator, whose worker re-reads values the tunnel must not disturb.
//
// Threads: as Comm; the reader thread runs OnInputReport. The receive
// buffer is guarded by a lock; Interrupt from any thread.
class H2cCommImpBase : public CommImpBase, private system::ThreadAdaptor {
 public:
  static constexpr std::size_t kReceiveBuffer = 1024;
  static constexpr std::uint16_t kVendorPage = 0xFF01;
  static constexpr std::uint16_t kBridgeCollection = 0x1D;

  using Path = std::vector<std::pair<std::uint16_t, std::uint16_t>>;

  explicit H2cCommImpBase(std::shared_ptr<device::Device> device);
  // A subclass calls StopReader in its destructor first.
  ~H2cCommImpBase() override;

  int Read(char* buffer, int capacity, const std::string& terminators, int stop_count) override;
  void Interrupt() override;

 protected:
  // Reads the descriptor; false when the device is no HID device or its
  // descriptor does not parse.
  bool OpenTunnel();
  // Starts the reader thread; call once the fields OnInputReport uses are
  // found.
  bool StartReader();
  void StopReader();
  // The vendor-page field of `type` with `usage` whose collection lies
  // inside every collection of `within` (page, usage), in any order of
  // nesting; null when there is none.
  const hid::HidField* Find(hid::ReportType type, std::uint16_t usage, const Path& within) const;
  // Feature reports: the whole report of `field`'s ID, read or written.
  bool GetFeature(const hid::HidField& field, std::vector<std::uint8_t>& report);
  bool SetFeature(const std::vector<std::uint8_t>& report);
  // Reads one feature value; nullopt on a HID failure.
  std::optional<std::int32_t> ReadFeature(const hid::HidField& field);
  // Reads the feature report of `field`, sets the value and writes it back.
  bool WriteFeature(const hid::HidField& field, std::int32_t value);
  // Sends one output report with `count` in `count_field` and the bytes in
  // `data_field`'s slots.
  bool SendData(const hid::HidField& count_field, const hid::HidField& data_field, const char* bytes,
                std::size_t count);
  std::size_t ReportLength(const hid::HidField& field) const;
  // The bytes a report of `data` carries: count x size in bits, rounded up
  // to whole bytes.
  static std::size_t Capacity(const hid::HidField& data);
  // Appends data from an input report: `count` clipped to `limit` and the
  // buffer's room.
  void Receive(const hid::HidField& count_field, const hid::HidField& data_field, const std::uint8_t* report,
               std::size_t length, std::size_t limit);
  // The value of `field` in an input report; nullopt when the report is
  // another one.
  std::optional<std::int32_t> Decode(const hid::HidField& field, const std::uint8_t* report, std::size_t length) const;
  // Drops what was received and not read: a Write's reply is what follows
  // it.
  void ClearReceived();
  // An input report arrived (reader thread).
  virtual void OnInputReport(const std::uint8_t* report, std::size_t length) = 0;
  bool stopping() const { return stopping_.load(); }

 private:
  int Run() override;

  hid::RawHidDevice* raw_ = nullptr;
  std::optional<hid::ReportDescriptor> descriptor_;
  int stop_fd_ = -1;
  std::atomic<bool> stopping_{false};
  bool reader_started_ = false;
  std::unique_ptr<system::Mutex> lock_;
  std::unique_ptr<system::Synchronize> arrived_;  // auto-reset
  std::vector<char> buffer_;                      // under lock_
};

}  // namespace veltrix::rs232

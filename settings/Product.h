#pragma once

#include <cstdint>
#include <string>

namespace veltrix::kelvo::daemon {

// What the service knows about the last connected UPS, kept in product.xml
// so that the replies can describe it before a UPS answers. Refreshed at
// every connection; the fields after feature_mark are learnt at each
// connection and never saved.
//
// Not thread-safe: the service thread owns it; other threads get copies.
struct Product {
  static constexpr char kFileName[] = "product.xml";

  // Levels.
  static constexpr int kSimple = 0;
  static constexpr int kBasic = 1;
  static constexpr int kAdvanced = 2;
  // Schedule support modes.
  static constexpr int kScheduleNone = 0;
  static constexpr int kScheduleOff = 1;
  static constexpr int kScheduleLongOff = 2;
  static constexpr int kScheduleOffOn = 3;
  static constexpr int kScheduleLongOffOn = 4;
  static constexpr int kScheduleLongOffLongOn = 5;
  // The largest rating the file may give.
  static constexpr int kMaximumWatt = 1000000;
  static constexpr int kMaximumVolt = 1000;

  // `start_time` (seconds since 1970) is the feature mark until a file or a
  // newly connected UPS gives another.
  explicit Product(std::int64_t start_time = 0);

  // Reads product.xml from a folder (ending in "/" or naming an existing
  // folder) or the file at a full path. False when the file is missing or
  // not well-formed; the fields are then untouched. A field whose element is
  // missing, or whose number does not parse or is out of range (a rating
  // outside 0..kMaximumWatt, a voltage outside 0..kMaximumVolt, a negative
  // feature mark), stays as it was; an unknown level word leaves the level,
  // an unknown schedule word gives none, and a support flag is true exactly
  // when its text is "yes".
  bool Load(const std::string& folder);
  // Writes the whole file, replacing it atomically. False when it cannot be
  // written; the earlier file then stays as it was.
  bool Save(const std::string& folder) const;

  // The schedule support mode of a UPS that can (or cannot) switch off for
  // a long time, switch on at a time, and stay off for a long time before
  // switching on.
  static int ScheduleSupportOf(bool long_off, bool timed_on, bool long_on);

  std::string model;
  std::string serial_number;
  std::string firmware;
  std::string usb_firmware;
  std::string lcd_firmware;
  int watt = 0;
  int rating_voltage = 0;
  int low_voltage = 0;
  int high_voltage = 0;
  // kSimple, kBasic or kAdvanced; any other value is written as basic.
  int level = kBasic;
  // kScheduleNone .. kScheduleLongOffLongOn; any other value is written as
  // none.
  int schedule_support = kScheduleNone;
  bool boost_support = false;
  bool buck_support = false;
  bool load_support = false;
  bool overload_support = false;
  bool input_freq_fail_support = false;
  bool voltage_sensitivity_support = false;
  bool transfer_volt_adjust_support = false;
  // When the service first met this UPS (seconds since 1970); the user
  // programs compare it to tell a new UPS.
  std::int64_t feature_mark = 0;

  // Not saved.
  // Whether the transfer voltages can be set.
  bool transfer_mode = false;
  bool low_battery_test_support = false;
  bool resume_mode = false;
  // The voltage sensitivity last read; 1 is medium.
  int cached_sensitivity = 1;
};

}  // namespace veltrix::kelvo::daemon

#pragma once

#include <string>

namespace veltrix::kelvo::daemon {

// The last connected device, kept in connectdevice.xml so that the next
// search can try it first. Written and read by the device manager.
//
// Not thread-safe: one thread loads or saves an object at a time. Saving
// replaces the file whole, so a concurrent reader sees the old or the new
// content, never a mix.
class ConnectDeviceSettings {
 public:
  static constexpr char kFileName[] = "connectdevice.xml";

  // Reads connectdevice.xml from the data folder.
  bool Load();
  // Reads it from a folder (ending in "/" or naming an existing folder) or
  // the file at a full path. False when the file is missing or not
  // well-formed; the fields are then untouched. A field whose element is
  // missing or does not parse also stays untouched.
  bool Load(const std::string& folder_or_path);

  // Writes connectdevice.xml into the data folder.
  bool Save() const;
  // Writes it into a folder or to a full path, as Load reads it. False when
  // it cannot be written; an earlier file then stays as it was.
  bool Save(const std::string& folder_or_path) const;

  // The device kind; 0 is none.
  int type = 0;
  // For a serial port its port name, for a USB device its description.
  std::string name;
};

}  // namespace veltrix::kelvo::daemon

#pragma once

namespace veltrix::system {

// Facts about the running kernel, read once. Thread-safe after creation.
class Information {
 public:
  virtual ~Information() = default;
  virtual int GetMajorVersion() const = 0;
  virtual int GetMinorVersion() const = 0;
  virtual int GetBuildNumber() const = 0;
  virtual int GetServicePackMajor() const = 0;
  virtual int GetServicePackMinor() const = 0;
  // This platform has no Windows 9x family: always true.
  virtual bool IsNtFamily() const = 0;
  virtual bool IsWorkstation() const = 0;
};

}  // namespace veltrix::system

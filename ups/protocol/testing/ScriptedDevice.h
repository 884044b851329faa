/*
 * Stands in for a serial port in tests. Opening and closing only move an open count and the base
 * class's use count. Every channel handed out by MakeComm is a Proxy that forwards each call to
 * one shared ScriptedComm, so replies, recorded commands, line state and baud rate are common to
 * all channels and to the test holding that ScriptedComm. The device reports itself open while its
 * count is above zero, and its name and path are fixed.
 */
#pragma once

#include <memory>
#include <string>

#include "device/DeviceBase.h"
#include "rs232/CommDevice.h"
#include "ups/protocol/testing/ScriptedComm.h"

namespace veltrix::ups::protocol::testing {

// A serial port whose channel is a shared ScriptedComm: every channel made
// on it talks to the same scripted UPS. Open always succeeds.
class ScriptedDevice final : public device::DeviceBase<>, public rs232::CommDevice {
 public:
  explicit ScriptedDevice(std::shared_ptr<ScriptedComm> ups) : ups_(std::move(ups)) {}
  bool Open(int, bool) override {
    ++opens_;
    RaiseUseCount();
    return true;
  }
  void Close() override {
    // The count stops at zero on an unmatched Close, yet LowerUseCount is still called each time.
    if (opens_ > 0) --opens_;
    LowerUseCount();
  }
  device::DeviceKind GetKind() const override { return device::DeviceKind::kSerialPort; }
  bool IsOpen() const override { return opens_ > 0; }
  std::string GetName() const override { return "ttyS9"; }
  std::string GetPath() const override { return "/dev/ttyS9"; }
  // Each call makes a new Proxy that shares ownership of the scripted UPS, so the UPS stays alive
  // as long as any channel made from it.
  std::unique_ptr<rs232::Comm> MakeComm() override { return std::make_unique<Proxy>(ups_); }

 private:
  // Forwards to the shared scripted UPS.
  class Proxy final : public rs232::Comm {
   public:
    explicit Proxy(std::shared_ptr<ScriptedComm> c) : c_(std::move(c)) {}
    int Write(const char* b, int n) override { return c_->Write(b, n); }
    int Read(char* b, int n, const std::string& t, int s) override { return c_->Read(b, n, t, s); }
    int ReadUntil(char* b, int n, int t, int s) override { return c_->ReadUntil(b, n, t, s); }
    int GetBaudRate() override { return c_->GetBaudRate(); }
    bool SetBaudRate(int r) override { return c_->SetBaudRate(r); }
    bool GetLines(int& l) override { return c_->GetLines(l); }
    bool SetLines(int m, bool on) override { return c_->SetLines(m, on); }
    void SetCharGap(int ms) override { c_->SetCharGap(ms); }
    int GetCharGap() override { return c_->GetCharGap(); }
    void SetReadTimeout(int ms) override { c_->SetReadTimeout(ms); }
    int GetReadTimeout() override { return c_->GetReadTimeout(); }
    void SetUserValue(int v) override { c_->SetUserValue(v); }
    int GetUserValue() override { return c_->GetUserValue(); }
    // Does not reach the shared channel's Open; opening a proxy always succeeds.
    bool Open() override { return true; }

   private:
    std::shared_ptr<ScriptedComm> c_;
  };

  std::shared_ptr<ScriptedComm> ups_;
  int opens_ = 0;
};

}  // namespace veltrix::ups::protocol::testing

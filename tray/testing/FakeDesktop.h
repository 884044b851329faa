#pragma once

#include <string>
#include <vector>

#include "tray/Desktop.h"

namespace veltrix::kelvo::tray {

// Test support: a desktop that writes down every call, one line each
// ("picture 2", "tooltip <text>", "balloon warning <title> | <text>",
// "clear", "sound", "mute 1", "icon 1", "open 3 off 10 1", "close 3").
// The test thread only.
class FakeDesktop : public Desktop {
 public:
  void ShowIcon(bool shown) override { Add("icon " + std::to_string(shown)); }
  void SetPicture(Picture picture) override { Add("picture " + std::to_string(static_cast<int>(picture))); }
  void SetTooltip(const std::string& text) override { Add("tooltip " + text); }
  void ShowBalloon(Balloon kind, const std::string& title, const std::string& text) override {
    const char* name = kind == Balloon::kInformation ? "information" : kind == Balloon::kWarning ? "warning" : "error";
    Add(std::string("balloon ") + name + " " + title + " | " + text);
  }
  void ClearBalloon() override { Add("clear"); }
  void PlaySound() override { Add("sound"); }
  void ShowMuteEntry(bool shown) override { Add("mute " + std::to_string(shown)); }
  void OpenCountdown(int dialog, const Alert& alert) override {
    static const char* const kMethods[] = {"shutdown", "off", "hibernate"};
    Add("open " + std::to_string(dialog) + " " + kMethods[alert.method] + " " + std::to_string(alert.delay) + " " +
        std::to_string(alert.reason));
  }
  void CloseCountdown(int dialog) override { Add("close " + std::to_string(dialog)); }

  // The calls since the last Take, and forgets them.
  std::vector<std::string> Take() {
    std::vector<std::string> taken;
    taken.swap(calls_);
    return taken;
  }

 private:
  void Add(std::string call) { calls_.push_back(std::move(call)); }
  std::vector<std::string> calls_;
};

}  // namespace veltrix::kelvo::tray

#pragma once

#include <string>
#include <vector>

namespace veltrix::kelvo::client {

// The window's two layouts and the outline that rounds their corners: ten
// rectangles, rows 0..4 inset by 6, 4, 3, 2, 1 pixels at the top and the
// mirrored rows at the bottom, with one full-width body between.
// Stateless; any thread.
class WindowShape {
 public:
  struct Rect {
    int x, y, width, height;
    bool operator==(const Rect&) const = default;
  };
  static constexpr int kFullWidth = 580;
  static constexpr int kFullHeight = 409;
  static constexpr int kSmallWidth = 361;
  static constexpr int kSmallHeight = 75;

  static std::vector<Rect> Outline(int width, int height);
  // Start commands: "status" 1001, "statistics" 1002, "configuration" 1003,
  // "history" 1004, "-stop" 101, anything else 0.
  static int StartCommand(const std::string& word);
  // The document that shows the page of a start command; empty for others.
  static std::string PageDocument(int command);
};

}  // namespace veltrix::kelvo::client

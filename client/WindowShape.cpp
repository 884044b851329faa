/*
 * Builds the window's rounded outline as a list of rectangles. Maps the start words to command
 * numbers, and those numbers to the documents that open a page.
 */
#include "client/WindowShape.h"

namespace veltrix::kelvo::client {

// static
std::vector<WindowShape::Rect> WindowShape::Outline(int width, int height) {
  static const int kInset[] = {6, 4, 3, 2, 1};
  std::vector<Rect> rects;
  // Top rows 0..4 use insets 6, 4, 3, 2, 1. At width 580, row 0 is {6, 0, 568, 1}.
  for (int row = 0; row < 5; ++row) rects.push_back({kInset[row], row, width - 2 * kInset[row], 1});
  // The body covers rows 5 through height-5. At height 409 that is 400 rows, ending at row 404.
  rects.push_back({0, 5, width, height - 9});
  // The bottom four rows use the insets shifted by one. Row height-4 gets inset 1 and row height-1
  // gets inset 4, so the bottom has no 6-pixel row.
  for (int row = 3; row >= 0; --row) rects.push_back({kInset[row + 1], height - 1 - row, width - 2 * kInset[row + 1], 1});
  return rects;
}

// static
int WindowShape::StartCommand(const std::string& word) {
  if (word == "status") return 1001;
  if (word == "statistics") return 1002;
  if (word == "configuration") return 1003;
  if (word == "history") return 1004;
  if (word == "-stop") return 101;
  return 0;
}

// static
std::string WindowShape::PageDocument(int command) {
  // Command 101 and any unknown number give an empty document.
  switch (command) {
    case 1001: return "<poll><ui_page><catalog>monitor</catalog><function>current_status</function></ui_page></poll>";
    case 1002: return "<poll><ui_page><catalog>monitor</catalog><function>statistics</function></ui_page></poll>";
    case 1003: return "<poll><ui_page><catalog>configure</catalog><function>configure</function></ui_page></poll>";
    case 1004: return "<poll><ui_page><catalog>monitor</catalog><function>history</function></ui_page></poll>";
    default: return {};
  }
}

}  // namespace veltrix::kelvo::client

/*
 * Tests the text functions behind the window. It covers how URLs are taken apart (double encoding,
 * malformed escapes, fragments), how JsonString escapes text byte by byte, the command table of a
 * push document, and WindowShape's outline and page numbers.
 */
#include "client/PageBridge.h"

#include <gtest/gtest.h>

#include "client/LocalCommand.h"
#include "client/WindowShape.h"

namespace veltrix::kelvo::client {
namespace {

TEST(PageBridge, NavigationsToTheTwoTargetsAreTakenApart) {
  struct Case {
    const char* url;
    bool taken;
    PageBridge::Kind kind;
    const char* document;
  } cases[] = {
      {"app://ui/local.html?<push><close/></push>", true, PageBridge::Kind::kLocal, "<push><close/></push>"},
      {"app://ui/remote.html?%3Cpoll%3E%3Cruntime%2F%3E%3C%2Fpoll%3E", true, PageBridge::Kind::kRemote,
       "<poll><runtime/></poll>"},
      {"app://ui/local.html?<a>x%20y</a>", true, PageBridge::Kind::kLocal, "<a>x y</a>"},
      {"app://ui/remote.html?a%2520b", true, PageBridge::Kind::kRemote, "a%20b"},  // decoded once only
      {"app://ui/local.html?100%25%zz%4", true, PageBridge::Kind::kLocal, "100%%zz%4"},
      {"app://ui/local.html?<a/>#frag", true, PageBridge::Kind::kLocal, "<a/>"},
      {"app://ui/local.html?%C3%BC", true, PageBridge::Kind::kLocal, "\xC3\xBC"},
      {"app://ui/local.html", false, PageBridge::Kind::kLocal, ""},
      {"app://ui/current_status.html", false, PageBridge::Kind::kLocal, ""},
  };
  // Each case either must not be taken, or must give the expected kind and the document after one
  // round of decoding with the fragment cut off.
  for (const auto& c : cases) {
    auto request = PageBridge::ParseNavigation(c.url);
    ASSERT_EQ(request.has_value(), c.taken) << c.url;
    if (!request) continue;
    EXPECT_EQ(request->kind, c.kind) << c.url;
    EXPECT_EQ(request->document, c.document) << c.url;
  }
}

TEST(PageBridge, DocumentsBecomeInertStringLiterals) {
  EXPECT_EQ(PageBridge::JsonString("a\"b\\c\nd\r\te"), "\"a\\\"b\\\\c\\nd\\r\\te\"");
  EXPECT_EQ(PageBridge::JsonString("</script><b>&"), "\"\\u003c/script\\u003e\\u003cb\\u003e\\u0026\"");
  EXPECT_EQ(PageBridge::JsonString(std::string("x\0y", 3)), "\"x\\u0000y\"");
  EXPECT_EQ(PageBridge::JsonString("\xE2\x80\xA8|\xE2\x80\xA9"), "\"\\u2028|\\u2029\"");
  EXPECT_EQ(PageBridge::JsonString("Gr\xC3\xBC\xC3\x9F" "e"), "\"Gr\xC3\xBC\xC3\x9F" "e\"");
  // \xFF cannot lead a sequence, and the final \xC3 is truncated; each becomes one replacement.
  EXPECT_EQ(PageBridge::JsonString("bad\xFF\xC3"), "\"bad\\ufffd\\ufffd\"");
  EXPECT_EQ(PageBridge::JsonString("\xED\xA0\x80"), "\"\\ufffd\\ufffd\\ufffd\"");  // a surrogate is not UTF-8
  // A single quote needs no escape inside a double-quoted literal, so it passes through unchanged.
  EXPECT_EQ(PageBridge::MessageScript("<poll/>'"), "window.KelvoPool().OnMessageHandler(\"\\u003cpoll/\\u003e'\");");
}

TEST(LocalCommand, ParsesTheTableAndIgnoresTheRest) {
  // Of the elements here, the restore_move with "a", the extend of "huge" and the unknown element
  // drop out; the remaining eight keep their document order.
  auto commands = LocalCommand::Parse(
      "<push><move><x>1</x><y>2</y></move><restore_move><x>-10</x><y>20</y></restore_move>"
      "<restore_move><x>a</x><y>1</y></restore_move><minimize/><extend>small</extend><extend>huge</extend>"
      "<online_help>statistics</online_help><hibernate>enable</hibernate><unknown/>"
      "<kelvo><preference><page>runtime</page></preference></kelvo><close/></push>");
  using T = LocalCommand::Type;
  std::vector<T> types;
  for (const auto& c : commands) types.push_back(c.type);
  EXPECT_EQ(types, (std::vector<T>{T::kMove, T::kRestoreMove, T::kMinimize, T::kExtend, T::kOnlineHelp, T::kHibernate,
                                   T::kPreference, T::kClose}));
  EXPECT_EQ(commands[1].x, -10);
  EXPECT_EQ(commands[1].y, 20);
  EXPECT_EQ(commands[3].text, "small");
  EXPECT_EQ(commands[6].text, "<preference><page>runtime</page></preference>");
  // A root other than push gives nothing, and so does a document that fails to parse because push
  // is never closed.
  EXPECT_TRUE(LocalCommand::Parse("<poll><close/></poll>").empty());
  EXPECT_TRUE(LocalCommand::Parse("<push><close/>").empty());
  EXPECT_EQ(LocalCommand::HelpTopic("statistics"), "summary.htm");
  EXPECT_EQ(LocalCommand::HelpTopic("history"), "summary.htm");
  EXPECT_EQ(LocalCommand::HelpTopic("voltage_sensitivity"), "sensitivity.htm");
  EXPECT_EQ(LocalCommand::HelpTopic("../etc"), "");
}

TEST(WindowShape, OutlineCutsTheCornersAndCoversEveryRow) {
  // Two quite different sizes must both give ten rectangles, each centred horizontally.
  for (auto [w, h] : {std::pair{580, 409}, std::pair{361, 75}}) {
    auto rects = WindowShape::Outline(w, h);
    ASSERT_EQ(rects.size(), 10u);
    std::vector<int> width_of_row(static_cast<std::size_t>(h), 0);
    for (const auto& r : rects) {
      // Summing widths per row checks both the corner cuts and that no row is covered twice, since
      // overlapping rectangles would push a full row's sum above w.
      for (int y = r.y; y < r.y + r.height; ++y) width_of_row[static_cast<std::size_t>(y)] += r.width;
      EXPECT_EQ(r.x * 2 + r.width, w);  // symmetric
    }
    // Top corners cut 6 pixels on each side of row 0 and 1 on row 4; bottom corners cut 1 pixel on
    // each side of row h-4 and 4 on the last row.
    EXPECT_EQ(width_of_row[0], w - 12);
    EXPECT_EQ(width_of_row[4], w - 2);
    EXPECT_EQ(width_of_row[5], w);
    EXPECT_EQ(width_of_row[static_cast<std::size_t>(h - 5)], w);
    EXPECT_EQ(width_of_row[static_cast<std::size_t>(h - 4)], w - 2);
    EXPECT_EQ(width_of_row[static_cast<std::size_t>(h - 1)], w - 8);
  }
  // Function names map to numbers, "-stop" has its own number and an unknown name gives 0;
  // PageDocument turns a number back into a document that names the function.
  EXPECT_EQ(WindowShape::StartCommand("statistics"), 1002);
  EXPECT_EQ(WindowShape::StartCommand("-stop"), 101);
  EXPECT_EQ(WindowShape::StartCommand("stop"), 0);
  EXPECT_NE(WindowShape::PageDocument(1002).find("<function>statistics</function>"), std::string::npos);
  EXPECT_EQ(WindowShape::StartCommand("history"), 1004);
  EXPECT_NE(WindowShape::PageDocument(1004).find("<function>history</function>"), std::string::npos);
}

}  // namespace
}  // namespace veltrix::kelvo::client

#pragma once

// GoogleTest checks shared by the desktop tests with real editors.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "docguard/posix/Syscall.h"

namespace veltrix::docguard::testing {

// What a run must leave after an editor held `typed` unsaved: an untitled
// document saved as the one file of `save_folder` with one record line
// naming it; a named file saved in place (still holding its first line)
// with nothing in the save folder or the record. `text_of` reads a saved
// document's text. Test thread only.
inline void ExpectWorkSaved(bool untitled, const std::string& save_folder, const std::string& named_file,
                            const std::string& record, const std::string& typed, const std::string& log,
                            const std::function<std::string(const std::string&)>& text_of) {
  using ::testing::HasSubstr;
  std::vector<std::string> saved = posix::sys::ListDirectory(save_folder).value;
  if (untitled) {
    ASSERT_EQ(saved.size(), 1u) << log;
    EXPECT_THAT(text_of(save_folder + "/" + saved[0]), HasSubstr(typed));
    // One line: the window's title, a tab, the saved file.
    EXPECT_THAT(record, HasSubstr("\t" + save_folder + "/" + saved[0] + "\n"));
    EXPECT_EQ(std::count(record.begin(), record.end(), '\n'), 1) << record;
  } else {
    EXPECT_TRUE(saved.empty()) << log;
    std::string text = text_of(named_file);
    EXPECT_THAT(text, HasSubstr(typed));
    EXPECT_THAT(text, HasSubstr("first line"));
    EXPECT_EQ(record, "");
  }
}

}  // namespace veltrix::docguard::testing

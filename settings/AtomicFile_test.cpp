/*
 * Tests AtomicFile::Write in a fresh TestFolder. The cases cover replacing content whole, using a
 * temporary name of the caller's choice, and replacing a symbolic link at the temporary path
 * instead of writing through it. They also cover failing when the target or temporary is a folder,
 * when the folder is missing, or when a file-size limit cuts the write short. After each case the
 * full folder listing is compared, so any leftover temporary shows up.
 */
#include "settings/AtomicFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "settings/testing/TestFolder.h"

namespace veltrix::kelvo::daemon {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
 protected:
  // Every entry of the folder, so that a stray temporary cannot hide.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    // Names only, sorted so that comparing with a literal list does not depend on directory order.
    for (const auto& entry : fs::directory_iterator(folder_.Path())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  TestFolder folder_;
};

TEST_F(AtomicFileTest, CreatesAndReplacesTheFileWholeAndLeavesNoTemporary) {
  const std::string path = folder_.Path("state.xml");
  // Long content and then short content: reading back exactly the short text shows the file was
  // replaced, not overwritten in place with a leftover tail. The empty write checks that
  // zero-length content works, since the write loop never runs.
  ASSERT_TRUE(AtomicFile::Write(path, "<a>a much longer first content</a>"));
  EXPECT_EQ(folder_.Read("state.xml"), "<a>a much longer first content</a>");
  ASSERT_TRUE(AtomicFile::Write(path, "<b/>"));
  EXPECT_EQ(folder_.Read("state.xml"), "<b/>");
  ASSERT_TRUE(AtomicFile::Write(path, ""));
  EXPECT_EQ(folder_.Read("state.xml"), "");
  EXPECT_EQ(Entries(), std::vector<std::string>{"state.xml"});
}

TEST_F(AtomicFileTest, TheCallersTemporaryNameIsUsedAndGone) {
  // A stale file at the temporary path is unlinked before the exclusive create, so its text never
  // reaches the target.
  folder_.Write("log_tmp", "stale leftover of a crash");
  ASSERT_TRUE(AtomicFile::Write(folder_.Path("log.txt"), "1 2 3\n", folder_.Path("log_tmp")));
  EXPECT_EQ(folder_.Read("log.txt"), "1 2 3\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"log.txt"});
}

TEST_F(AtomicFileTest, ALinkAtTheTemporaryPathIsReplacedNotWrittenThrough) {
  folder_.Write("victim", "untouched");
  // The link at state.xml.tmp is unlinked rather than followed, and the create then uses O_EXCL
  // and O_NOFOLLOW, so `victim` keeps its text.
  fs::create_symlink(folder_.Path("victim"), folder_.Path("state.xml.tmp"));
  ASSERT_TRUE(AtomicFile::Write(folder_.Path("state.xml"), "new"));
  EXPECT_EQ(folder_.Read("victim"), "untouched");
  EXPECT_EQ(folder_.Read("state.xml"), "new");
  EXPECT_FALSE(fs::is_symlink(folder_.Path("state.xml")));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"state.xml", "victim"}));
}

struct FailureCase {
  const char* name;
  // Makes the write of "state.xml" fail; an old "state.xml" with the text
  // "old" is there unless the case removes it.
  std::function<void(const TestFolder&)> arrange;
  std::vector<std::string> entries_after;
};

TEST_F(AtomicFileTest, AFailedWriteKeepsTheOldContentAndLeavesNoTemporary) {
  const FailureCase kCases[] = {
      {"the path is a folder",
       [](const TestFolder& folder) {
         fs::remove(folder.Path("state.xml"));
         // Renaming a file over a folder fails, so Write unlinks its temporary and returns false.
         // The folder and its inner file stay as they were.
         fs::create_directory(folder.Path("state.xml"));
         folder.Write("state.xml/inner", "old");
       },
       {"state.xml"}},
      {"the temporary path is a folder with content",
       [](const TestFolder& folder) {
         // Unlinking a non-empty folder fails with an error other than ENOENT, so Write returns
         // false before creating anything. The folder stays in the listing.
         fs::create_directory(folder.Path("state.xml.tmp"));
         folder.Write("state.xml.tmp/inner", "x");
       },
       {"state.xml", "state.xml.tmp"}},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.name);
    // Empties the shared folder so that each case starts from a lone "old" state.xml.
    for (const auto& entry : fs::directory_iterator(folder_.Path())) fs::remove_all(entry.path());
    folder_.Write("state.xml", "old");
    test_case.arrange(folder_);
    EXPECT_FALSE(AtomicFile::Write(folder_.Path("state.xml"), "new content"));
    EXPECT_EQ(Entries(), test_case.entries_after);
    if (fs::is_directory(folder_.Path("state.xml"))) {
      EXPECT_EQ(folder_.Read("state.xml/inner"), "old");
    } else {
      EXPECT_EQ(folder_.Read("state.xml"), "old");
    }
  }
}

TEST_F(AtomicFileTest, AMissingFolderFailsWithoutCreatingIt) {
  // Opening the temporary fails inside the absent folder, and Write creates no folders on the way.
  EXPECT_FALSE(AtomicFile::Write(folder_.Path("absent/state.xml"), "new"));
  EXPECT_FALSE(fs::exists(folder_.Path("absent")));
}

// A disk that fills up while the content is written: the write itself fails
// half-way, after the temporary file already holds part of the content.
TEST_F(AtomicFileTest, AWriteCutShortKeepsTheOldContentAndLeavesNoTemporary) {
  folder_.Write("state.xml", "old");
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // With a 64-byte limit, the first write of the 4096 bytes stops partway. The next write fails,
  // which WriteAll reports as a failure.
  small.rlim_cur = 64;
  // Without this, SIGXFSZ would end the test process when the limit is hit. Ignored, the write
  // returns an error instead.
  auto previous = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool written = AtomicFile::Write(folder_.Path("state.xml"), std::string(4096, 'x'));
  // The limit and signal handler are restored straight after the call, before the checks, so the
  // rest of the run writes normally.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);

  EXPECT_FALSE(written);
  // The temporary holding the partial content was unlinked, and the rename never ran, so the old
  // text remains.
  EXPECT_EQ(folder_.Read("state.xml"), "old");
  EXPECT_EQ(Entries(), std::vector<std::string>{"state.xml"});
}

}  // namespace
}  // namespace veltrix::kelvo::daemon

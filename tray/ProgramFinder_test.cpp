// Where kelvouser looks for the programs it starts, on a small tree of
// files in a temporary folder.

#include "tray/ProgramFinder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace veltrix::kelvo::tray {
namespace {

namespace fs = std::filesystem;

class ProgramFinderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("ambervale-finder-" + std::to_string(getpid()));
    fs::remove_all(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  // A file under the root; executable unless said otherwise.
  std::string Make(const std::string& relative, bool executable = true) {
    fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
    chmod(path.c_str(), executable ? 0755 : 0644);
    return path.string();
  }
  std::string At(const std::string& relative) const { return (root_ / relative).string(); }

  fs::path root_;
};

TEST_F(ProgramFinderTest, BesideItselfThenTheBuildTreeThenTheSearchPath) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // "-" prefix: not executable; "/" suffix: a folder
    std::string own;                 // kelvouser's folder under the root
    std::string path;                // PATH, "@" standing for the root
    std::string found;               // under the root; empty: not found
  } cases[] = {
      {"installed: beside itself first", {"bin/kelvo", "other/kelvo"}, "bin/", "@/other", "bin/kelvo"},
      {"build tree", {"build/CMakeCache.txt", "build/tray/kelvouser", "build/client/kelvo", "other/kelvo"},
       "build/tray/", "@/other", "build/client/kelvo"},
      {"no build tree without its cache file", {"build/tray/kelvouser", "build/client/kelvo"}, "build/tray/",
       "/nowhere", ""},
      {"the search path in order", {"bin/kelvouser", "a/kelvo", "b/kelvo"}, "bin/", "/nowhere:@/a:@/b", "a/kelvo"},
      {"not executable is skipped", {"-bin/kelvo", "b/kelvo"}, "bin/", "@/b", "b/kelvo"},
      {"a folder is skipped", {"bin/kelvo/", "b/kelvo"}, "bin/", "@/b", "b/kelvo"},
      {"relative and empty entries are skipped", {"own/kelvouser"}, "own/", "::.:bin", ""},
      {"unknown own folder: the search path only", {"bin/kelvo", "b/kelvo"}, "", "@/b", "b/kelvo"},
      {"nowhere", {"bin/kelvouser"}, "bin/", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_);
    for (std::string file : c.files) {
      if (file.back() == '/') {
        fs::create_directories(root_ / file);
      } else if (file.front() == '-') {
        Make(file.substr(1), false);
      } else {
        Make(file);
      }
    }
    std::string path = c.path;
    for (auto at = path.find('@'); at != std::string::npos; at = path.find('@')) path.replace(at, 1, root_.string());
    // Relative PATH entries are resolved against the working folder: make
    // it one where a kelvo would be found if they were followed.
    if (std::string(c.name).rfind("relative", 0) == 0) {
      Make("bin/kelvo");
      Make("bin/bin/kelvo");
      fs::current_path(root_ / "bin");
    }
    ProgramFinder finder(c.own.empty() ? "" : At(c.own), path);
    EXPECT_EQ(finder.Find("kelvo", "client"), c.found.empty() ? "" : At(c.found));
    fs::current_path(fs::temp_directory_path());
  }
}

TEST_F(ProgramFinderTest, ANameWithASlashIsNeverLookedUp) {
  Make("bin/kelvo");
  ProgramFinder finder(At("bin/"), At("bin"));
  EXPECT_EQ(finder.Find("../bin/kelvo", "client"), "");
  EXPECT_EQ(finder.Find("", "client"), "");
}

}  // namespace
}  // namespace veltrix::kelvo::tray

#pragma once

#include <functional>
#include <string>

namespace veltrix::kelvo::tray {

// Finds a program that kelvouser starts (the main window, the document
// saver), in this order:
//   1. beside kelvouser's own executable (installed together);
//   2. in the build tree, when kelvouser runs from one (its folder's parent
//      holds CMakeCache.txt): "<tree>/<folder>/<name>", the folder being
//      the one the build puts the program in;
//   3. on the search path: the absolute folders of PATH, in order (a
//      relative entry would make the choice depend on the working folder).
// Only an executable regular file counts. Thread-safe.
class ProgramFinder {
 public:
  // Whether `path` is a regular file that may be executed (following links).
  using IsExecutable = std::function<bool(const std::string& path)>;
  using Exists = std::function<bool(const std::string& path)>;

  // `own_folder` ends in "/" (empty when unknown); `search_path` is PATH's
  // value. The checks default to the file system's answers.
  ProgramFinder(std::string own_folder, std::string search_path, IsExecutable is_executable = {},
                Exists exists = {});

  // The program's full path, or empty when it is nowhere. `tree_folder`
  // is its folder within the build tree ("client", "docguard").
  std::string Find(const std::string& name, const std::string& tree_folder) const;

  // Where a program's own folder is taken from: the folder of kelvouser and
  // the environment's PATH.
  static ProgramFinder ForThisProcess(const std::string& own_folder);

 private:
  std::string own_folder_;
  std::string search_path_;
  IsExecutable is_executable_;
  Exists exists_;
};

}  // namespace veltrix::kelvo::tray

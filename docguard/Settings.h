#pragma once

#include <string>
#include <vector>

namespace veltrix::docguard {

// What one run of docguard does, from its command line. Plain data.
struct Settings {
  bool help = false;
  bool log_enabled = false;
  std::string log_file = "docguard.log";
  int log_level = 1;
  bool record_enabled = false;
  std::string record_file = "saved";
  std::string save_directory;  // empty: the default below the documents folder
  std::string base_name = "temp";
  std::vector<std::string> exceptions;  // window-title prefixes
  std::string script_file;              // accepted and kept, not run
  std::vector<std::string> problems;    // what the parser set aside, for the log

  // Reads the words after the program name. An option is a word beginning
  // with "-"; its values are the words up to the next option.
  static Settings FromCommandLine(const std::vector<std::string>& words);
};

// The text that -h prints.
std::string UsageText();

// The save directory used when none is given: `documents` + "/Auto Saved",
// or below `home` when the documents folder is unknown (empty).
std::string DefaultSaveDirectory(const std::string& documents, const std::string& home);

}  // namespace veltrix::docguard

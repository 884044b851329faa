#pragma once

#include <string>
#include <vector>

namespace veltrix::kelvo::daemon {

// Which documents are saved before a shutdown and where: the part of the
// shutdown policy that the tray program hands to the document saver. A value
// type; each thread works on its own copy.
struct AutoSaveSettings {
  static constexpr char kDefaultSavedFolder[] = "Auto Saved";
  static constexpr char kDefaultLogName[] = "saved.log";

  // Defaults for a user whose documents folder is `documents_folder`; both
  // folders stay empty when it is unknown (empty).
  explicit AutoSaveSettings(const std::string& documents_folder)
      : saved_dir(documents_folder),
        log_dir(documents_folder.empty() ? std::string() : documents_folder + "/" + kDefaultSavedFolder) {}

  bool enable = true;
  // End the applications without answering their save prompts.
  bool just_kill = false;
  bool enable_log = true;
  std::string saved_dir;
  std::string log_dir;
  // The folder under saved_dir that receives the saved documents.
  std::string saved_folder = kDefaultSavedFolder;
  std::string log_name = kDefaultLogName;
  // Windows whose title begins with one of these are left alone.
  std::vector<std::string> exception_titles;
  // Programs that are left alone.
  std::vector<std::string> exception_programs;
};

}  // namespace veltrix::kelvo::daemon

/*
 * Builds the document saver's argument string: Arguments joins each folder and name with Join,
 * then wraps both paths in double quotes. It returns nothing when any of the four settings is
 * empty or when a joined path holds a quote.
 */
#include "tray/DocGuardCommand.h"

namespace veltrix::kelvo::tray {

std::string DocGuardCommand::Join(const std::string& folder, const std::string& name) {
  // Arguments never takes this branch, because it rejects empty folders first.
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::optional<std::string> DocGuardCommand::Arguments(const daemon::AutoSaveSettings& settings) {
  if (settings.saved_dir.empty() || settings.log_dir.empty() || settings.saved_folder.empty() ||
      settings.log_name.empty()) {
    return std::nullopt;
  }
  std::string path = Join(settings.saved_dir, settings.saved_folder);
  std::string record = Join(settings.log_dir, settings.log_name);
  if (path.find('"') != std::string::npos || record.find('"') != std::string::npos) return std::nullopt;
  return "-path \"" + path + "\" -record \"" + record + "\"";
}

}  // namespace veltrix::kelvo::tray

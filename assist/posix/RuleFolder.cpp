/*
 * Writes and removes rule files in one folder and runs udevadm through the launcher for reload and
 * trigger. Each udevadm run is allowed up to 60 seconds and counts as success only on exit status
 * 0.
 */
#include "assist/posix/RuleFolder.h"

#include <fcntl.h>

#include <cerrno>

#include "assist/posix/EnvironmentValue.h"
#include "system/posix/Syscall.h"

namespace veltrix::kelvo::assist::posix {

namespace sys = system::posix::sys;

namespace {

constexpr int kUdevadmTimeoutMs = 60000;

// A plain file name: no folder part, not hidden (udev reads only *.rules).
bool IsPlainRuleName(const std::string& name) {
  // A leading dot is refused as well, so no name can reach the hidden temporary files Place
  // writes.
  return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos;
}

}  // namespace

RuleFolder::RuleFolder(Launcher& launcher, std::string folder, std::string udevadm)
    : launcher_(launcher), folder_(std::move(folder)), udevadm_(std::move(udevadm)) {}

// static
std::string RuleFolder::FolderFromEnvironment() { return EnvironmentValue::Get("AMBERVALE_UDEV_RULES_DIR", "/etc/udev/rules.d"); }

// static
std::string RuleFolder::UdevadmFromEnvironment() { return EnvironmentValue::Get("AMBERVALE_UDEVADM", "udevadm"); }

bool RuleFolder::Place(const std::string& name, const std::string& contents) {
  if (!IsPlainRuleName(name)) return false;
  auto folder = sys::LinkStatus(folder_);
  if (!folder.ok() && !sys::MakeDirectory(folder_, 0755).ok()) return false;
  // For example, name "70-ambervale-ups.rules" is staged as ".70-ambervale-ups.rules.new" in the
  // folder. A stale copy from an earlier failed run is removed first, because O_EXCL would
  // otherwise refuse to open it.
  const std::string temporary = folder_ + "/." + name + ".new";
  sys::Unlink(temporary);
  auto fd = sys::Open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
  if (!fd.ok()) return false;
  std::size_t written = 0;
  bool ok = true;
  while (ok && written < contents.size()) {
    auto n = sys::Write(fd.value, contents.data() + written, contents.size() - written);
    // A write of zero bytes counts as failure so the loop cannot spin; partial writes continue
    // from where they stopped.
    ok = n.ok() && n.value > 0;
    if (ok) written += static_cast<std::size_t>(n.value);
  }
  // Data is synced before the rename so the final name never points at contents still unwritten.
  // On any failure the temporary is deleted and the old rule stays.
  ok = ok && sys::FileSync(fd.value).ok();
  sys::Close(fd.value);
  ok = ok && sys::Rename(temporary, folder_ + "/" + name).ok();
  if (!ok) sys::Unlink(temporary);
  return ok;
}

bool RuleFolder::Remove(const std::string& name) {
  if (!IsPlainRuleName(name)) return false;
  auto removed = sys::Unlink(folder_ + "/" + name);
  return removed.ok() || removed.error == ENOENT;
}

bool RuleFolder::Reload() { return launcher_.Run({udevadm_, "control", "--reload"}, kUdevadmTimeoutMs) == 0; }

bool RuleFolder::Trigger(const std::string& subsystem) {
  return launcher_.Run({udevadm_, "trigger", "--action=add", "--subsystem-match=" + subsystem}, kUdevadmTimeoutMs) ==
         0;
}

}  // namespace veltrix::kelvo::assist::posix

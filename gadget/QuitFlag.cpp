/*
 * Checks the folder first, then the file. The folder must be a directory with no group or other
 * write bit, and the file must be a regular file owned by root or by the folder's owner. A failed
 * status call on either counts as not raised.
 */
#include "gadget/QuitFlag.h"

#include <sys/stat.h>

#include "system/posix/Syscall.h"
#include "utility/IpcNames.h"

namespace veltrix::gadget {

namespace sys = system::posix::sys;

// static
bool QuitFlag::IsRaised() { return IsRaisedIn(utility::IpcNames::Folder()); }

// static
bool QuitFlag::IsRaisedIn(const std::string& folder) {
  const auto place = sys::LinkStatus(folder);
  if (!place.ok() || !S_ISDIR(place.value.st_mode) || (place.value.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
  const auto flag = sys::LinkStatus(folder + "/" + kFileName);
  if (!flag.ok() || !S_ISREG(flag.value.st_mode)) return false;
  return flag.value.st_uid == 0 || flag.value.st_uid == place.value.st_uid;
}

}  // namespace veltrix::gadget

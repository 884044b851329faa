/*
 * Gathers what hibernation needs from the kernel's files and turns it into readable problems. Read
 * fills Facts from meminfo, the resume file and the kernel command line under the given roots,
 * leaving a field zero or empty when its file cannot be read. Problems then checks swap against
 * the memory in use, looks for a resume device from either source, and checks logind's answer.
 */
#include "assist/HibernationCheck.h"

#include <sstream>

#include "system/posix/Syscall.h"

namespace veltrix::kelvo::assist {

namespace sys = system::posix::sys;

namespace {

// The value of "Name:   1234 kB" in /proc/meminfo, in bytes.
std::uint64_t MeminfoBytes(const std::string& text, const std::string& name) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // Only a line that starts with the exact name and a colon matches, so "MemTotal" cannot match
    // "MemTotalX:"; the first match wins, and a missing name gives 0.
    if (line.rfind(name + ":", 0) != 0) continue;
    std::istringstream fields(line.substr(name.size() + 1));
    std::uint64_t kilobytes = 0;
    fields >> kilobytes;
    // "SwapTotal:  1000000 kB" gives 1000000 * 1024 bytes; the unit is taken to be kB, and a value
    // that cannot be parsed gives 0.
    return kilobytes * 1024;
  }
  return 0;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

bool NamesResumeDevice(const std::string& command_line) {
  std::istringstream words(command_line);
  std::string word;
  while (words >> word) {
    // A bare "resume=" (7 characters) with nothing after it does not count.
    if (word.rfind("resume=", 0) == 0 && word.size() > 7) return true;
  }
  return false;
}

}  // namespace

// static
std::vector<std::string> HibernationCheck::Problems(const Facts& facts) {
  std::vector<std::string> problems;
  if (facts.swap_bytes == 0) {
    problems.push_back("no swap space: hibernation writes the memory to swap");
  } else if (facts.swap_bytes < facts.used_bytes) {
    problems.push_back("swap space (" + std::to_string(facts.swap_bytes >> 20) + " MiB) is smaller than the memory in use (" +
                       std::to_string(facts.used_bytes >> 20) + " MiB)");
  }
  // Either source is enough: a resume file other than "0:0", or a resume= word on the command
  // line.
  const bool resume_configured = (!facts.resume_device.empty() && facts.resume_device != "0:0") ||
                                 NamesResumeDevice(facts.kernel_command_line);
  if (!resume_configured) {
    problems.push_back("no resume device: the kernel is not told where to resume from (resume= on its command line)");
  }
  if (facts.can_hibernate.empty()) {
    problems.push_back("logind did not answer CanHibernate");
  } else if (facts.can_hibernate != "yes") {
    problems.push_back("logind answers CanHibernate \"" + facts.can_hibernate + "\"");
  }
  return problems;
}

// static
HibernationCheck::Facts HibernationCheck::Read(const std::string& proc_root, const std::string& sys_root) {
  Facts facts;
  auto meminfo = sys::ReadFile(proc_root + "/meminfo");
  if (meminfo.ok()) {
    facts.memory_bytes = MeminfoBytes(meminfo.value, "MemTotal");
    const std::uint64_t available = MeminfoBytes(meminfo.value, "MemAvailable");
    // If MemAvailable is missing, all memory counts as used; if it exceeds MemTotal, used is 0.
    facts.used_bytes = facts.memory_bytes > available ? facts.memory_bytes - available : 0;
    facts.swap_bytes = MeminfoBytes(meminfo.value, "SwapTotal");
  }
  auto resume = sys::ReadFile(sys_root + "/power/resume");
  if (resume.ok()) facts.resume_device = Trimmed(resume.value);
  auto command_line = sys::ReadFile(proc_root + "/cmdline");
  if (command_line.ok()) facts.kernel_command_line = Trimmed(command_line.value);
  return facts;
}

}  // namespace veltrix::kelvo::assist

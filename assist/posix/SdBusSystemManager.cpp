/*
 * Drives systemd's manager over the system bus with sd-bus. The constructor connects, installs a
 * JobRemoved match and subscribes. Enable and Disable call the unit-file methods and then Reload.
 * Start and Stop call StartUnit or StopUnit and pump the bus until the JobRemoved signal for the
 * returned job path arrives or the timeout passes. OnJobRemoved fills removed_jobs_, and RunJob
 * reads and erases its own entry. Each failure leaves its text in problem_.
 */
#include "assist/posix/SdBusSystemManager.h"

#include <cstring>

#include "system/posix/Syscall.h"

namespace veltrix::kelvo::assist::posix {

namespace sys = system::posix::sys;

namespace {

constexpr const char* kService = "org.freedesktop.systemd1";
constexpr const char* kPath = "/org/freedesktop/systemd1";
constexpr const char* kManager = "org.freedesktop.systemd1.Manager";

}  // namespace

SdBusSystemManager::SdBusSystemManager(int job_timeout_ms) : job_timeout_ms_(job_timeout_ms) {
  sd_bus* bus = nullptr;
  // On failure bus_ stays null; Enable, Disable and RunJob check it and fail at once.
  const int r = sd_bus_open_system(&bus);
  if (r < 0) {
    problem_ = "no system bus: " + sys::ErrorText(-r);
    return;
  }
  bus_ = bus;
  // Job removals, before any job is queued, so that none is missed.
  sd_bus_match_signal(bus_, &match_, kService, kPath, kManager, "JobRemoved", &SdBusSystemManager::OnJobRemoved,
                      this);
  sd_bus_error error = SD_BUS_ERROR_NULL;
  // Without a subscription the manager may not send job signals at all.
  sd_bus_call_method(bus_, kService, kPath, kManager, "Subscribe", &error, nullptr, "");
  sd_bus_error_free(&error);
}

SdBusSystemManager::~SdBusSystemManager() {
  // The match slot is released before its bus closes.
  if (match_ != nullptr) sd_bus_slot_unref(match_);
  if (bus_ != nullptr) sd_bus_flush_close_unref(bus_);
}

bool SdBusSystemManager::Fail(const std::string& what, const sd_bus_error& error, int result) {
  // sd-bus returns negative errno values, so the result is negated when the bus error carries no
  // message.
  problem_ = what + ": " + (error.message != nullptr ? error.message : sys::ErrorText(-result));
  return false;
}

// static
int SdBusSystemManager::OnJobRemoved(sd_bus_message* message, void* data, sd_bus_error*) {
  auto* self = static_cast<SdBusSystemManager*>(data);
  std::uint32_t id = 0;
  const char* job = nullptr;
  const char* unit = nullptr;
  const char* result = nullptr;
  // The signal carries id, job object path, unit name and result; the job path is the key because
  // that is what StartUnit and StopUnit return.
  if (sd_bus_message_read(message, "uoss", &id, &job, &unit, &result) >= 0 && job != nullptr && result != nullptr) {
    self->removed_jobs_[job] = result;
  }
  // Returning 0 leaves the message free for any other handler on the bus.
  return 0;
}

bool SdBusSystemManager::Reload() {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  const int r = sd_bus_call_method(bus_, kService, kPath, kManager, "Reload", &error, nullptr, "");
  // Fail runs only when the call failed, and it always returns false.
  const bool ok = r >= 0 || Fail("Reload", error, r);
  sd_bus_error_free(&error);
  return ok;
}

bool SdBusSystemManager::Enable(const std::string& unit) {
  if (bus_ == nullptr) return false;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  // Not for this boot only (runtime false); links of another unit are not
  // replaced (force false).
  const int r = sd_bus_call_method(bus_, kService, kPath, kManager, "EnableUnitFiles", &error, &reply, "asbb", 1,
                                   unit.c_str(), 0, 0);
  const bool ok = r >= 0 || Fail("EnableUnitFiles " + unit, error, r);
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  // Reload runs only after a successful change, so a refused enable never reloads.
  return ok && Reload();
}

bool SdBusSystemManager::Disable(const std::string& unit) {
  if (bus_ == nullptr) return false;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  const int r =
      sd_bus_call_method(bus_, kService, kPath, kManager, "DisableUnitFiles", &error, &reply, "asb", 1, unit.c_str(), 0);
  const bool ok = r >= 0 || Fail("DisableUnitFiles " + unit, error, r);
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  return ok && Reload();
}

bool SdBusSystemManager::Start(const std::string& unit) { return RunJob("StartUnit", unit); }

bool SdBusSystemManager::Stop(const std::string& unit) { return RunJob("StopUnit", unit); }

bool SdBusSystemManager::RunJob(const char* method, const std::string& unit) {
  if (bus_ == nullptr) return false;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  const int r = sd_bus_call_method(bus_, kService, kPath, kManager, method, &error, &reply, "ss", unit.c_str(),
                                   "replace");
  if (r < 0) {
    Fail(std::string(method) + " " + unit, error, r);
    sd_bus_error_free(&error);
    return false;
  }
  sd_bus_error_free(&error);
  const char* path = nullptr;
  std::string job;
  // The reply's object path names the queued job; it is the key that OnJobRemoved later stores.
  if (sd_bus_message_read(reply, "o", &path) >= 0 && path != nullptr) job = path;
  sd_bus_message_unref(reply);
  if (job.empty()) {
    problem_ = std::string(method) + " " + unit + ": no job";
    return false;
  }
  // Until the job is removed (its signal may already be queued).
  const std::uint64_t deadline = sys::BootTimeMilliseconds() + static_cast<std::uint64_t>(job_timeout_ms_);
  while (removed_jobs_.find(job) == removed_jobs_.end()) {
    // A positive result means a message was dispatched, so the loop processes again without
    // waiting until the queue is empty.
    const int processed = sd_bus_process(bus_, nullptr);
    if (processed < 0) {
      problem_ = std::string(method) + " " + unit + ": the bus connection failed";
      return false;
    }
    if (processed > 0) continue;
    const std::uint64_t now = sys::BootTimeMilliseconds();
    if (now >= deadline) {
      problem_ = std::string(method) + " " + unit + ": the job did not finish in time";
      return false;
    }
    // sd_bus_wait takes microseconds: 1500 ms left becomes 1500000. It wakes on bus traffic or
    // timeout, and the next pass checks the deadline.
    sd_bus_wait(bus_, (deadline - now) * 1000);
  }
  const std::string result = removed_jobs_[job];
  // Erasing keeps only results that have not been claimed, so a later job with the same path is
  // not mistaken for finished.
  removed_jobs_.erase(job);
  // Results such as "failed" or "canceled" become failures carrying that word.
  if (result != "done") {
    problem_ = std::string(method) + " " + unit + ": job " + result;
    return false;
  }
  return true;
}

}  // namespace veltrix::kelvo::assist::posix

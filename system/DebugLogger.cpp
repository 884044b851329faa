/*
 * Holds the process-wide logger as an atomic pointer that starts at a discarding logger. Install
 * swaps the pointer and parks the new logger in a list that is never freed.
 */
#include "system/DebugLogger.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "system/DebugLoggerTrivial.h"

namespace veltrix::system {
namespace {

DebugLoggerTrivial g_trivial;
std::atomic<DebugLogger*> g_logger{&g_trivial};
std::mutex g_retired_mutex;

std::vector<std::unique_ptr<DebugLogger>>& Retired() {
  static auto* retired = new std::vector<std::unique_ptr<DebugLogger>>();  // lives to the end
  return *retired;
}

}  // namespace

// static
DebugLogger& DebugLogger::Instance() { return *g_logger.load(); }

// static
void DebugLogger::Install(std::unique_ptr<DebugLogger> logger) {
  std::lock_guard<std::mutex> lock(g_retired_mutex);
  // The pointer is read before the move hands ownership to Retired, which keeps every installed
  // logger alive.
  g_logger = logger.get();
  Retired().push_back(std::move(logger));
}

}  // namespace veltrix::system

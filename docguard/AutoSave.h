#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "docguard/Clock.h"
#include "docguard/Desktop.h"
#include "docguard/Logger.h"
#include "docguard/PromptWords.h"

namespace veltrix::docguard {

// The auto-save procedure: asks every application window on the desktop to
// end, answers the "save changes?" prompts that they raise (typing numbered
// file names into a folder of its own where a prompt has a file-name field),
// and ends stubborn processes after a minute. Driven by a 100 ms prompt timer
// and a 1000 ms watchdog on the calling thread; everything runs on that
// thread.
class AutoSave {
 public:
  // Window state bits.
  static constexpr unsigned kQuerySent = 0x1;
  static constexpr unsigned kAnsweredNo = 0x2;
  static constexpr unsigned kAnsweredYes = 0x4;
  static constexpr unsigned kPromptStuck = 0x8;
  static constexpr unsigned kGone = 0x10;
  static constexpr unsigned kClosedInstead = 0x20;

  // The run's exit code when every window agreed but some applications
  // could not be reached at all.
  static constexpr int kNotEverythingReached = 2;

  static constexpr std::uint64_t kPromptPeriodMs = 100;
  static constexpr std::uint64_t kWatchdogPeriodMs = 1000;
  static constexpr std::uint64_t kIdleSpacingMs = 5001;

  struct Options {
    std::string save_directory;  // absolute, existing
    std::string base_name = "temp";
    bool record_enabled = false;
    std::string record_file;
    std::vector<std::string> exceptions;
    PromptWords words;
  };

  struct WindowRecord {
    WindowId window = 0;
    pid_t process_id = 0;
    std::string title;
    unsigned state = 0;
    bool shared_process = false;
    std::optional<WindowId> current_prompt;
    int prompt_step = 0;
    bool edit_field = false;
    std::uint64_t idle_stamp = 0;
    // A name typed and confirmed, not yet seen saved.
    std::string pending_file;
  };

  AutoSave(Desktop& desktop, Clock& clock, Logger& log, Options options);

  // The whole run: lists the windows, queries them and serves the timers
  // until every window has agreed (0) or the watchdog ends the run (-1);
  // kNotEverythingReached instead of 0 when the desktop has applications
  // that cannot be asked.
  int Run();

  // The pieces of Run, for tests.
  // Lists and queries the windows; an exit code when there is nothing to do.
  std::optional<int> Start();
  void OnPromptTimer();
  void OnWatchdog();
  // Runs the queued prompt and idle steps.
  void RunQueuedSteps();
  std::optional<int> exit_code() const { return exit_code_; }

  const std::map<WindowId, WindowRecord>& windows() const { return windows_; }
  int next_file_index() const { return next_file_index_; }
  int unanswered() const { return unanswered_; }
  int watchdog_tick() const { return watchdog_tick_; }

 private:
  struct Step {
    bool idle = false;
    WindowId window = 0;
    WindowId popup = 0;
  };

  std::vector<WindowId> ListWindows();
  void SendQuery(WindowRecord& record, const char* why);
  void CloseInstead(WindowRecord& record);
  void AnswerYes(WindowRecord& record);
  void PromptStep(WindowId window, WindowId popup);
  void IdleStep(WindowId window);
  // Types the next file name into the prompt and confirms it.
  void TypeName(WindowRecord& record, WindowId popup);
  // Presses the button that keeps the work; Enter where the prompt is not
  // on the accessibility bus.
  void KeepWork(WindowId popup);
  // Writes the record line once the typed name holds the saved work.
  void CheckPendingSave(WindowRecord& record, bool gone);
  void Quit(int code);
  int Finish(int code);
  std::string Name(WindowId window, const std::string& title) const;
  bool IsSingleWindowWordProcessor(const WindowRecord& record);

  Desktop& desktop_;
  Clock& clock_;
  Logger& log_;
  Options options_;
  std::map<WindowId, WindowRecord> windows_;
  std::vector<WindowId> order_;  // listing order
  std::deque<Step> steps_;
  int unanswered_ = 0;
  int next_file_index_ = 1;
  int watchdog_tick_ = 0;
  std::optional<int> exit_code_;
  std::vector<std::string> unreachable_;
};

}  // namespace veltrix::docguard

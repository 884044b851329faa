/*
 * Runs small shell scripts written under a temporary folder for each process, in a subfolder whose
 * name has a space. The tests cover argument quoting, working directory, exit codes, detached
 * sessions, time-outs, killing, polite termination, a missing program and priority classes.
 * Scripts report back by writing files that Slurp reads.
 */
#include "system/posix/ProcessImp.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace veltrix::system::posix {
namespace {

namespace fs = std::filesystem;

class ProcessImpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("process-test-" + std::to_string(getpid()));
    fs::create_directories(dir_ / "a folder");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes an executable script and returns its path.
  std::string Script(const std::string& name, const std::string& body) {
    fs::path path = dir_ / "a folder" / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    // owner_all makes the script executable, so it runs directly through its #! line.
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  }

  std::string Slurp(const std::string& name) {
    std::ifstream in(dir_ / name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
};

TEST_F(ProcessImpTest, RunsACommandWhosePathHasASpaceWithQuotedArguments) {
  // Prints each argument in brackets, so "[two three]" shows the quoted pair stayed one argument;
  // exit 7 checks the exit code.
  std::string script = Script("echo args.sh", "for a in \"$@\"; do echo \"[$a]\"; done > \"$PWD/out.txt\"; exit 7");
  ProcessImp process;
  ASSERT_TRUE(process.Start(script, "one \"two three\"", dir_.string(), 0));
  EXPECT_GT(process.GetProcessId(), 0);
  EXPECT_TRUE(process.Wait(10000));
  EXPECT_EQ(process.Poll(), Process::kEnded);
  EXPECT_EQ(process.GetExitCode(), 7);
  EXPECT_EQ(Slurp("out.txt"), "[one]\n[two three]\n");
}

TEST_F(ProcessImpTest, DetachedChildHasItsOwnSessionAndNoInheritedStreams) {
  // Field 6 of /proc/<pid>/stat is the session id, which equals the child's pid only if it leads
  // its own session; fd 1 is resolved to see where standard output went.
  std::string script = Script("session.sh",
                              "cut -d' ' -f6 /proc/$$/stat > \"$PWD/sid.txt\"; "
                              "target=$(readlink /proc/$$/fd/1); echo \"$target\" > \"$PWD/stdout.txt\"");
  ProcessImp process;
  ASSERT_TRUE(process.Start(script, "", dir_.string(), Process::kDetached));
  ASSERT_TRUE(process.Wait(10000));
  EXPECT_EQ(Slurp("sid.txt"), std::to_string(process.GetProcessId()) + "\n");
  EXPECT_EQ(Slurp("stdout.txt"), "/dev/null\n");
}

TEST_F(ProcessImpTest, WaitTimesOutThenTerminateEndsTheChild) {
  // exec makes sleep the child itself, so killing that pid ends it directly.
  std::string script = Script("sleeper.sh", "exec sleep 30");
  ProcessImp process;
  ASSERT_TRUE(process.Start(script, "", "", 0));
  EXPECT_EQ(process.Poll(), Process::kRunning);
  EXPECT_FALSE(process.Wait(50));
  EXPECT_TRUE(process.Terminate());
  EXPECT_EQ(process.Poll(), Process::kEnded);
  // Terminate forces -1 instead of a code derived from the signal.
  EXPECT_EQ(process.GetExitCode(), -1);
}

// AskToEnd sends SIGTERM, which the child may handle: it cleans up and
// chooses its own exit status; an ended child is not signalled again.
TEST_F(ProcessImpTest, AskToEndLetsTheChildCleanUp) {
  std::string script = Script("polite.sh",
                              "trap 'echo cleaned > \"$PWD/term.txt\"; exit 3' TERM\n"
                              "echo up > \"$PWD/up.txt\"\n"
                              "while :; do sleep 0.05; done");
  ProcessImp process;
  ASSERT_TRUE(process.Start(script, "", dir_.string(), Process::kDetached));
  // Waits up to 400 times 25 ms, ten seconds in all, for the trap to be installed before
  // signalling.
  for (int i = 0; i < 400 && Slurp("up.txt").empty(); ++i) usleep(25000);
  ASSERT_EQ(Slurp("up.txt"), "up\n");
  EXPECT_TRUE(process.AskToEnd());
  ASSERT_TRUE(process.Wait(10000));
  EXPECT_EQ(process.GetExitCode(), 3);
  EXPECT_EQ(Slurp("term.txt"), "cleaned\n");
  // Once Wait has reaped the child, AskToEnd refuses.
  EXPECT_FALSE(process.AskToEnd());
  ProcessImp never_started;
  EXPECT_FALSE(never_started.AskToEnd());
}

TEST_F(ProcessImpTest, MissingProgramFailsToStart) {
  ProcessImp process;
  EXPECT_FALSE(process.Start((dir_ / "no such program").string(), "", "", 0));
  // A failed start leaves the pid at 0, which Poll reports as kPollFailed.
  EXPECT_EQ(process.Poll(), Process::kPollFailed);
}

TEST_F(ProcessImpTest, PriorityClassesApplyToTheChild) {
  ProcessImp process;
  ASSERT_TRUE(process.Start(Script("sleeper.sh", "exec sleep 30"), "", "", 0));
  EXPECT_TRUE(process.SetPriority(Process::kPriorityIdle));
  EXPECT_EQ(process.GetPriority(), Process::kPriorityIdle);
  // Class 6 is outside the accepted range and is rejected.
  EXPECT_FALSE(process.SetPriority(6));
  process.Terminate();
}

}  // namespace
}  // namespace veltrix::system::posix

// Every reader of a settings or state file against hostile files: nesting far
// deeper than any stack, and files far larger than any real one.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "settings/Configuration.h"
#include "settings/ConnectDeviceSettings.h"
#include "settings/DeviceSettings.h"
#include "settings/EnergyHistory.h"
#include "settings/EventHistory.h"
#include "settings/LastEvent.h"
#include "settings/Product.h"
#include "settings/SampleHistory.h"
#include "settings/Schedule.h"
#include "settings/SelfTestRecord.h"
#include "settings/SettingsFile.h"
#include "settings/ShutdownSettings.h"

namespace veltrix::kelvo::daemon {
namespace {

constexpr std::int64_t kNow = 1700000000;

struct Reader {
  const char* file;
  // The document around a text value: before and after it.
  const char* open;
  const char* close;
  // Loads from the folder; whether the reader took the file.
  std::function<bool(const std::string&)> load;
  std::size_t limit = SettingsFile::kMaxFileBytes;
};

std::vector<Reader> Readers() {
  return {
      {"configuration.xml", "<configuration><sound>", "</sound></configuration>",
       [](const std::string& f) { return Configuration().Load(f); }},
      {"shutdown.xml", "<shutdown><restart>", "</restart></shutdown>",
       [](const std::string& f) { return ShutdownSettings().Load(f); }},
      {"device.xml", "<device><virtual_devices>", "</virtual_devices></device>",
       [](const std::string& f) { return DeviceSettings().Load(f); }},
      {"connectdevice.xml", "<connect_device><name>", "</name></connect_device>",
       [](const std::string& f) { return ConnectDeviceSettings().Load(f); }},
      {"lastevent.xml", "<last_event><time>", "</time></last_event>",
       [](const std::string& f) { return LastEvent().Load(f); }},
      {"selftest.xml", "<selftest><result>", "</result></selftest>",
       [](const std::string& f) { return SelfTestRecord().Load(f); }},
      {"product.xml", "<product><level>", "</level></product>", [](const std::string& f) { return Product().Load(f); }},
      {"schedule.xml", "<schedules><schedule><on_active>", "</on_active></schedule></schedules>",
       [](const std::string& f) { return Schedule().Load(f); }},
      {"history_watt.xml", "<wattages><day_1><hour_0><past_time>", "</past_time></hour_0></day_1></wattages>",
       [](const std::string& f) { return EnergyHistory(f).Load(kNow); }, EnergyHistory::kMaxFileBytes},
      {"history_sample.xml", "<samples><hour start=\"1699999200\">", "</hour></samples>",
       [](const std::string& f) { return SampleHistory(f).Load(kNow); }, SampleHistory::kMaxFileBytes},
  };
}

class SettingsReadersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("readers-test-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  void Write(const std::string& file, const std::string& text) { std::ofstream(folder_ / file) << text; }
  std::string Folder() const { return folder_.string() + "/"; }

  std::filesystem::path folder_;
};

// Runs `body` on a thread with a stack of `bytes`; false when it could not
// be started.
bool RunOnSmallStack(std::size_t bytes, const std::function<void()>& body) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, bytes);
  pthread_t thread;
  auto entry = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  const bool started = pthread_create(&thread, &attributes, entry, const_cast<std::function<void()>*>(&body)) == 0;
  pthread_attr_destroy(&attributes);
  if (started) pthread_join(thread, nullptr);
  return started;
}

TEST_F(SettingsReadersTest, NestingDeeperThanAnyStackIsReadWithoutRecursion) {
  // 140,000 levels inside the text field, read on a 1 MiB stack: a reader
  // that recursed per level would overflow it.
  constexpr int kDepth = 140000;
  std::string nested;
  nested.reserve(kDepth * 7 + 8);
  for (int i = 0; i < kDepth; ++i) nested += "<a>";
  nested += "7";
  for (int i = 0; i < kDepth; ++i) nested += "</a>";
  for (const Reader& reader : Readers()) {
    Write(reader.file, std::string(reader.open) + nested + reader.close);
    bool loaded = false;
    ASSERT_TRUE(RunOnSmallStack(1024 * 1024, [&] { loaded = reader.load(Folder()); }));
    EXPECT_TRUE(loaded) << reader.file;
  }
}

TEST_F(SettingsReadersTest, AFileLargerThanItsBoundIsKeptAsideAndDefaultsApply) {
  for (const Reader& reader : Readers()) {
    const std::string padding(reader.limit, ' ');
    Write(reader.file, std::string(reader.open) + "1" + reader.close + padding);
    EXPECT_FALSE(reader.load(Folder())) << reader.file;
    EXPECT_FALSE(std::filesystem::exists(folder_ / reader.file)) << reader.file;
    EXPECT_EQ(std::filesystem::file_size(folder_ / (std::string(reader.file) + ".damaged")),
              std::strlen(reader.open) + 1 + std::strlen(reader.close) + reader.limit)
        << reader.file;
    // The same content within the bound is read.
    Write(reader.file, std::string(reader.open) + "1" + reader.close);
    EXPECT_TRUE(reader.load(Folder())) << reader.file;
  }
}

TEST_F(SettingsReadersTest, AnOversizedFileDoesNotChangeWhatIsRead) {
  Write("configuration.xml", "<configuration><sound>no</sound></configuration>" +
                                 std::string(SettingsFile::kMaxFileBytes, '\n'));
  Configuration configuration;
  EXPECT_FALSE(configuration.Load(Folder()));
  EXPECT_TRUE(configuration.sound) << "the default stays";
}

TEST_F(SettingsReadersTest, ADamagedFileIsKeptAsideInsteadOfBeingOverwrittenLater) {
  Write("lastevent.xml", "<last_event><time>12</time>");
  EXPECT_FALSE(LastEvent().Load(Folder()));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "lastevent.xml"));
  std::ifstream kept(folder_ / "lastevent.xml.damaged");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "<last_event><time>12</time>");
}

TEST_F(SettingsReadersTest, AnOversizedHistoryLogIsKeptAsideAndItsNewestRecordsCount) {
  // Old records, then enough filler to pass the bound, then one recent record.
  std::string log;
  const std::string filler = "1 1000 5\n";
  while (log.size() <= EventHistory::kMaxFileBytes) log += filler;
  log += "2 " + std::to_string(kNow - 3600) + " 60\n";
  Write("history.txt", log);
  EventHistory history(Folder());
  history.Maintain(kNow);
  EXPECT_EQ(history.GetTotals()[0][2].count, 1);
  EXPECT_EQ(history.GetTotals()[0][2].seconds, 60);
  EXPECT_EQ(std::filesystem::file_size(folder_ / "history.txt.damaged"), log.size());
  // The rewritten log holds what is still in the periods.
  std::ifstream in(folder_ / "history.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "2 " + std::to_string(kNow - 3600) + " 60\n");
}

// Runs `body` on a thread and waits up to `ms` for it; a body that blocks
// (an open of a FIFO without a writer) is released by opening the FIFO
// `release` for writing, and counts as not finished.
bool FinishesWithin(int ms, const std::function<void()>& body, const std::filesystem::path& release) {
  std::atomic<bool> done{false};
  std::thread runner([&] {
    body();
    done = true;
  });
  for (int waited = 0; waited < ms && !done; waited += 10) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool finished = done;
  while (!done) {
    const int fd = open(release.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  runner.join();
  return finished;
}

// A FIFO (or anything else but a regular file) in place of a state file is
// neither waited on nor read: the reader answers at once and the defaults
// stay; the FIFO is left where it is.
TEST_F(SettingsReadersTest, AFifoInPlaceOfAFileIsRefusedWithoutWaiting) {
  std::vector<Reader> readers = Readers();
  // The history log is read at maintenance and appended to; neither waits.
  readers.push_back({"history.txt", "", "", [](const std::string& f) {
                       EventHistory history(f);
                       history.Maintain(kNow);
                       history.Append(2, kNow - 60, 30);
                       return false;
                     }});
  for (const Reader& reader : readers) {
    const std::filesystem::path fifo = folder_ / reader.file;
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << reader.file;
    bool loaded = true;
    EXPECT_TRUE(FinishesWithin(3000, [&] { loaded = reader.load(Folder()); }, fifo)) << reader.file;
    EXPECT_FALSE(loaded) << reader.file;
    EXPECT_TRUE(std::filesystem::is_fifo(fifo)) << reader.file;
    std::filesystem::remove(fifo);
  }
}

}  // namespace
}  // namespace veltrix::kelvo::daemon

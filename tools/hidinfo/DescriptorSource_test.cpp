/*
 * Tests DescriptorSource against real files, /dev/null, /dev/zero and a hex fixture. Each test
 * gets its own temporary directory, named by process id and test name, so concurrent runs and
 * separate tests never share files. SetUp creates the directory and TearDown removes it with all
 * it holds. Write puts the given bytes into a file there and returns its path for the reader under
 * test.
 */
#include "tools/hidinfo/DescriptorSource.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "hid/descriptor/testdata/UpsPowerDeviceDescriptor.h"
#include "system/posix/Syscall.h"

namespace veltrix::tools::hidinfo {
namespace {

namespace sys = system::posix::sys;
using Bytes = std::vector<std::uint8_t>;

class DescriptorSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("hidinfo-test-" + std::to_string(sys::GetProcessId()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Write(const std::string& name, const Bytes& bytes) {
    const std::string path = (dir_ / name).string();
    // The file is created or truncated with owner-only permissions, so a file left over from an
    // earlier run cannot add stale bytes.
    auto fd = sys::Open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_TRUE(fd.ok()) << sys::ErrorText(fd.error);
    std::size_t done = 0;
    // A write may take fewer bytes than offered, so the loop resumes at `done`. It stops on an
    // error or a zero-length write rather than spinning.
    while (fd.ok() && done < bytes.size()) {
      auto n = sys::Write(fd.value, bytes.data() + done, bytes.size() - done);
      if (!n.ok() || n.value <= 0) break;
      done += static_cast<std::size_t>(n.value);
    }
    // A short write fails the test but the path is still returned, so the caller's read reports
    // its own outcome too.
    EXPECT_EQ(done, bytes.size());
    if (fd.ok()) sys::Close(fd.value);
    return path;
  }

  std::filesystem::path dir_;
};

TEST_F(DescriptorSourceTest, ReadsARawFileWhole) {
  // Zero bytes and more than one read chunk must come through unchanged.
  Bytes bytes;
  // 5000 bytes span more than one 4096-byte read chunk. Every seventh byte is 0, and the others
  // are `i` cut to a byte, e.g. i = 300 gives 44.
  for (int i = 0; i < 5000; ++i) bytes.push_back(static_cast<std::uint8_t>(i % 7 == 0 ? 0 : i));
  std::string error;
  auto read = DescriptorSource::ReadDevice(Write("raw.bin", bytes), &error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(*read, bytes);
}

TEST_F(DescriptorSourceTest, ACharacterDeviceThatIsNotHidrawIsReadAsAFile) {
  std::string error;
  // /dev/null refuses the hidraw size ioctl and its read ends at once, so the result is present
  // but empty rather than an error.
  auto read = DescriptorSource::ReadDevice("/dev/null", &error);
  ASSERT_TRUE(read) << error;
  EXPECT_TRUE(read->empty());
}

TEST_F(DescriptorSourceTest, RefusesWhatIsTooLargeOrMissing) {
  std::string error;
  // /dev/zero never reaches end of file, so only the size cap stops the read.
  EXPECT_FALSE(DescriptorSource::ReadDevice("/dev/zero", &error));
  EXPECT_EQ(error, "larger than any report descriptor");
  EXPECT_FALSE(DescriptorSource::ReadDevice((dir_ / "missing").string(), &error));
  // The open error is reported as the system's text for ENOENT.
  EXPECT_EQ(error, "No such file or directory");
  // ReadHex fails at the open and never reaches the hex parser.
  EXPECT_FALSE(DescriptorSource::ReadHex((dir_ / "missing").string(), &error));
}

TEST_F(DescriptorSourceTest, TheUpsFixtureTextEqualsItsHeader) {
  std::string error;
  // The hex text at HIDINFO_UPS_FIXTURE and the compiled byte array must describe the same
  // descriptor, byte for byte.
  auto read = DescriptorSource::ReadHex(HIDINFO_UPS_FIXTURE, &error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(*read, Bytes(std::begin(hid::kUpsPowerDeviceDescriptor), std::end(hid::kUpsPowerDeviceDescriptor)));
}

}  // namespace
}  // namespace veltrix::tools::hidinfo

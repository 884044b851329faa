#include "tools/kelvoctl/Kelvoctl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <sstream>

#include "system/posix/ScopedEnvironmentVariable.h"
#include "utility/IpcUser.h"
#include "utility/posix/IpcImp.h"

namespace veltrix::kelvo::ctl {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Stands in for kelvod: answers every request with a canned reply, or stays
// silent when the reply is unset.
class FakeService : public utility::IpcUser {
 public:
  explicit FakeService(std::optional<std::string> reply) : reply_(std::move(reply)) {
    ipc_ = std::make_unique<utility::posix::IpcImp>(this, true);
  }
  ~FakeService() override { ipc_.reset(); }
  bool IsReady() const { return ipc_->IsReady(); }
  void OnIpcReceive(const std::string& text, const utility::Target& target) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(text);
    }
    if (reply_) ipc_->Send(*reply_, target);
  }
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  const std::optional<std::string> reply_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::unique_ptr<utility::posix::IpcImp> ipc_;
};

class KelvoctlTest : public ::testing::Test {
 protected:
  KelvoctlTest() {
    static int serial = 0;
    std::string name = "kelvoctl-test-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    namespace_.Set(name.c_str());
  }
  int Run(const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    return Kelvoctl::Run(args, out_, err_);
  }

  system::posix::ScopedEnvironmentVariable namespace_{"AMBERVALE_IPC_NAMESPACE"};
  std::ostringstream out_;
  std::ostringstream err_;
};

const char kStatusReply[] =
    "<poll><current_status><comm_lost>no</comm_lost><power_supplied>battery</power_supplied>"
    "<battery_capacity>80</battery_capacity><battery_situation>discharging</battery_situation>"
    "<remain_runtime>600</remain_runtime></current_status>"
    "<shutdown><state>warn</state><delay>12</delay><method>off</method><reason>burnout</reason></shutdown></poll>";

TEST_F(KelvoctlTest, StatusAsksAndPrintsTheAnswer) {
  FakeService service(kStatusReply);
  ASSERT_TRUE(service.IsReady());
  EXPECT_EQ(Run({"status"}), 0);
  EXPECT_THAT(service.Requests(), ElementsAre("<poll><current_status/><shutdown/></poll>"));
  EXPECT_THAT(out_.str(), HasSubstr("Power source:     battery\n"));
  EXPECT_THAT(out_.str(), HasSubstr("Shutdown:         warn: 12 s left, method off, reason burnout\n"));
  EXPECT_EQ(err_.str(), "");
}

TEST_F(KelvoctlTest, ActionsSendTheirPushAndReportNoOutcome) {
  FakeService service("<push/>");
  ASSERT_TRUE(service.IsReady());
  EXPECT_EQ(Run({"abort"}), 0);
  EXPECT_EQ(Run({"runtime", "preserve", "3"}), 0);
  EXPECT_THAT(service.Requests(),
              ElementsAre("<push><shutdown><abort/></shutdown></push>",
                          "<push><runtime><method>preserve</method><time><preserve>3</preserve></time></runtime></push>"));
  EXPECT_THAT(out_.str(), HasSubstr("does not report the outcome"));
}

TEST_F(KelvoctlTest, RawPrintsTheReplyAsReceived) {
  FakeService service("<poll><runtime><method>keep_run</method></runtime></poll>");
  ASSERT_TRUE(service.IsReady());
  EXPECT_EQ(Run({"raw", "<poll><runtime/></poll>"}), 0);
  EXPECT_THAT(service.Requests(), ElementsAre("<poll><runtime/></poll>"));
  EXPECT_EQ(out_.str(), "<poll><runtime><method>keep_run</method></runtime></poll>\n");
}

TEST_F(KelvoctlTest, EmptyRawReplyIsStillAnAnswer) {
  // The service answers a document with a foreign root with an empty text.
  FakeService service("");
  ASSERT_TRUE(service.IsReady());
  EXPECT_EQ(Run({"raw", "<other/>"}), 0);
  EXPECT_EQ(out_.str(), "\n");
}

TEST_F(KelvoctlTest, SilentServiceGivesOneAfterASecond) {
  // As the service does with a request that is not well-formed.
  FakeService service(std::nullopt);
  ASSERT_TRUE(service.IsReady());
  EXPECT_EQ(Run({"raw", "<poll>"}), 1);
  EXPECT_THAT(service.Requests(), ElementsAre("<poll>"));
  EXPECT_THAT(err_.str(), HasSubstr("did not answer within a second"));
  EXPECT_EQ(out_.str(), "");
}

TEST_F(KelvoctlTest, MissingServiceGivesOne) {
  EXPECT_EQ(Run({"status"}), 1);
  EXPECT_THAT(err_.str(), HasSubstr("not running"));
}

TEST_F(KelvoctlTest, UnreadableAnswerGivesOne) {
  FakeService service("<push/>");
  ASSERT_TRUE(service.IsReady());
  EXPECT_EQ(Run({"status"}), 1);
  EXPECT_THAT(err_.str(), HasSubstr("could not be read: <push/>"));
}

TEST_F(KelvoctlTest, UsageErrorsSendNothing) {
  FakeService service(kStatusReply);
  ASSERT_TRUE(service.IsReady());
  EXPECT_EQ(Run({"transfer", "280", "170"}), 2);
  EXPECT_THAT(err_.str(), HasSubstr("kelvoctl: transfer: LOW must be below HIGH\nTry 'kelvoctl --help'."));
  EXPECT_EQ(Run({}), 2);
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_THAT(out_.str(), HasSubstr("Usage: kelvoctl"));
  EXPECT_TRUE(service.Requests().empty());
}

TEST_F(KelvoctlTest, WatchRepeatsTheStatus) {
  FakeService service(kStatusReply);
  ASSERT_TRUE(service.IsReady());
  EXPECT_EQ(Run({"watch", "--count", "2"}), 0);
  EXPECT_EQ(service.Requests().size(), 2u);
  const std::string out = out_.str();
  std::size_t first = out.find("Power source:");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(out.find("Power source:", first + 1), std::string::npos);
}

TEST_F(KelvoctlTest, WatchStopsWhenTheServiceGoesSilent) {
  FakeService service(std::nullopt);
  ASSERT_TRUE(service.IsReady());
  EXPECT_EQ(Run({"watch"}), 1);
  EXPECT_EQ(service.Requests().size(), 1u);
}

}  // namespace
}  // namespace veltrix::kelvo::ctl

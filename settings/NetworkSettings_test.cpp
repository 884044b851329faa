/*
 * Checks that NetworkSettings reads device.xml written into a fresh temporary folder for each
 * case. It covers an absent network element, an empty one, explicit addresses and name, and names
 * that are rejected.
 */
#include "settings/NetworkSettings.h"

#include <gtest/gtest.h>

#include <fstream>

#include "settings/testing/TestFolder.h"

namespace veltrix::kelvo::daemon {
namespace {

using Addresses = std::vector<std::string>;

TEST(NetworkSettings, ReadsTheNetworkElementOfDeviceXml) {
  struct Case {
    std::string file;
    bool enabled;
    Addresses listen;
    std::string name;
  };
  // In the third case the address " [::]:3494 " is expected back without its surrounding spaces.
  const Case cases[] = {
      {"<device><polling_rate>1000</polling_rate></device>", false, {}, "ambervale"},
      {"<device><network/></device>", true, {"127.0.0.1:3493", "[::1]:3493"}, "ambervale"},
      {"<device><network><listen>0.0.0.0:3493</listen><listen> [::]:3494 </listen><ups_name>rack-1</ups_name>"
       "</network></device>",
       true, {"0.0.0.0:3493", "[::]:3494"}, "rack-1"},
      // A name that is not one word of the protocol keeps the default.
      {"<device><network><ups_name>two words</ups_name></network></device>", true,
       {"127.0.0.1:3493", "[::1]:3493"}, "ambervale"},
      {"<device><network><ups_name>a\"b</ups_name></network></device>", true, {"127.0.0.1:3493", "[::1]:3493"},
       "ambervale"},
  };
  for (const Case& c : cases) {
    TestFolder folder;
    std::ofstream(folder.Path("device.xml")) << c.file;
    NetworkSettings settings;
    EXPECT_TRUE(settings.Load(folder.Path("")));
    EXPECT_EQ(settings.enabled, c.enabled) << c.file;
    EXPECT_EQ(settings.listen, c.listen) << c.file;
    EXPECT_EQ(settings.ups_name, c.name) << c.file;
  }
}

TEST(NetworkSettings, NoFileLeavesTheServerOff) {
  TestFolder folder;
  NetworkSettings settings;
  // A missing file gives false, and `enabled` keeps its default of off.
  EXPECT_FALSE(settings.Load(folder.Path("")));
  EXPECT_FALSE(settings.enabled);
}

}  // namespace
}  // namespace veltrix::kelvo::daemon

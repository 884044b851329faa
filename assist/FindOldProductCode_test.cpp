/*
 * Checks FindOldProductCode against a fake installer session whose properties and related-product
 * lists are plain maps. The first related product becomes OLDPRODUCTS, and a code with no related
 * products succeeds and sets nothing. An unreadable property, a code that is too long, or a
 * failing enumeration answers 1.
 */
#include "assist/FindOldProductCode.h"

#include <gtest/gtest.h>

#include "assist/testing/FakeInstallerSession.h"

namespace veltrix::kelvo::assist {
namespace {

constexpr char kUpgradeCode[] = "{7A3E5C21-9B4D-4E8F-A1C6-2D5B8E0F4A93}";

TEST(FindOldProductCodeTest, OnlyTheFirstRelatedProductIsTaken) {
  testing::FakeInstallerSession session;
  session.properties["UPGRADE_CODE"] = kUpgradeCode;
  // There are two related products, and only the first is taken; the fake records a single
  // request, for the given code.
  session.related[kUpgradeCode] = {"ambervale-pe_0.9", "ambervale_0.8"};
  EXPECT_EQ(FindOldProductCode(session), 0u);
  EXPECT_EQ(session.properties["OLDPRODUCTS"], "ambervale-pe_0.9");
  EXPECT_EQ(session.asked, std::vector<std::string>{kUpgradeCode});
}

TEST(FindOldProductCodeTest, NoRelatedProductSucceedsAndLeavesThePropertyUnset) {
  testing::FakeInstallerSession session;
  session.properties["UPGRADE_CODE"] = kUpgradeCode;
  // The related list belongs to a different code, so the enumeration for this code yields nothing.
  session.related["{00000000-0000-0000-0000-000000000000}"] = {"other_1.0"};
  EXPECT_EQ(FindOldProductCode(session), 0u);
  EXPECT_EQ(session.properties.count("OLDPRODUCTS"), 0u);
}

TEST(FindOldProductCodeTest, FailuresAnswerOne) {
  {
    testing::FakeInstallerSession unreadable;
    unreadable.property_readable = false;
    EXPECT_EQ(FindOldProductCode(unreadable), 1u);
    // An unreadable property ends the action before any enumeration is requested.
    EXPECT_TRUE(unreadable.asked.empty());
  }
  {
    // Longer than a braced GUID: does not fit the property buffer.
    testing::FakeInstallerSession too_long;
    // 39 characters, one more than the 38 allowed.
    too_long.properties["UPGRADE_CODE"] = std::string(kUpgradeCode) + "X";
    EXPECT_EQ(FindOldProductCode(too_long), 1u);
  }
  {
    testing::FakeInstallerSession broken;
    broken.properties["UPGRADE_CODE"] = kUpgradeCode;
    broken.related[kUpgradeCode] = {"ambervale_0.8"};
    // The enumeration fails even though a related product exists, and nothing is set.
    broken.enumeration_error = InstallerSession::kFunctionFailed;
    EXPECT_EQ(FindOldProductCode(broken), 1u);
    EXPECT_EQ(broken.properties.count("OLDPRODUCTS"), 0u);
  }
}

}  // namespace
}  // namespace veltrix::kelvo::assist

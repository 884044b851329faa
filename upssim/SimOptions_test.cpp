/*
 * Checks SimOptions::Parse against accepted and refused command lines. The accepted cases cover
 * the defaults with only --dir, the identity and replay options, and the model's tenths flag. A
 * table of wrong command lines must each be refused with a non-empty error.
 */
#include "upssim/SimOptions.h"

#include <gtest/gtest.h>

namespace veltrix::upssim {
namespace {

// With only --dir, the identity keeps the header's defaults and the socket path is built from the
// default name "ups".
TEST(SimOptionsTest, DefaultsAreTheMakersUps) {
  std::string error;
  auto o = SimOptions::Parse({"--dir", "/tmp/v"}, &error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->identity.vendor_id, 0x2E6A);
  EXPECT_EQ(o->identity.product_id, 0x0501);
  EXPECT_EQ(o->identity.version, 0x0100);
  EXPECT_EQ(o->SocketPath(), "/tmp/v/ups.hid");
  EXPECT_EQ(o->speed, 1.0);
}

TEST(SimOptionsTest, IdentityAndReplayOptions) {
  std::string error;
  // Vendor, product and version parse as hex with or without a 0x prefix and in either letter
  // case; "FFFF" reaches the 16-bit maximum.
  auto o = SimOptions::Parse({"--dir", "d", "--name", "lab-1", "--vendor", "051d", "--product", "0x0002",
                              "--version", "FFFF", "--descriptor-hex", "f", "--values", "v", "--speed", "2.5"},
                             &error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->identity.vendor_id, 0x051D);
  EXPECT_EQ(o->identity.product_id, 0x0002);
  EXPECT_EQ(o->identity.version, 0xFFFF);
  EXPECT_TRUE(o->descriptor_is_hex);
  EXPECT_EQ(o->SocketPath(), "d/lab-1.hid");
  EXPECT_EQ(o->speed, 2.5);
}

TEST(SimOptionsTest, TheModelCanSendTenthsOfAVolt) {
  std::string error;
  // --model and --tenths are both accepted once a descriptor file is given.
  auto o = SimOptions::Parse({"--dir", "d", "--descriptor-hex", "f", "--model", "--tenths"}, &error);
  ASSERT_TRUE(o) << error;
  EXPECT_TRUE(o->model_on_descriptor);
  EXPECT_TRUE(o->volts_in_tenths);
}

TEST(SimOptionsTest, WrongCommandLinesAreRefused) {
  // Each entry fails for one reason: no --dir, a missing value, a name leaving the folder or
  // starting with a dot, an out-of-range vendor, a bad speed, flags that need or exclude others,
  // an overlong folder, or an unknown flag.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"--dir"},
      {"--dir", "d", "--name", "../etc/x"},
      {"--dir", "d", "--name", ".hidden"},
      {"--dir", "d", "--name", "a/b"},
      {"--dir", "d", "--vendor", "12345"},
      {"--dir", "d", "--vendor", "-1"},
      {"--dir", "d", "--speed", "0"},
      {"--dir", "d", "--speed", "fast"},
      {"--dir", "d", "--values", "v"},
      {"--dir", "d", "--model"},
      {"--dir", "d", "--descriptor", "a", "--descriptor-hex", "b"},
      {"--dir", "d", "--descriptor", "a", "--model", "--values", "v"},
      {"--dir", "d", "--descriptor", "a", "--tenths"},  // tenths are the model's lie
      {"--dir", std::string(120, 'x')},
      {"--dir", "d", "--bogus"},
  };
  for (const auto& args : bad) {
    std::string error;
    // The last argument labels the failing case in the output; the empty command line prints
    // nothing.
    EXPECT_FALSE(SimOptions::Parse(args, &error)) << (args.empty() ? "" : args.back());
    // Every refusal must also explain itself through the error text.
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace veltrix::upssim

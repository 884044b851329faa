// hidinfo: prints the report descriptor of a HID device or file.
//
//   hidinfo [--json] /dev/hidrawN     the descriptor of a hidraw node
//   hidinfo [--json] FILE             a descriptor saved as raw bytes
//   hidinfo [--json] --hex FILE       a descriptor written as hex text
//   hidinfo --ups ...                 which values kelvod's generic HID UPS
//                                     would read, from where, and what is missing
//
// Exit status: 0 printed (with --ups: the UPS is served); 1 the descriptor
// could not be read or is damaged (one line on standard error); 2 bad
// arguments; 3 with --ups: the device is not a UPS that would be served.

#include <cstdio>
#include <string>

#include "hid/descriptor/ReportDescriptor.h"
#include "tools/hidinfo/DescriptorPrinter.h"
#include "tools/hidinfo/DescriptorSource.h"
#include "tools/hidinfo/UpsReport.h"

namespace {

using veltrix::hid::ReportDescriptor;
using veltrix::tools::hidinfo::DescriptorPrinter;
using veltrix::tools::hidinfo::DescriptorSource;
using veltrix::tools::hidinfo::UpsReport;

void Usage(FILE* to) { std::fputs("usage: hidinfo [--json | --ups] (/dev/hidrawN | FILE | --hex FILE)\n", to); }

}  // namespace

int main(int argc, char** argv) {
  bool json = false;
  bool ups = false;
  bool hex = false;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--json" && !ups) {
      json = true;
    } else if (arg == "--ups" && !json) {
      ups = true;
    } else if (arg == "--hex" && i + 1 < argc && path.empty()) {
      hex = true;
      path = argv[++i];
    } else if (arg == "-h" || arg == "--help") {
      Usage(stdout);
      return 0;
    } else if (!arg.empty() && arg[0] != '-' && path.empty()) {
      path = arg;
    } else {
      Usage(stderr);
      return 2;
    }
  }
  if (path.empty()) {
    Usage(stderr);
    return 2;
  }

  std::string error;
  auto bytes = hex ? DescriptorSource::ReadHex(path, &error) : DescriptorSource::ReadDevice(path, &error);
  if (!bytes) {
    std::fprintf(stderr, "hidinfo: %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  auto descriptor = ReportDescriptor::Parse(*bytes, &error);
  if (!descriptor) {
    std::fprintf(stderr, "hidinfo: %s: damaged report descriptor: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  if (ups) {
    const UpsReport::Result report = UpsReport::Explain(*descriptor);
    std::fwrite(report.text.data(), 1, report.text.size(), stdout);
    if (std::fflush(stdout) != 0) return 1;
    return report.served ? 0 : 3;
  }
  const std::string text = json ? DescriptorPrinter::Json(*descriptor) : DescriptorPrinter::Tree(*descriptor);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

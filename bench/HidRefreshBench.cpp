// One refresh cycle of every value of the UPS's descriptor, against the
// virtual UPS in another process, through the whole HID stack (virtual
// device socket, HID operator, report parsing).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "device/Device.h"
#include "device/posix/HidDeviceImp.h"
#include "hid/operator/HidOperator.h"
#include "hid/descriptor/ReportDescriptor.h"
#include "hid/descriptor/testdata/UpsPowerDeviceDescriptor.h"
#include "system/System.h"

namespace {

using namespace veltrix;

class Simulator {
 public:
  // The process id in the folder name keeps the folders of concurrent benchmark runs apart.
  Simulator() : folder_(std::filesystem::temp_directory_path() / ("hid-bench-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(folder_);
    process_ = system::System::Instance().CreateProcess();
    // The constructor then waits, polling every 5 ms, until the socket file ups.hid exists, so the
    // device can be opened right after construction.
    process_->Start(UPSSIM_PROGRAM, "--dir " + folder_.string() + " --quiet", "", system::Process::kDetached);
    while (!std::filesystem::exists(Socket())) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~Simulator() {
    // The simulator is told to end before its folder, which holds its socket, is removed.
    process_->Terminate();
    std::filesystem::remove_all(folder_);
  }
  std::string Socket() const { return (folder_ / "ups.hid").string(); }

 private:
  std::filesystem::path folder_;
  std::unique_ptr<system::Process> process_;
};

void BM_RefreshEveryValue(benchmark::State& state) {
  Simulator simulator;
  auto device = std::make_shared<device::posix::HidDeviceImp>(device::DeviceKind::kHidPowerDevice,
                                                              simulator.Socket(), "bench");
  if (!device->Open(device::Device::kRead | device::Device::kWrite, false)) {
    state.SkipWithError("cannot open the virtual UPS");
    return;
  }
  auto hid_operator = hid::HidOperator::Create(device);
  if (!hid_operator->Open({})) {
    state.SkipWithError("cannot open the operator");
    return;
  }
  std::string error;
  // The descriptor is parsed here only to list fields; the live values are looked up on the
  // operator by type, usage page, usage and collection path.
  auto descriptor = hid::ReportDescriptor::Parse(hid::kUpsPowerDeviceDescriptor, sizeof hid::kUpsPowerDeviceDescriptor, &error);
  std::vector<hid::UsageValue*> values;
  for (const auto& field : descriptor->fields()) {
    // Range fields and output-report fields are left out, and so is any field for which the
    // operator finds no value.
    if (field.is_range || field.type == hid::ReportType::kOutput) continue;
    auto path = descriptor->CollectionPath(field.collection);
    if (auto* value = hid_operator->FindUsageValue(field.type, field.usage_page, field.usage, path)) {
      values.push_back(value);
    }
  }
  for (auto _ : state) {
    // Every value is marked again before each Refresh, so each iteration times a read of all of
    // them.
    for (auto* value : values) value->MarkForReading();
    if (!hid_operator->Refresh()) state.SkipWithError("refresh failed");
  }
  // The values counter records how many values each refresh covered, to relate the time per
  // refresh to that count.
  state.counters["values"] = static_cast<double>(values.size());
  device->Close();
}
BENCHMARK(BM_RefreshEveryValue)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// Parse time of report descriptors and the cost of reading and writing
// report slots.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "hid/descriptor/ReportCodec.h"
#include "hid/descriptor/ReportDescriptor.h"
#include "hid/descriptor/testdata/UpsPowerDeviceDescriptor.h"

namespace {

using veltrix::hid::HidField;
using veltrix::hid::ReportCodec;
using veltrix::hid::ReportDescriptor;

// Copies the UPS descriptor's byte array into a vector; std::begin and std::end need it to be a
// true array, not a pointer.
std::vector<std::uint8_t> UpsDescriptor() {
  return {std::begin(veltrix::hid::kUpsPowerDeviceDescriptor), std::end(veltrix::hid::kUpsPowerDeviceDescriptor)};
}

// About 1.4 KB: the UPS descriptor twice, as two top-level collections
// whose reports share IDs and so grow to twice their length.
std::vector<std::uint8_t> LargeDescriptor() {
  std::vector<std::uint8_t> bytes = UpsDescriptor();
  const std::vector<std::uint8_t> once = UpsDescriptor();
  // The second copy comes from the separate vector `once`, because inserting a vector's own range
  // into itself can invalidate the source iterators when it reallocates.
  bytes.insert(bytes.end(), once.begin(), once.end());
  return bytes;
}

void BM_ParseUpsDescriptor(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = UpsDescriptor();
  std::string error;
  for (auto _ : state) {
    auto parsed = ReportDescriptor::Parse(bytes, &error);
    // DoNotOptimize keeps the parse result observable, so the compiler cannot drop the Parse call.
    benchmark::DoNotOptimize(parsed);
  }
  // Bytes processed are iterations times descriptor length, so the report shows a parse rate in
  // bytes per second.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ParseUpsDescriptor);

void BM_ParseLargeDescriptor(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = LargeDescriptor();
  std::string error;
  for (auto _ : state) {
    auto parsed = ReportDescriptor::Parse(bytes, &error);
    // A failed parse marks the run as errored with the parser's own message.
    if (!parsed) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ParseLargeDescriptor);

// Every slot of every field of the UPS descriptor, as one refresh would
// read or write them.
void BM_CodecGetAllSlots(benchmark::State& state) {
  const ReportDescriptor d = *ReportDescriptor::Parse(UpsDescriptor(), nullptr);
  // Every slot is read from this one 64-byte buffer of 0x5A bytes, so each Get sees a mix of set
  // and clear bits rather than all zero.
  std::vector<std::uint8_t> report(64, 0x5A);
  std::int64_t slots = 0;
  for (auto _ : state) {
    // Each Get result is added into sum and passed to DoNotOptimize, so the reads cannot be
    // optimised away.
    std::int32_t sum = 0;
    for (const HidField& f : d.fields()) {
      for (std::size_t i = 0; i < f.report_count; ++i) sum += ReportCodec::Get(f, i, report.data(), report.size());
    }
    benchmark::DoNotOptimize(sum);
  }
  // Slots are counted once, outside the timed loop, as the sum of every field's report_count; for
  // example 10 iterations over 40 slots report 400 items.
  for (const HidField& f : d.fields()) slots += f.report_count;
  state.SetItemsProcessed(state.iterations() * slots);
}
BENCHMARK(BM_CodecGetAllSlots);

void BM_CodecSetAllSlots(benchmark::State& state) {
  const ReportDescriptor d = *ReportDescriptor::Parse(UpsDescriptor(), nullptr);
  std::vector<std::uint8_t> report(64, 0);
  std::int64_t slots = 0;
  for (auto _ : state) {
    for (const HidField& f : d.fields()) {
      for (std::size_t i = 0; i < f.report_count; ++i) ReportCodec::Set(f, i, -3, report.data(), report.size());
    }
    // ClobberMemory makes the writes of -3 into the report count as observable, so the Set calls
    // are kept.
    benchmark::ClobberMemory();
  }
  for (const HidField& f : d.fields()) slots += f.report_count;
  state.SetItemsProcessed(state.iterations() * slots);
}
BENCHMARK(BM_CodecSetAllSlots);

// One unaligned slot of the given width.
void BM_CodecRoundTripUnaligned(benchmark::State& state) {
  // A hand-built signed field with one slot starting at bit 5, so it never starts on a byte
  // boundary; at 32 bits it spans bits 5 to 36, touching five bytes of the 16.
  HidField f;
  f.report_size = static_cast<std::uint32_t>(state.range(0));
  f.report_count = 1;
  f.bit_offset = 5;
  f.is_signed = true;
  std::vector<std::uint8_t> report(16, 0);
  std::int32_t value = 0;
  for (auto _ : state) {
    ReportCodec::Set(f, 0, value, report.data(), report.size());
    // Each Get plus one feeds the next Set, chaining the iterations so the pair cannot be hoisted
    // out of the loop.
    value = ReportCodec::Get(f, 0, report.data(), report.size()) + 1;
  }
  benchmark::DoNotOptimize(value);
}
BENCHMARK(BM_CodecRoundTripUnaligned)->Arg(1)->Arg(13)->Arg(32);

}  // namespace

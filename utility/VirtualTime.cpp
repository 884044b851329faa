#include "utility/VirtualTime.h"

namespace veltrix::utility {

VirtualTime::VirtualTime(std::uint32_t start_ticks) {
  auto source = std::make_unique<ManualTickSource>(start_ticks);
  source_ = source.get();
  timer_ = std::make_unique<TimerImp>(std::move(source), TimerImp::Mode::kManual);
  previous_ = Timer::SetInstanceForTesting(timer_.get());
}

VirtualTime::~VirtualTime() { Timer::SetInstanceForTesting(previous_); }

void VirtualTime::MoveTo(std::uint64_t target) {
  // A wrap of the 32-bit counter costs the 64-bit clock one millisecond, so
  // step until the clock has really reached the target.
  for (std::uint64_t now = timer_->Now(); now < target; now = timer_->Now()) {
    std::uint64_t step = target - now;
    source_->Advance(static_cast<std::uint32_t>(step > 0xFFFFFFFFull ? 0xFFFFFFFFull : step));
  }
}

void VirtualTime::Advance(std::uint64_t milliseconds, const std::function<void()>& settle) {
  const std::uint64_t target = timer_->Now() + milliseconds;
  if (settle) settle();
  for (;;) {
    auto next = timer_->NextDue();
    if (!next || *next > target) break;
    if (*next > timer_->Now()) MoveTo(*next);
    timer_->FireDue();
    if (settle) settle();
  }
  MoveTo(target);
  if (settle) settle();
}

}  // namespace veltrix::utility

/*
 * A Timerable whose OnTimer ignores every call.
 */
#pragma once

#include "utility/Timerable.h"

namespace veltrix::utility {

class DummyTimerable : public Timerable {
 public:
  void OnTimer(int) override {}
};

}  // namespace veltrix::utility

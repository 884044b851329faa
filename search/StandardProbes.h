#pragma once

#include <vector>

#include "search/ConnectionProbe.h"

namespace veltrix::search {

// The probes every examination runs, in the order in which they are tried:
// serial protocol 3, 2e, 1, contact closure (all of family 0), then the HID
// Power Device probe (family 1), then the generic HID Power Device probe
// (family 2, devices of other makers). The probes of protocols 3 and 1 and of
// the contact-closure kind answer "no" until those kinds exist.
//
// Stateless; any thread.
class StandardProbes {
 public:
  static std::vector<ConnectionProbe> Make();
};

}  // namespace veltrix::search

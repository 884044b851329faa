#pragma once

namespace veltrix::device {

// What the probe that recognised a device learned about it, handed to the
// UPS object's examination. Empty until the discovery layer defines the
// probes; a UPS kind that needs no description ignores it. A value type:
// each thread works on its own copy.
struct ConnectionInfo {};

}  // namespace veltrix::device

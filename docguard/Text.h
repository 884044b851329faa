#pragma once

#include <string>
#include <string_view>

namespace veltrix::docguard {

// Whether `text` begins with `prefix`, compared without regard to case
// (Unicode case folding; invalid UTF-8 is compared as replacement characters).
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix);

// `text` made fit for one line of a log or record: valid UTF-8, control
// characters (line breaks, tabs) as spaces, at most `limit` bytes.
std::string OneLine(std::string_view text, std::size_t limit = 512);

}  // namespace veltrix::docguard

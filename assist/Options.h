#pragma once

#include <string>
#include <vector>

#include "assist/Action.h"

namespace veltrix::kelvo::assist {

// The assistant's command line: options ("-install", "-uninstall", "-start",
// "-stop", "-fix", "-enable", "-disable") each followed by the words they
// apply to ("-install driver service -start service"). Words before the
// first option are ignored, a lone "-" ends the current option, an option may
// appear more than once; unknown options and words, and words in another
// case, are ignored. Parsing only collects the actions. Stateless; any thread.
class Options {
 public:
  // The actions named by `words` (the program's arguments).
  static ActionSet Parse(const std::vector<std::string>& words);
  // The same for one command-line string, split into words at blanks with
  // double quotes grouping blanks into a word.
  static ActionSet ParseLine(const std::string& line);
};

}  // namespace veltrix::kelvo::assist

#pragma once

#include <string>
#include <vector>

namespace veltrix::system {

// How a program and its arguments become one command line and how a command
// line is split back into words. Pure functions; thread-safe.
class CommandLine {
 public:
  // The command, in double quotes when it contains a space and neither
  // begins nor ends with a double quote; then one space and the arguments
  // when there are any.
  static std::string Build(const std::string& command, const std::string& arguments);
  // Blanks (spaces and tabs) separate words; double quotes group blanks into
  // a word and are removed. An empty quoted pair is an empty word.
  static std::vector<std::string> Split(const std::string& line);
};

}  // namespace veltrix::system

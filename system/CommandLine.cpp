/*
 * Build joins a command and its arguments into one line. It quotes the command only when it has a
 * space and no quote at either end. Split reverses this in one pass, tracking whether a word has
 * begun and whether it is inside quotes.
 */
#include "system/CommandLine.h"

namespace veltrix::system {

std::string CommandLine::Build(const std::string& command, const std::string& arguments) {
  std::string line;
  const bool quoted = !command.empty() && (command.front() == '"' || command.back() == '"');
  if (command.find(' ') != std::string::npos && !quoted) {
    line = "\"" + command + "\"";
  } else {
    line = command;
  }
  if (!arguments.empty()) {
    line += ' ';
    line += arguments;
  }
  return line;
}

std::vector<std::string> CommandLine::Split(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  bool in_quotes = false;
  for (char c : line) {
    if (c == '"') {
      in_quotes = !in_quotes;
      // Marking the word as begun at a quote is what turns a bare "" into an empty word.
      in_word = true;
    } else if ((c == ' ' || c == '\t') && !in_quotes) {
      if (in_word) {
        words.push_back(word);
        word.clear();
        in_word = false;
      }
    } else {
      word += c;
      in_word = true;
    }
  }
  // An unterminated quote leaves the rest of the line in the last word.
  if (in_word) words.push_back(word);
  return words;
}

}  // namespace veltrix::system

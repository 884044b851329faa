#include "docguard/Settings.h"

#include <cstdlib>

namespace veltrix::docguard {
namespace {

// The words following the option at `i`, up to the next option.
std::vector<std::string> ValuesAfter(const std::vector<std::string>& words, std::size_t& i) {
  std::vector<std::string> values;
  while (i + 1 < words.size() && !(words[i + 1].size() > 1 && words[i + 1][0] == '-')) {
    values.push_back(words[++i]);
  }
  return values;
}

}  // namespace

Settings Settings::FromCommandLine(const std::vector<std::string>& words) {
  Settings s;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word.size() < 2 || word[0] != '-') {
      s.problems.push_back("ignored word: " + word);
      continue;
    }
    std::string name = word.substr(1);
    std::vector<std::string> values = ValuesAfter(words, i);
    if (name == "h" || name == "help") {
      s.help = true;
    } else if (name == "l" || name == "log") {
      s.log_enabled = true;
      if (!values.empty()) s.log_file = values[0];
    } else if (name == "v" || name == "level") {
      if (!values.empty()) s.log_level = std::atoi(values[0].c_str());
    } else if (name == "r" || name == "record") {
      s.record_enabled = true;
      if (!values.empty()) s.record_file = values[0];
    } else if (name == "p" || name == "path") {
      if (!values.empty()) s.save_directory = values[0];
    } else if (name == "n" || name == "name") {
      // The base name becomes part of file names typed into other programs'
      // prompts: it must name a file inside the save directory.
      if (!values.empty()) {
        const std::string& base = values[0];
        if (base.find('/') != std::string::npos || base == "." || base == "..") {
          s.problems.push_back("base name rejected (it must not name a folder): " + base);
        } else {
          s.base_name = base;
        }
      }
    } else if (name == "e" || name == "except") {
      s.exceptions.insert(s.exceptions.end(), values.begin(), values.end());
    } else if (name == "s" || name == "script") {
      if (!values.empty()) s.script_file = values[0];
    } else {
      s.problems.push_back("unknown option: " + word);
    }
  }
  return s;
}

std::string UsageText() {
  return "This program automatic save file which application open on currently desktop.\n"
         "Command: docguard [-h | help] [-r | record [file]] [-p | path [directory]] [-n | name [base_name]]"
         " [-l | log [file]] [-v | level number] [-e | except e1 [e2] [...]] [-s | script file]\n"
         "Usage:\n"
         "\t-h | help\tto display this help content\n"
         "\t-r | record [file]\tto record application title and saved path to file. if 'file' is not indicated, "
         "the default is 'saved'.\n"
         "\t-p | path directory\tto indicate where the saved file will be save to. the default is '/Auto Saved'\n"
         "\t-n | name base_name\tto indicate base name for saved file. the default is 'temp'\n"
         "\t-l | log [file]\tto log while processing, if 'file' is not indicated, the default is 'docguard.log'.\n"
         "\t-v | level [number]\tto assign level of log, the default level is 1.\n"
         "\t-e | except e1 [e2] [...]\twhich application will not process this procedure.\n"
         "\t-s | script file\tto run external script on special procedure.\n";
}

std::string DefaultSaveDirectory(const std::string& documents, const std::string& home) {
  if (!documents.empty()) return documents + "/Auto Saved";
  return home + "/Auto Saved";
}

}  // namespace veltrix::docguard

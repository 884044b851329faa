// kelvoctl: the command-line client of the UPS service kelvod.

#include <iostream>
#include <string>
#include <vector>

#include "tools/kelvoctl/Kelvoctl.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return veltrix::kelvo::ctl::Kelvoctl::Run(args, std::cout, std::cerr);
}

/*
 * Hands the arguments after the program name to Program::Main.
 */
#include <string>
#include <vector>

#include "tray/Program.h"

int main(int argc, char** argv) {
  return veltrix::kelvo::tray::Program::Main(std::vector<std::string>(argv + 1, argv + argc));
}

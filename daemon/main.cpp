/*
 * Hands the command-line arguments, without the program name, to Entry::Main and returns its
 * result as the exit status.
 */
#include <string>
#include <vector>

#include "daemon/Entry.h"

int main(int argc, char** argv) {
  return veltrix::kelvo::daemon::Entry::Main(std::vector<std::string>(argv + 1, argv + argc));
}

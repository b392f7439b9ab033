// vorlane-sign: the maker's signing tool. Exit status 0 on success, 1 when
// the command failed, 2 for a malformed command line; a failure prints
// "vorlane-sign: <code>: <message>" on standard error.
#include <iostream>
#include <string>
#include <vector>

#include "vorlane_sign/commands.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
    std::cout << vorlane_sign::usage();
    return 0;
  }
  auto done = vorlane_sign::run(arguments);
  if (done) return 0;
  std::cerr << "vorlane-sign: " << done.error().code << ": " << done.error().message << "\n";
  return done.error().code == "sign_usage" ? 2 : 1;
}

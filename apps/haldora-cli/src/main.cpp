// haldora-cli: hands its arguments to the console commands and ends with
// their exit code. Without arguments it shows the general help.
//
// On Linux the arguments are bytes: file names are taken exactly as given,
// whether or not they are UTF-8, and only the texts the program prints are
// made valid (by the Console).

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "haldora_cli/console.hpp"
#include "haldora_cli/interrupt.hpp"

namespace {

using haldora_cli::console::kInternalFailure;

int run_program(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
  haldora_cli::console::Console console(std::cout);
  if (arguments.empty()) {
    haldora_cli::console::write(console, haldora_cli::console::general_help());
    return 0;
  }
  return haldora_cli::console::run(arguments, console);
}

}  // namespace

int main(int argc, char** argv) {
  haldora_cli::interrupt::install_handlers();
  int code = kInternalFailure;
  try {
    code = run_program(argc, argv);
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "haldora-cli: internal error: " << e.what() << "\n";
  } catch (...) {
    std::cout.flush();
    std::cerr << "haldora-cli: internal error\n";
  }
  // An interrupted run ends the way the signal would have ended it, after
  // the running conversion removed its temporary file.
  if (const int signal = haldora_cli::interrupt::received_signal(); signal != 0) {
    haldora_cli::interrupt::end_with_signal(signal);
  }
  return code;
}

#include "haldora_cli/program.hpp"

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "haldora_cli/console.hpp"
#include "haldora_cli/interrupt.hpp"

namespace haldora_cli::console {
namespace {

// On Linux the arguments are bytes: file names are taken exactly as given,
// whether or not they are UTF-8, and only the texts the program prints are
// made valid (by the Console).
int run_arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
  Console console(std::cout);
  if (arguments.empty()) {
    write(console, general_help());
    return 0;
  }
  return run(arguments, console);
}

}  // namespace

int program_main(int argc, char** argv) {
  interrupt::install_handlers();
  int code = kInternalFailure;
  try {
    code = run_arguments(argc, argv);
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "haldora-cli: internal error: " << e.what() << "\n";
  } catch (...) {
    std::cout.flush();
    std::cerr << "haldora-cli: internal error\n";
  }
  // An interrupted run ends the way the signal would have ended it, after
  // the running conversion or download removed its temporary file, unless
  // the command ran to its end on purpose.
  if (const int signal = interrupt::received_signal(); signal != 0 && !interrupt::outcome_kept()) {
    interrupt::end_with_signal(signal);
  }
  return code;
}

}  // namespace haldora_cli::console

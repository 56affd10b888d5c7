// haldora-cli: hands its arguments to the console commands and ends with
// their exit code. Without arguments it shows the general help.

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "haldora_cli/console.hpp"
#include "haldora_cli/text.hpp"

namespace {

// Exit code of a command line that is not text, or of an internal failure.
constexpr int kInternalFailure = 101;

int run_program(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i] != nullptr ? argv[i] : "";
    if (!haldora_cli::text::is_valid_utf8(arg)) {
      std::cerr << "haldora-cli: argument " << i << " of the command line is not valid UTF-8 text\n";
      return kInternalFailure;
    }
    if (i > 0) arguments.push_back(std::move(arg));
  }
  haldora_cli::console::Console console(std::cout);
  if (arguments.empty()) {
    haldora_cli::console::write(console, haldora_cli::console::general_help());
    return 0;
  }
  return haldora_cli::console::run(arguments, console);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run_program(argc, argv);
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "haldora-cli: internal error: " << e.what() << "\n";
  } catch (...) {
    std::cout.flush();
    std::cerr << "haldora-cli: internal error\n";
  }
  return kInternalFailure;
}

// haldora-cli: hands its arguments to the console commands and ends with
// their exit code. Without arguments it shows the general help.

#include "haldora_cli/program.hpp"

int main(int argc, char** argv) { return haldora_cli::console::program_main(argc, argv); }

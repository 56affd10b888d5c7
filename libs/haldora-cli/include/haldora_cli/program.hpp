#pragma once
// The whole console program behind a main(): both haldora-cli and the
// desktop program given arguments run their command line through here, so
// they print the same bytes and end with the same code.

namespace haldora_cli::console {

// Runs argv[1..] as one console command (the general help without
// arguments) on standard output and returns its exit code; an interrupted
// run ends the process the way the signal would have.
int program_main(int argc, char** argv);

}  // namespace haldora_cli::console

#pragma once
// Interruptions of the console program. Ctrl-C, SIGTERM and SIGHUP do not
// end the process on the spot: they set the cancel flag that every console
// conversion carries, the running export stops at its next write and drops
// its temporary file, no further file is started, and the program then
// ends as the signal would have ended it. A second signal ends it at once.
// A closed standard output never ends it: SIGPIPE is ignored and the failed
// write is dropped by the Console.

#include "fenwyr_files/export/cancel.hpp"

namespace haldora_cli::interrupt {

// The cancel flag of the process's conversions; set only by a signal.
const fenwyr_files::export_::ExportCancel& export_cancel();

// Installs the handlers of SIGINT, SIGTERM and SIGHUP and ignores SIGPIPE.
void install_handlers();

// The signal that asked the program to stop; 0 while none did.
int received_signal();

// Flushes the standard output and ends the process by `signal` with its
// default action, so the caller sees the usual status (128 + n in a shell).
[[noreturn]] void end_with_signal(int signal);

}  // namespace haldora_cli::interrupt

#pragma once
// The process's file mode creation mask (umask), read without changing it.
// Setting the mask is the only way the system offers to read it, and for
// that moment every file or folder another thread creates gets the mask set
// there (0: writable by every user); so it is read from the process status
// instead, and never set by the program.

#include <sys/types.h>

namespace platform::creation_mask {

// The mask in force now (the process status's "Umask:" line); where the
// system gives no status, the mask the process started with, taken while
// it had only the one thread.
mode_t current();

// The permissions of an ordinary new file: 0666 less the mask.
mode_t ordinary_file_mode();

}  // namespace platform::creation_mask

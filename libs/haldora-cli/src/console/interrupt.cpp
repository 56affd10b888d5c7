#include "haldora_cli/interrupt.hpp"

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>

namespace haldora_cli::interrupt {
namespace {

// Built before main, so the handler only touches a finished object: setting
// the flag is one lock-free atomic store.
const fenwyr_files::export_::ExportCancel g_cancel;
volatile std::sig_atomic_t g_signal = 0;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void on_stop_signal(int signal) {
  if (g_signal != 0) {
    // Asked twice: stop now. The signal is blocked while this handler runs
    // and is delivered with its default action as soon as it returns.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    return;
  }
  g_signal = signal;
  g_cancel.set();
}

}  // namespace

const fenwyr_files::export_::ExportCancel& export_cancel() { return g_cancel; }

void install_handlers() {
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  ::sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);

  struct sigaction stop{};
  stop.sa_handler = on_stop_signal;
  ::sigemptyset(&stop.sa_mask);
  for (int s : kStopSignals) ::sigaddset(&stop.sa_mask, s);
  // Interrupted reads and writes carry on; the cancel flag is looked at
  // between them.
  stop.sa_flags = SA_RESTART;
  for (int s : kStopSignals) ::sigaction(s, &stop, nullptr);
}

int received_signal() { return g_signal; }

void end_with_signal(int signal) {
  std::cout.flush();
  std::fflush(stdout);
  ::signal(signal, SIG_DFL);
  sigset_t set;
  ::sigemptyset(&set);
  ::sigaddset(&set, signal);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
  // Only reached when the signal's default action does not end a process.
  ::_exit(128 + signal);
}

}  // namespace haldora_cli::interrupt

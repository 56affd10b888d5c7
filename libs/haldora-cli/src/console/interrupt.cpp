#include "haldora_cli/interrupt.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <cstdio>
#include <iostream>
#include <optional>
#include <type_traits>

namespace haldora_cli::interrupt {
namespace {

// The conversions' cancel flag. The handler may run at any moment up to
// the process's very end, static destruction included, so it only touches
// objects of static storage that are never destroyed nor freed: this flag
// (which every ExportCancel of the conversions shares without owning it)
// and the plain atomics below.
std::atomic<bool> g_cancel{false};
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::is_trivially_destructible_v<std::atomic<bool>>);
// Read by the download's stop thread as well: a lock-free atomic, which a
// signal handler may set.
std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<bool> g_outcome_kept{false};

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The named temporary files being written, for the handler of a second
// signal: a path is written before its slot is marked used, and the handler
// reads only used slots.
constexpr std::size_t kTrackedFiles = 8;
constexpr std::size_t kTrackedPathBytes = 4096;
struct TrackedFile {
  std::atomic<bool> used{false};
  std::atomic<bool> claimed{false};
  char path[kTrackedPathBytes] = {};
};
TrackedFile g_tracked[kTrackedFiles];
static_assert(std::atomic<bool>::is_always_lock_free);

void unlink_tracked() {
  // Files first, then the (then empty) folders that held them.
  for (auto& t : g_tracked) {
    if (t.used.load(std::memory_order_acquire)) ::unlink(t.path);
  }
  for (auto& t : g_tracked) {
    if (t.used.load(std::memory_order_acquire)) ::rmdir(t.path);
  }
}

// When the first stop signal came (monotonic nanoseconds).
std::atomic<std::int64_t> g_first_stop_ns{0};
static_assert(std::atomic<std::int64_t>::is_always_lock_free);

std::int64_t monotonic_ns() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);  // safe in a signal handler
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void on_stop_signal(int signal) {
  if (g_signal.load() != 0) {
    const auto since = monotonic_ns() - g_first_stop_ns.load();
    if (since < std::chrono::duration_cast<std::chrono::nanoseconds>(kSameStop).count()) return;
    // Asked twice: stop now, leaving no named temporary file. The signal is
    // blocked while this handler runs and is delivered with its default
    // action as soon as it returns.
    unlink_tracked();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    return;
  }
  g_first_stop_ns.store(monotonic_ns());
  g_signal.store(signal);
  g_cancel.store(true, std::memory_order_relaxed);
}

}  // namespace

fenwyr_files::export_::ExportCancel export_cancel() { return fenwyr_files::export_::ExportCancel::over(g_cancel); }

int track_temporary_file(const std::filesystem::path& path) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  const std::string& text = ec ? path.native() : absolute.native();
  if (text.size() >= kTrackedPathBytes) return -1;
  for (std::size_t i = 0; i < kTrackedFiles; ++i) {
    auto& t = g_tracked[i];
    if (t.claimed.exchange(true)) continue;
    std::memcpy(t.path, text.c_str(), text.size() + 1);
    t.used.store(true, std::memory_order_release);
    return static_cast<int>(i);
  }
  return -1;
}

void forget_temporary_file(int slot) {
  if (slot < 0 || static_cast<std::size_t>(slot) >= kTrackedFiles) return;
  auto& t = g_tracked[slot];
  t.used.store(false, std::memory_order_release);
  t.claimed.store(false);
}

void remove_tracked_files() { unlink_tracked(); }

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

int received_signal() { return g_signal.load(); }

void keep_outcome() { g_outcome_kept.store(true); }
bool outcome_kept() { return g_outcome_kept.load(); }

StopOnSignal::StopOnSignal(std::function<void()> stop, std::chrono::milliseconds repeat)
    : stop_(std::move(stop)), repeat_(repeat) {
  thread_ = std::thread([this] {
    // A signal handler can only set a flag: it is looked at in short steps.
    constexpr auto kStep = std::chrono::milliseconds(20);
    std::optional<std::chrono::steady_clock::time_point> last_stop;
    std::unique_lock l(lock_);
    while (!wake_.wait_for(l, kStep, [this] { return done_; })) {
      if (received_signal() == 0) continue;
      const auto now = std::chrono::steady_clock::now();
      if (last_stop && now - *last_stop < repeat_) continue;
      last_stop = now;
      l.unlock();
      stop_();
      l.lock();
    }
  });
}

StopOnSignal::~StopOnSignal() {
  {
    std::lock_guard l(lock_);
    done_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void end_now_if_stopped() {
  if (const int signal = received_signal(); signal != 0 && !outcome_kept()) end_with_signal(signal);
}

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

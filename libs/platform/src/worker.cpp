#include "platform/worker.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#if defined(__linux__)
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "platform/split_work.hpp"

namespace platform::worker {

namespace {

std::mutex g_starter_mutex;
Starter g_starter;

Starter current_starter() {
  std::lock_guard lock(g_starter_mutex);
  return g_starter;
}

void report(FailureSink& failed, std::string_view what, std::string_view reason) noexcept {
  if (!failed) return;
  try {
    failed(failure_text(what, reason));
  } catch (...) {
    // The owner could not take the text; there is nobody else to tell.
  }
}

// The failure sink is shared between the starting thread (a refused start)
// and the worker (a throwing body); exactly one of them uses it.
struct Guarded {
  std::string what;
  std::move_only_function<void()> body;
  FailureSink failed;

  void operator()() noexcept {
    try {
      body();
      return;
    } catch (const std::exception& error) {
      report(failed, what, error.what());
    } catch (...) {
      report(failed, what, "unknown error");
    }
    // What the body still holds goes only after the failure was told, so an
    // owner that watches those things ending has the text by then.
    body = nullptr;
  }
};

std::string refusal_reason(const std::system_error& error) { return error.code().message(); }

}  // namespace

std::string failure_text(std::string_view what, std::string_view reason) {
  std::string text(what);
  text += " failed: ";
  text += reason;
  return text;
}

void set_starter(Starter starter) {
  std::lock_guard lock(g_starter_mutex);
  g_starter = std::move(starter);
}

namespace {

// Starts the guarded body; `refused` tells the caller the start failed (the
// sink has then been given the reason on this thread).
std::thread launch(std::string_view what, std::move_only_function<void()> body, FailureSink failed,
                   bool& refused, std::error_code* code = nullptr) {
  // The sink lives in a shared box so that a refused start can still use it
  // after the guarded body was handed over (and perhaps destroyed).
  auto sink = std::make_shared<FailureSink>(std::move(failed));
  FailureSink forward = [sink](std::string text) {
    if (*sink) (*sink)(std::move(text));
  };
  Guarded guarded{std::string(what), std::move(body), std::move(forward)};
  refused = false;
  try {
    if (Starter starter = current_starter()) {
      starter(std::move(guarded));
      return {};
    }
    return std::thread(std::move(guarded));
  } catch (const std::system_error& error) {
    refused = true;
    if (code != nullptr) *code = error.code();
    report(*sink, what, refusal_reason(error));
  } catch (const std::exception& error) {
    refused = true;
    if (code != nullptr) *code = std::make_error_code(std::errc::resource_unavailable_try_again);
    report(*sink, what, error.what());
  }
  return {};
}

}  // namespace

std::thread start_joinable_worker(std::string_view what, std::move_only_function<void()> body,
                                  FailureSink failed) {
  bool refused = false;
  return launch(what, std::move(body), std::move(failed), refused);
}

bool start_worker(std::string_view what, std::move_only_function<void()> body, FailureSink failed,
                  std::error_code* refusal) {
  bool refused = false;
  std::thread thread = launch(what, std::move(body), std::move(failed), refused, refusal);
  if (thread.joinable()) thread.detach();
  return !refused;
}

unsigned usable_cores() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
#endif
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware == 0 ? 1 : hardware;
}

void release_free_memory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

void release_pages(void* block, std::size_t bytes, unsigned threads) {
#if defined(__linux__)
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto at = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (at + page - 1) / page * page;
  const std::uintptr_t end = (at + bytes) / page * page;
  if (block == nullptr || end <= first) return;
  // A few parts per thread, whole pages each.
  const std::size_t parts = std::size_t{std::max(threads, 1u)} * 2;
  const std::uintptr_t part = ((end - first) / parts + page - 1) / page * page;
  const std::size_t count = static_cast<std::size_t>((end - first + part - 1) / part);
  platform::split_work::run("Giving memory back", count, threads, [&](std::size_t k) {
    const std::uintptr_t from = first + k * part;
    (void)::madvise(reinterpret_cast<void*>(from), std::min<std::uintptr_t>(part, end - from), MADV_DONTNEED);
    return true;
  });
#else
  (void)block;
  (void)bytes;
  (void)threads;
#endif
}

void reserve_thread_heap(std::size_t bytes) {
#if defined(__GLIBC__)
  // Pieces below the size the allocator maps on their own (128 KiB at the
  // least): they come from the thread's heap. Freed in order, they join
  // into one free block at its top, which the allocator trims, keeping
  // the heap's room.
  constexpr std::size_t kPiece = std::size_t{64} << 10;
  std::array<void*, (std::size_t{32} << 20) / kPiece> pieces;
  std::size_t taken = 0;
  for (std::size_t got = 0; got < bytes && taken < pieces.size(); got += kPiece) {
    void* p = std::malloc(kPiece);
    if (p == nullptr) break;
    // The pieces are never used: without this, the compiler may leave out
    // their allocation and freeing altogether.
    asm volatile("" : : "r"(p) : "memory");
    pieces[taken++] = p;
  }
  for (std::size_t k = 0; k < taken; ++k) std::free(pieces[k]);
#else
  (void)bytes;
#endif
}

}  // namespace platform::worker

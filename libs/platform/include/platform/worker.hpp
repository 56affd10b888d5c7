#pragma once
// The one way the program starts a background thread. A worker ends in one of
// two ways: its body returns, or it fails. Failing covers both a thread the
// system would not start and a body that throws; either way the owner's
// `failed` is called once with "<what> failed: <reason>", so whatever waits
// on the worker (a pane's busy state, a result cell) always hears back and no
// throw reaches the thread's edge, where it would end the process.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace platform::worker {

// Gets the failure text; called on the starting thread when the start
// failed, on the worker when the body threw. Whatever it throws is dropped.
using FailureSink = std::move_only_function<void(std::string)>;

// "<what> failed: <reason>".
std::string failure_text(std::string_view what, std::string_view reason);

// Runs `body` on a new detached thread. False when the thread could not be
// started (then `failed` has already been called, and `refusal`, when given,
// holds the system's reason).
bool start_worker(std::string_view what, std::move_only_function<void()> body, FailureSink failed,
                  std::error_code* refusal = nullptr);

// The same for an owner that joins its worker: the thread, or a thread that
// is not joinable when the start failed or a test starter took the body.
std::thread start_joinable_worker(std::string_view what, std::move_only_function<void()> body,
                                  FailureSink failed);

// Tests replace how threads are made: the starter gets the guarded body (it
// may run it, keep it or drop it) and throws std::system_error to refuse.
// An empty starter puts the system's threads back.
using Starter = std::function<void(std::move_only_function<void()>)>;
void set_starter(Starter starter);

// The cores this process may run on: those of its CPU affinity (a
// `taskset`, a container's CPU set), else the machine's hardware threads;
// at least 1. Work split over more threads than this only waits its turn.
unsigned usable_cores();

// Gives the memory that many threads freed back to the system. Each thread
// keeps what it freed in an allocator arena of its own, still resident: a
// large step that follows work on many threads would otherwise take fresh
// pages beside it, and successive jobs stack their heaps.
void release_free_memory();

// Makes room up front for the first `bytes` the calling thread allocates.
// The C library grows a new thread's heap a page or two at a time, with a
// call that takes the process's memory-map lock each time: threads that
// fill fresh memory at the same moment (the read-ahead's collecting threads
// at the start of an extraction) then spend much of their time waiting on
// each other there. Here the heap grows once, in a few large steps, and
// its pages go back at once: only the room stays, not the memory. At most
// 32 MiB.
void reserve_thread_heap(std::size_t bytes);

// Gives the whole pages inside a large block back to the system, on up to
// `threads` threads side by side, just before the block is freed (its
// contents are lost). Freed as it is, one thread drops all its pages, some
// 50 MiB taking it several milliseconds; the parts of the range go side by
// side.
void release_pages(void* block, std::size_t bytes, unsigned threads);

}  // namespace platform::worker

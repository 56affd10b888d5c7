#include "fenwyr_files/parquet_store.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "fenwyr_files/data/sliced_rows.hpp"
#include "fenwyr_files/data/writers.hpp"
#include "platform/worker.hpp"

namespace fenwyr_files::parquet_export {

namespace {
// Rows between two looks at the progress.
constexpr std::uint64_t kRowsPerProgress = 64;
// Values of the rows read at a time on one thread.
constexpr std::size_t kOneThreadValues = 4096;
}  // namespace

std::vector<std::string> unique_column_names(const data::ChannelStore& store) {
  return data::writers::unique_names(store);
}

std::int32_t progress_percent(double progress) {
  const double p = progress * 100.0;
  if (std::isnan(p)) return 0;
  if (p >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (p <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(p);
}

namespace {

// Rows of a chunk: their parts are taken on the calling thread, and the
// columns filled from them on the fill threads while the next chunks are
// taken.
constexpr std::size_t kChunkRows = 1024;
// Chunks taken and not yet filled at most: the fill threads go through
// them in order, each at its own pace, so that neither the taking thread
// nor a fill thread waits on the slowest of the others at every chunk.
// Each holds its rows' blocks of the slices (see SlicedRows::next_parts).
constexpr std::size_t kChunksInFlight = 4;

struct Chunk {
  std::vector<const double*> parts;  // rows x streams
  std::vector<std::shared_ptr<const void>> pins;
  std::size_t rows = 0;
  std::size_t first_row = 0;  // in the row group
};

// Appends chunks of rows to the writer's channel columns on threads of
// their own, each an equal share of the columns (the slices' channels one
// after the other, so a slice may be split between threads: by whole
// slices, ten slices on six threads left four of them with twice the work
// of the others, and every chunk waited for those), chunk after chunk in
// the order they were started: on the one thread that takes the rows,
// appending every value set the pace of the whole write. Without threads,
// start() fills on the calling thread.
//
// Waking a sleeping thread costs its waker several microseconds: the
// taking thread wakes only the first fill thread asleep, and each thread
// woken wakes the next one asleep after it, so that the wake-ups of a chunk
// are spread over the fill threads instead of adding up on the taking one.
class ColumnFill {
 public:
  ColumnFill(const data::writers::SlicedRows& sliced, unsigned workers)
      : sliced_(sliced), workers_(std::min<std::size_t>(workers, sliced.streams())) {
    std::lock_guard lock(mutex_);  // the threads start on a complete table
    for (std::size_t w = 0; w < workers_.size(); ++w) {
      try {
        threads_.emplace_back([this, w] { work(w); });
      } catch (const std::system_error&) {
        break;  // fewer fill threads
      }
    }
    // The threads that did not start are no fill threads: they neither
    // fill nor hold the others up.
    count_ = threads_.size();
  }
  ~ColumnFill() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    for (std::size_t w = 0; w < count_; ++w) workers_[w].wake.notify_one();
    for (auto& t : threads_) t.join();
  }
  ColumnFill(const ColumnFill&) = delete;
  ColumnFill& operator=(const ColumnFill&) = delete;

  // Chunks started so far: the next one started is this one.
  std::uint64_t started() const { return started_; }
  // `chunk` and `columns` stay untouched by the caller until wait_for()
  // covers it; at most kChunksInFlight chunks may wait to be filled.
  void start(const Chunk& chunk, std::span<double* const> columns) {
    if (threads_.empty()) {
      for (std::size_t k = 0; k < sliced_.streams(); ++k) {
        sliced_.append_stream(k, chunk.parts.data(), chunk.rows, columns, chunk.first_row);
      }
      ++started_;
      return;
    }
    std::size_t woken = 0;
    {
      std::lock_guard lock(mutex_);
      jobs_[started_ % kChunksInFlight] = {&chunk, columns};
      ++started_;
      published_ = started_;
      woken = wake_after_locked(0);
    }
    if (woken < count_) workers_[woken].wake.notify_one();
  }
  // Until the first `count` chunks started are filled.
  void wait_for(std::uint64_t count) {
    if (threads_.empty()) return;
    std::unique_lock lock(mutex_);
    ++waiting_;
    job_done_.wait(lock, [&] { return filled() >= count; });
    --waiting_;
  }
  void wait() { wait_for(started_); }
  // Chunks filled so far (a look without waiting).
  std::uint64_t filled_now() {
    if (threads_.empty()) return started_;
    std::lock_guard lock(mutex_);
    return filled();
  }

 private:
  struct Job {
    const Chunk* chunk = nullptr;
    std::span<double* const> columns;
  };
  // Channels [first, last) of a slice.
  struct Piece {
    std::size_t stream = 0;
    std::size_t first = 0;
    std::size_t last = 0;
  };
  // Fill thread w's share of the columns among `count`.
  std::vector<Piece> share_of(std::size_t w, std::size_t count) const {
    std::size_t total = 0;
    for (std::size_t k = 0; k < sliced_.streams(); ++k) total += sliced_.stream_width(k);
    const std::size_t from = total * w / count;
    const std::size_t to = total * (w + 1) / count;
    std::vector<Piece> pieces;
    for (std::size_t k = 0, at = 0; k < sliced_.streams() && at < to; ++k) {
      const std::size_t width = sliced_.stream_width(k);
      const std::size_t lo = std::max(from, at);
      const std::size_t hi = std::min(to, at + width);
      if (lo < hi) pieces.push_back({k, lo - at, hi - at});
      at += width;
    }
    return pieces;
  }

  struct Worker {
    std::condition_variable wake;
    std::uint64_t done = 0;  // chunks filled
    bool asleep = false;
    bool woken = false;  // asked to wake (asleep until it does)
  };

  // Under mutex_: the chunks every fill thread is done with.
  std::uint64_t filled() const {
    std::uint64_t least = started_;
    for (std::size_t w = 0; w < count_; ++w) least = std::min(least, workers_[w].done);
    return least;
  }
  // Under mutex_: marks the first fill thread asleep from `from` on as woken
  // and gives it (count_ when none is), to be notified once the lock is
  // released.
  std::size_t wake_after_locked(std::size_t from) {
    for (std::size_t w = from; w < count_; ++w) {
      if (workers_[w].asleep && !workers_[w].woken) {
        workers_[w].woken = true;
        return w;
      }
    }
    return count_;
  }

  void work(std::size_t w) {
    Worker& me = workers_[w];
    std::uint64_t next = 0;
    std::optional<std::vector<Piece>> pieces;  // once the count of threads is known
    std::unique_lock lock(mutex_);
    for (;;) {
      std::size_t woken = count_;
      while (!stop_ && published_ <= next) {
        me.asleep = true;
        me.wake.wait(lock, [&] { return stop_ || me.woken; });
        me.asleep = false;
        me.woken = false;
        // The next one asleep after this one, whether or not this one has
        // a chunk to fill: it may.
        woken = wake_after_locked(w + 1);
        if (woken < count_ && published_ <= next) {
          lock.unlock();
          workers_[woken].wake.notify_one();
          lock.lock();
          woken = count_;
        }
      }
      if (stop_) return;
      const Job job = jobs_[next % kChunksInFlight];
      if (!pieces) pieces = share_of(w, count_);
      lock.unlock();
      if (woken < count_) workers_[woken].wake.notify_one();
      for (const Piece& p : *pieces) {
        sliced_.append_stream(p.stream, job.chunk->parts.data(), job.chunk->rows, job.columns, job.chunk->first_row,
                              p.first, p.last);
      }
      lock.lock();
      me.done = ++next;
      if (waiting_ > 0) job_done_.notify_one();
    }
  }

  const data::writers::SlicedRows& sliced_;
  std::mutex mutex_;
  std::condition_variable job_done_;  // only the taking thread waits on it
  std::vector<Worker> workers_;
  std::size_t count_ = 0;  // fill threads running
  std::array<Job, kChunksInFlight> jobs_{};
  std::uint64_t started_ = 0;    // the taking thread's
  std::uint64_t published_ = 0;  // started_, for the fill threads
  std::size_t waiting_ = 0;      // the taking thread in wait_for
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// The rows of the slices into the writer, chunk by chunk; a chunk never
// passes the end of a row group, so the groups hold the rows they would
// row by row.
template <class Report>
std::expected<void, ParquetExportError> write_sliced(RowWriter& writer, data::writers::SlicedRows& sliced,
                                                     unsigned workers, Report& report) {
  const std::size_t streams = sliced.streams();
  std::array<Chunk, kChunksInFlight> chunks;
  ColumnFill fill(sliced, workers);  // stopped before the chunks go
  std::uint64_t rows = 0;
  std::uint64_t released = 0;  // chunks whose pins are dropped
  // Drops the pins of the chunks filled by now: their blocks may be read
  // again.
  auto release = [&](std::uint64_t filled) {
    for (; released < filled; ++released) chunks[released % kChunksInFlight].pins.clear();
  };
  for (;;) {
    const std::uint64_t next = fill.started();
    // The slot's earlier chunk must be filled before its parts are taken
    // again.
    if (next >= kChunksInFlight) fill.wait_for(next + 1 - kChunksInFlight);
    release(fill.filled_now());
    Chunk& c = chunks[next % kChunksInFlight];
    c.parts.resize(kChunkRows * streams);
    c.rows = 0;
    c.first_row = static_cast<std::size_t>(writer.rows_in_group());
    sliced.begin_pins();
    const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkRows, writer.rows_left_in_group()));
    bool ended = false;
    while (c.rows < room) {
      double time = 0.0;
      auto more = sliced.next_parts(time, c.parts.data() + c.rows * streams, &c.pins);
      if (!more) return std::unexpected(ParquetExportError::io(std::move(more.error())));
      if (!*more) {
        ended = true;
        break;
      }
      writer.push_time(time);
      ++c.rows;
      if (++rows % kRowsPerProgress == 0) report(sliced.progress());
    }
    if (c.rows > 0) {
      fill.start(c, writer.columns());
    } else {
      c.pins.clear();
    }
    if (writer.rows_left_in_group() == 0) {
      fill.wait();
      release(fill.started());
      if (auto r = writer.end_rows(); !r) return std::unexpected(ParquetExportError::parquet(std::move(r.error())));
    }
    if (ended) break;
  }
  fill.wait();
  return {};
}

}  // namespace

std::expected<export_::CancellableWriter, ParquetExportError> write_parquet(
    export_::CancellableWriter sink, data::ChannelStore& store, const export_::ExportProgress& progress) {
  progress.report(export_::Percent{0});
  progress.report(export_::Stage{"Writing Apache Parquet data..."});
  // The extraction's threads leave what they freed resident, more of it
  // the longer the log; the two row groups held below would otherwise take
  // fresh pages beside it, and the peak grow with the log.
  platform::worker::release_free_memory();

  if (auto r = data::start_reading(store); !r) return std::unexpected(ParquetExportError::io(std::move(r.error())));

  {
    CancellableSink out(sink);
    const std::vector<std::string> names = unique_column_names(store);
    auto writer = RowWriter::open(
        out, names, store.full_date_time ? std::optional<fenwyr_core::date::DateTime>(store.start) : std::nullopt,
        store.threads);
    if (!writer) return std::unexpected(ParquetExportError::parquet(std::move(writer.error())));

    // Rows are read on the slice threads where the store may use threads.
    auto started = data::writers::sliced_rows(store);
    if (!started) return std::unexpected(ParquetExportError::io(std::move(started.error())));
    const std::unique_ptr<data::writers::SlicedRows> sliced = std::move(*started);
    std::optional<std::int32_t> reported;
    std::uint64_t rows = 0;
    auto report = [&](double done) {
      const std::int32_t percent = progress_percent(done);
      if (percent != reported) {
        progress.report(export_::Percent{percent});
        reported = percent;
      }
    };
    if (sliced) {
      const unsigned fill_threads = store.threads - static_cast<unsigned>(data::writers::row_slices(store));
      if (auto r = write_sliced(*writer, *sliced, fill_threads, report); !r) return std::unexpected(std::move(r.error()));
    }
    if (!sliced) {
      // On one thread the rows come a block at a time, read as the slice
      // threads read theirs: the whole row order is one slice.
      data::RowSlice whole = data::row_slice(store, store.reading);
      const std::size_t width = store.reading.size() + 1;
      std::vector<double> block(width * std::max<std::size_t>(1, kOneThreadValues / width));
      for (;;) {
        const data::SliceRows got = data::next_slice_rows(store.channels, whole, block);
        for (std::size_t r = 0; r < got.rows; ++r) {
          const double* at = block.data() + r * width;
          if (auto w = writer->push_row(at[0], std::span<const double>(at + 1, width - 1)); !w)
            return std::unexpected(ParquetExportError::parquet(std::move(w.error())));
          // The percentage moves slowly over millions of rows: only changes
          // are worth an event, and working it out (over every channel) only
          // every few rows.
          if (++rows % kRowsPerProgress == 0) report(data::read_progress(store));
        }
        if (got.error) return std::unexpected(ParquetExportError::io(*got.error));
        if (got.end) break;
      }
    }
    if (auto r = writer->finish(); !r) return std::unexpected(ParquetExportError::parquet(std::move(r.error())));
  }
  progress.report(export_::Percent{100});
  return sink;
}

}  // namespace fenwyr_files::parquet_export

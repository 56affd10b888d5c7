#include "fenwyr_files/parquet_store.hpp"

#include <algorithm>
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
// columns filled from them on the fill threads while the next chunk is
// taken.
constexpr std::size_t kChunkRows = 1024;

struct Chunk {
  std::vector<const double*> parts;  // rows x streams
  std::vector<std::shared_ptr<const void>> pins;
  std::size_t rows = 0;
};

// Appends chunks of rows to the writer's channel columns on threads of
// their own, each the columns of every so many slices: on the one thread
// that takes the rows, appending every value set the pace of the whole
// write. Without threads, start() fills on the calling thread.
class ColumnFill {
 public:
  ColumnFill(const data::writers::SlicedRows& sliced, unsigned workers) : sliced_(sliced) {
    const std::size_t n = std::min<std::size_t>(workers, sliced.streams());
    for (std::size_t w = 0; w < n; ++w) {
      try {
        threads_.emplace_back([this, w] { work(w); });
      } catch (const std::system_error&) {
        break;  // fewer fill threads
      }
    }
    std::lock_guard lock(mutex_);
    workers_ = threads_.size();
  }
  ~ColumnFill() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    has_job_.notify_all();
    for (auto& t : threads_) t.join();
  }
  ColumnFill(const ColumnFill&) = delete;
  ColumnFill& operator=(const ColumnFill&) = delete;

  // `chunk` and `columns` stay untouched by the caller until wait().
  void start(const Chunk& chunk, std::vector<std::vector<double>>& columns) {
    if (threads_.empty()) {
      for (std::size_t k = 0; k < sliced_.streams(); ++k) sliced_.append_stream(k, chunk.parts.data(), chunk.rows, columns);
      return;
    }
    {
      std::lock_guard lock(mutex_);
      chunk_ = &chunk;
      columns_ = &columns;
      done_ = 0;
      ++job_;
      pending_ = true;
    }
    has_job_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    if (!pending_) return;
    job_done_.wait(lock, [&] { return done_ == workers_; });
    pending_ = false;
  }

 private:
  void work(std::size_t w) {
    std::uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
      has_job_.wait(lock, [&] { return stop_ || job_ != seen; });
      if (stop_) return;
      seen = job_;
      const Chunk& chunk = *chunk_;
      std::vector<std::vector<double>>& columns = *columns_;
      const std::size_t step = workers_;
      lock.unlock();
      for (std::size_t k = w; k < sliced_.streams(); k += step) {
        sliced_.append_stream(k, chunk.parts.data(), chunk.rows, columns);
      }
      lock.lock();
      if (++done_ == workers_) job_done_.notify_one();
    }
  }

  const data::writers::SlicedRows& sliced_;
  std::mutex mutex_;
  std::condition_variable has_job_;
  std::condition_variable job_done_;
  const Chunk* chunk_ = nullptr;
  std::vector<std::vector<double>>* columns_ = nullptr;
  std::uint64_t job_ = 0;
  std::size_t done_ = 0;
  std::size_t workers_ = 0;
  bool pending_ = false;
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
  Chunk chunks[2];
  ColumnFill fill(sliced, workers);  // stopped before the chunks go
  std::uint64_t rows = 0;
  for (std::size_t at = 0;; at ^= 1) {
    Chunk& c = chunks[at];
    c.parts.resize(kChunkRows * streams);
    c.rows = 0;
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
    fill.wait();
    chunks[at ^ 1].pins.clear();  // filled: its blocks may be read again
    if (c.rows > 0) fill.start(c, writer.columns());
    if (writer.rows_left_in_group() == 0) {
      fill.wait();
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
    std::vector<double> row;
    row.reserve(names.size() + 1);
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
    while (!sliced) {
      auto more = data::next_row(store, row);
      if (!more) return std::unexpected(ParquetExportError::io(std::move(more.error())));
      if (!*more) break;
      if (row.empty()) continue;  // next_row always gives the time first
      const std::span<const double> values = std::span<const double>(row).subspan(1);
      if (auto r = writer->push_row(row[0], values); !r)
        return std::unexpected(ParquetExportError::parquet(std::move(r.error())));
      // The percentage moves slowly over millions of rows: only changes are
      // worth an event, and working it out (over every channel) only every
      // few rows.
      if (++rows % kRowsPerProgress == 0) report(data::read_progress(store));
    }
    if (auto r = writer->finish(); !r) return std::unexpected(ParquetExportError::parquet(std::move(r.error())));
  }
  progress.report(export_::Percent{100});
  return sink;
}

}  // namespace fenwyr_files::parquet_export

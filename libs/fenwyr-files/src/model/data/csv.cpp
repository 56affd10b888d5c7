#include "fenwyr_files/data/csv.hpp"

#include <algorithm>
#include <unordered_map>
#include <array>
#include <bit>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "fenwyr_core/date.hpp"
#include "fenwyr_core/netfmt.hpp"
#include "fenwyr_files/data/sliced_rows.hpp"
#include "fenwyr_files/data/writers.hpp"

namespace fenwyr_files::data::writers {
namespace {

namespace netfmt = fenwyr_core::netfmt;
using export_::CancellableWriter;
using export_::ExportProgress;
using export_::Percent;
using export_::Stage;

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kFullDateTimeMarker = "_FullDateTime";

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (std::tolower(x) != std::tolower(y)) return false;
  }
  return true;
}

std::int32_t percent_of(double progress) {
  const double p = progress * 100.0;
  if (std::isnan(p)) return 0;
  if (p >= 2147483647.0) return INT32_MAX;
  if (p <= -2147483648.0) return INT32_MIN;
  return static_cast<std::int32_t>(p);
}

// The general texts of the values a thread formatted lately, by their bits:
// a channel's values repeat (a CAN signal has few raw numbers, and a
// slowly changing one keeps its value for many rows), and finding a text
// here costs a fraction of working out its significant digits again. Each
// formatting thread keeps its own (thread_local), so nothing is shared.
template <int Digits>
class GeneralTexts {
 public:
  GeneralTexts() {
    for (Entry& e : entries_) e.size = 0;
  }
  // What netfmt::append_general(line, v, Digits) appends.
  void append(std::string& line, double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    Entry& e = entries_[(bits * 0x9E3779B97F4A7C15u) >> (64 - kIndexBits)];
    if (e.size != 0 && e.bits == bits) {
      line.append(e.text, e.size);
      return;
    }
    const std::size_t from = line.size();
    netfmt::append_general(line, v, Digits);
    const std::size_t size = line.size() - from;
    if (size <= sizeof e.text) {
      e.bits = bits;
      e.size = static_cast<std::uint8_t>(size);
      std::memcpy(e.text, line.data() + from, size);
    }
  }

 private:
  static constexpr int kIndexBits = 12;
  struct Entry {
    std::uint64_t bits;
    std::uint8_t size;  // 0: empty (a finite value's text never is)
    char text[23];      // longer texts are not kept
  };
  std::array<Entry, std::size_t{1} << kIndexBits> entries_;
};

// Rows are formatted in blocks on worker threads while the calling thread
// builds the next rows; the blocks' texts are written in row order, so the
// file holds the same bytes as a one-thread run. A block holds about
// kValuesPerBlock values (rows x channels) and at most kRowsPerBlock rows,
// and at most two blocks per worker wait, fewer where their bytes would
// pass kInFlightBytes: the blocks in flight fill up within the first rows
// of any store, so the memory they take does not grow with the log (a
// narrow store's blocks of 2^16 values held rows enough for a long log
// before the window was full, and a wide store's texts are many times its
// values' bytes).
constexpr std::size_t kRowsPerBlock = 4'096;
constexpr std::size_t kInFlightBytes = std::size_t{24} << 20;

struct RowBlock {
  std::vector<double> values;  // `rows` rows of `width` values
  // Or, where the rows come from slice threads, each row as they hold it:
  // its time and its parts (SlicedRows::next_parts), built on the worker
  // that formats it; the slices' blocks stay pinned until it is written.
  std::vector<double> times;
  std::vector<const double*> parts;  // `rows` rows of SlicedRows::streams()
  std::vector<std::shared_ptr<const void>> pins;
  std::size_t rows = 0;
  std::string text;
  std::optional<IoError> error;  // the first row that failed; `text` holds the rows before it
  bool claimed = false;
  bool done = false;
};

// Formats submitted blocks on `workers` threads; blocks are taken back in
// the order they were submitted.
template <class WriteRow>
class RowFormatter {
 public:
  RowFormatter(unsigned workers, std::size_t width, const WriteRow& write_row, const SlicedRows* sliced)
      : width_(width), write_row_(write_row), sliced_(sliced) {
    for (unsigned k = 0; k < workers; ++k) {
      try {
        threads_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;  // fewer workers; the writing thread formats what is left
      }
    }
  }
  ~RowFormatter() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    has_work_.notify_all();
    for (auto& t : threads_) t.join();
  }
  RowFormatter(const RowFormatter&) = delete;
  RowFormatter& operator=(const RowFormatter&) = delete;

  std::size_t in_flight() const { return blocks_.size(); }

  std::unique_ptr<RowBlock> spare() {
    if (spare_.empty()) return std::make_unique<RowBlock>();
    auto b = std::move(spare_.back());
    spare_.pop_back();
    return b;
  }
  void recycle(std::unique_ptr<RowBlock> b) { spare_.push_back(std::move(b)); }

  void submit(std::unique_ptr<RowBlock> b) {
    b->claimed = false;
    b->done = false;
    {
      std::lock_guard lock(mutex_);
      blocks_.push_back(std::move(b));
    }
    has_work_.notify_one();
  }

  // The oldest block once formatted, formatting others meanwhile.
  std::unique_ptr<RowBlock> take_front() {
    std::unique_lock lock(mutex_);
    while (!blocks_.front()->done) {
      if (!run_one(lock)) has_done_.wait(lock, [&] { return blocks_.front()->done || unclaimed() != nullptr; });
    }
    auto b = std::move(blocks_.front());
    blocks_.pop_front();
    return b;
  }

 private:
  RowBlock* unclaimed() {
    for (auto& b : blocks_) {
      if (!b->claimed) return b.get();
    }
    return nullptr;
  }

  bool run_one(std::unique_lock<std::mutex>& lock) {
    RowBlock* b = unclaimed();
    if (b == nullptr) return false;
    b->claimed = true;
    lock.unlock();
    format(*b);
    lock.lock();
    b->done = true;
    has_done_.notify_all();
    return true;
  }

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      has_work_.wait(lock, [&] { return stop_ || unclaimed() != nullptr; });
      if (stop_) return;
      run_one(lock);
    }
  }

  void format(RowBlock& b) const {
    b.text.clear();
    b.error.reset();
    std::string line;
    std::vector<double> built(sliced_ != nullptr ? width_ : 0);
    const std::size_t streams = sliced_ != nullptr ? sliced_->streams() : 0;
    for (std::size_t r = 0; r < b.rows; ++r) {
      std::span<const double> row;
      if (sliced_ != nullptr) {
        sliced_->gather(b.times[r], b.parts.data() + r * streams, built.data());
        row = built;
      } else {
        row = std::span<const double>(b.values.data() + r * width_, width_);
      }
      line.clear();
      if (auto e = write_row_(row, line); !e) {
        b.error = e.error();
        return;
      }
      b.text.append(line);
    }
  }

  const std::size_t width_;
  const WriteRow& write_row_;
  const SlicedRows* const sliced_;  // the rows' parts are gathered from it
  std::mutex mutex_;
  std::condition_variable has_work_;
  std::condition_variable has_done_;
  std::deque<std::unique_ptr<RowBlock>> blocks_;  // submitted, oldest first
  std::vector<std::unique_ptr<RowBlock>> spare_;  // the writing thread's alone
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// The frame every flavour shares: start the store, write the header, then
// one text per row with a progress report after each. `parallel`: the row
// writer may run on several threads at once (it keeps no state between
// rows).
template <class WriteRow>
std::expected<void, IoError> write_rows(ChannelStore& store, CancellableWriter& sink,
                                        const ExportProgress& progress, std::string_view stage,
                                        const std::string& header, bool parallel, WriteRow write_row) {
  progress.report(Percent{0});
  progress.report(Stage{std::string(stage)});
  if (auto r = start_reading(store); !r) return r;
  if (auto r = sink.write_all(header); !r) return r;
  std::vector<double> row;
  row.reserve(store.reading.size() + 1);

  if (!parallel || store.threads <= 1) {
    std::string line;
    for (;;) {
      auto more = next_row(store, row);
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      line.clear();
      if (auto r = write_row(row, line); !r) return r;
      if (!line.empty()) {
        if (auto r = sink.write_all(line); !r) return r;
      }
      progress.report(Percent{percent_of(read_progress(store))});
    }
    progress.report(Percent{100});
    return {};
  }

  const std::size_t width = store.reading.size() + 1;
  const std::size_t rows_per_block = std::clamp<std::size_t>(kValuesPerBlock / width, 1, kRowsPerBlock);
  auto started = sliced_rows(store);
  if (!started) return std::unexpected(std::move(started.error()));
  const std::unique_ptr<SlicedRows> sliced = std::move(*started);
  // Rows go straight into the block they are formatted from: as copied
  // values, or as the slices' parts, put together by the worker (one thread
  // copying every value of every row set the pace of the whole write).
  const std::size_t streams = sliced ? sliced->streams() : 0;
  auto next = [&](RowBlock& b) -> std::expected<bool, IoError> {
    if (sliced) return sliced->next_parts(b.times[b.rows], b.parts.data() + b.rows * streams, &b.pins);
    auto more = next_row(store, row);
    if (more && *more) std::copy(row.begin(), row.end(), b.values.data() + b.rows * width);
    return more;
  };
  const unsigned formatting = sliced ? store.threads - static_cast<unsigned>(row_slices(store)) : store.threads;
  RowFormatter<WriteRow> formatter(formatting, width, write_row, sliced.get());
  // The blocks in flight, by their count and by the bytes they hold (values
  // and text, as measured on the blocks written so far): at least one per
  // worker and one being filled, so that every worker has work.
  const std::size_t max_in_flight = 2 * std::size_t{store.threads};
  const std::size_t min_in_flight = std::size_t{store.threads} + 1;
  std::size_t block_bytes = rows_per_block * width * sizeof(double);
  auto full = [&] {
    const std::size_t n = formatter.in_flight();
    return n >= max_in_flight || (n >= min_in_flight && n * block_bytes >= kInFlightBytes);
  };
  auto write_front = [&]() -> std::expected<void, IoError> {
    auto b = formatter.take_front();
    block_bytes = std::max(block_bytes, (b->values.capacity() + b->times.capacity()) * sizeof(double) +
                                            b->parts.capacity() * sizeof(const double*) + b->text.capacity());
    b->pins.clear();
    if (!b->text.empty()) {
      if (auto r = sink.write_all(b->text); !r) return r;
    }
    if (b->error) return std::unexpected(*b->error);
    formatter.recycle(std::move(b));
    return {};
  };
  bool more_rows = true;
  while (more_rows) {
    auto block = formatter.spare();
    if (sliced) {
      block->times.resize(rows_per_block);
      block->parts.resize(rows_per_block * streams);
      sliced->begin_pins();
    } else {
      block->values.resize(rows_per_block * width);
    }
    block->rows = 0;
    while (block->rows < rows_per_block) {
      auto more = next(*block);
      if (!more) return std::unexpected(more.error());
      if (!*more) {
        more_rows = false;
        break;
      }
      ++block->rows;
    }
    // Once per block: the sum over every channel would cost as much as a row.
    progress.report(Percent{percent_of(sliced ? sliced->progress() : read_progress(store))});
    if (block->rows == 0) {
      formatter.recycle(std::move(block));
      break;
    }
    formatter.submit(std::move(block));
    while (full()) {
      if (auto r = write_front(); !r) return r;
    }
  }
  while (formatter.in_flight() > 0) {
    if (auto r = write_front(); !r) return r;
  }
  progress.report(Percent{100});
  return {};
}

}  // namespace

CsvChoice parse_csv_flavour(std::string_view text) {
  CsvChoice choice;
  std::string rest(text);
  choice.full_date_time = rest.find(kFullDateTimeMarker) != std::string::npos;
  for (std::size_t at; (at = rest.find(kFullDateTimeMarker)) != std::string::npos;) {
    rest.erase(at, kFullDateTimeMarker.size());
  }
  if (equals_ignoring_case(rest, "regional")) {
    choice.flavour = CsvFlavour::Regional;
  } else if (equals_ignoring_case(rest, "influxdb")) {
    choice.flavour = CsvFlavour::InfluxDb;
  }
  return choice;
}

std::expected<void, IoError> write_varimo_csv(ChannelStore& store, CancellableWriter& sink,
                                              bool full_date_time, bool legacy_mode,
                                              const ExportProgress& progress) {
  const std::size_t n = row_order(store).size();
  std::string header = "Creation Time : ";
  append_dmy_hm_short(header, store.start);
  header.append(kCrLf);
  header.append("Time,").append(single_line(join_names(store, ","))).append(kCrLf);
  const std::string commas(n, ',');
  header.append(commas).append(kCrLf);
  header.append(commas).append(kCrLf);
  header.append("sec,").append(single_line(join_units(store, ","))).append(kCrLf);

  const fenwyr_core::date::DateTime start = store.start;
  return write_rows(store, sink, progress, "Writing CSV file...", header, true,
                    [&](std::span<const double> row, std::string& line) -> std::expected<void, IoError> {
                      if (full_date_time) {
                        if (auto r = append_sample_time(line, start, row[0]); !r) return r;
                      } else {
                        netfmt::append_fixed(line, row[0], 5);
                      }
                      line.append(", ");
                      for (std::size_t i = 1; i < row.size(); ++i) {
                        if (i > 1) line.push_back(',');
                        const double v = row[i];
                        if (std::isnan(v)) continue;
                        if (legacy_mode || std::isinf(v)) {
                          netfmt::append_double(line, v);
                        } else if (v == 0.0 && std::signbit(v)) {
                          line.append("-0");
                        } else {
                          thread_local GeneralTexts<17> texts;
                          texts.append(line, v);
                        }
                      }
                      line.append(kCrLf);
                      return {};
                    });
}

std::expected<void, IoError> write_influxdb_csv(ChannelStore& store, CancellableWriter& sink,
                                                const ExportProgress& progress) {
  std::string header = "#datatype measurement,tag,double,dateTime:RFC3339";
  header.append(kCrLf).append("device,signal,measurement,time").append(kCrLf);

  // "measurement,name," per channel of the row order, built once. InfluxDB
  // keeps one point per series and time, so equal names get the suffixes
  // the other formats give them.
  const std::string measurement = single_line(store.measurement);
  std::vector<std::string> prefixes;
  for (const std::string& name : unique_names(store)) {
    prefixes.push_back(measurement + "," + single_line(name) + ",");
  }
  // Times carry the digits the log's stamps need (at least milliseconds):
  // rounded to milliseconds, samples 0.3 ms apart would share a time and
  // overwrite each other on import.
  const int digits = std::clamp(store.time_fraction_digits, 3, 9);
  const fenwyr_core::date::DateTime start = store.start;
  std::string time_text;
  return write_rows(store, sink, progress, "Writing CSV file...", header, false,
                    [&](std::span<const double> row, std::string& line) -> std::expected<void, IoError> {
                      time_text.clear();
                      for (std::size_t i = 1; i < row.size(); ++i) {
                        const double v = row[i];
                        if (std::isnan(v)) continue;
                        if (time_text.empty()) {
                          auto local = add_seconds_at(start, row[0], digits);
                          if (!local) return std::unexpected(local.error());
                          append_ymd_hms_fraction(time_text, fenwyr_core::date::local_to_utc(*local), 'T', digits);
                          time_text.push_back('Z');
                        }
                        line.append(prefixes[i - 1]);
                        netfmt::append_general(line, v, 15);
                        line.push_back(',');
                        line.append(time_text);
                        line.append(kCrLf);
                      }
                      return {};
                    });
}

std::expected<void, IoError> write_regional_sv(ChannelStore& store, CancellableWriter& sink,
                                               bool full_date_time, char32_t separator, char32_t decimal_char,
                                               const ExportProgress& progress) {
  const std::string sep = utf8_of(separator);
  std::string header = "Creation Time : ";
  append_ymd_hms_ms(header, store.start, ' ');
  header.append(kCrLf);
  header.append("Time").append(sep).append(single_line(join_names(store, sep))).append(kCrLf);
  header.append("sec").append(sep).append(single_line(join_units(store, sep))).append(kCrLf);

  const fenwyr_core::date::DateTime start = store.start;
  return write_rows(store, sink, progress, "Writing SV file...", header, true,
                    [&](std::span<const double> row, std::string& line) -> std::expected<void, IoError> {
                      if (full_date_time) {
                        auto t = add_seconds_checked(start, row[0]);
                        if (!t) return std::unexpected(t.error());
                        append_ymd_hms_ms(line, *t, ' ');
                      } else {
                        netfmt::append_fixed(line, row[0], 5);
                        replace_decimal_point_from(line, 0, decimal_char);
                      }
                      for (std::size_t i = 1; i < row.size(); ++i) {
                        line.append(sep);
                        const double v = row[i];
                        if (std::isnan(v)) continue;
                        const std::size_t from = line.size();
                        thread_local GeneralTexts<15> texts;
                        texts.append(line, v);
                        replace_decimal_point_from(line, from, decimal_char);
                      }
                      line.append(kCrLf);
                      return {};
                    });
}

}  // namespace fenwyr_files::data::writers

#include "fenwyr_files/data/sliced_rows.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace fenwyr_files::data::writers {

namespace {
constexpr std::size_t kMaxRowSlices = 10;
}  // namespace

std::size_t row_slices(const ChannelStore& store) {
  const std::size_t slices =
      std::min<std::size_t>({2 * store.threads / 3, kMaxRowSlices, store.reading.size() / 4});
  return slices >= 2 ? slices : 1;
}

struct SlicedRows::Impl {
  Impl(ChannelStore& store, std::size_t slices) : store_(store) {
    // Runs of the row order go to the slices whole (the members of a time
    // group are read by one thread), the largest first to the slice with
    // the least work so far: a run's work is a row step per sample time
    // and a value per member and sample. Messages come at rates of their
    // own, so slices of neighbouring runs could differ many times over.
    // A channel the row order names twice is one unit: one thread reads it.
    std::vector<std::vector<std::size_t>> units;
    std::vector<std::uint64_t> work;
    std::unordered_map<std::size_t, std::size_t> unit_of_channel;
    for (const ReadRun& run : store.runs) {
      const std::size_t index = store.reading[run.positions[0]];
      const std::uint64_t samples = time_column(store.channels[index]).written();
      if (run.group == nullptr) {
        auto [it, fresh] = unit_of_channel.try_emplace(index, units.size());
        if (!fresh) {
          units[it->second].push_back(run.positions[0]);
          work[it->second] += samples;
          continue;
        }
      }
      units.push_back(run.positions);
      work.push_back(samples * (run.positions.size() + 1));
    }
    std::vector<std::size_t> by_work(units.size());
    for (std::size_t u = 0; u < units.size(); ++u) by_work[u] = u;
    std::stable_sort(by_work.begin(), by_work.end(), [&](std::size_t a, std::size_t b) { return work[a] > work[b]; });
    const std::size_t count = std::min(slices, units.size());
    std::vector<std::vector<std::size_t>> slice_positions(count);
    std::vector<std::uint64_t> load(count, 0);
    for (const std::size_t r : by_work) {
      const std::size_t k = static_cast<std::size_t>(std::min_element(load.begin(), load.end()) - load.begin());
      load[k] += work[r] + 1;
      slice_positions[k].insert(slice_positions[k].end(), units[r].begin(), units[r].end());
    }
    std::size_t covered = 0;
    for (std::vector<std::size_t>& positions : slice_positions) {
      if (positions.empty()) continue;
      std::sort(positions.begin(), positions.end());
      auto s = std::make_unique<Stream>();
      std::vector<std::size_t> reading;
      reading.reserve(positions.size());
      for (const std::size_t p : positions) reading.push_back(store.reading[p]);
      s->slice = row_slice(store, std::move(reading));
      s->contiguous = positions.back() - positions.front() + 1 == positions.size();
      covered += positions.size();
      s->positions = std::move(positions);
      for (std::size_t b = 0; b < kBlocksPerSlice; ++b) s->spare.push_back(std::make_unique<Block>());
      streams_.push_back(std::move(s));
    }
    gaps_ = covered != store.reading.size();
    cursors_.resize(streams_.size());
    for (std::size_t k = 0; k < streams_.size(); ++k) cursors_[k].width = streams_[k]->slice.reading.size() + 1;
  }
  // Starts the slice threads; false when one cannot start (those that did
  // are stopped, possibly after reading some rows).
  bool start() {
    for (auto& s : streams_) {
      try {
        s->thread = std::thread([this, stream = s.get()] { produce(*stream); });
      } catch (const std::system_error&) {
        stop();
        return false;
      }
    }
    return true;
  }
  ~Impl() {
    stop();
    for (auto& s : streams_) s->head.reset();
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // The next row into `row`, which has room for the store's row width.
  std::expected<bool, IoError> next(double* row) {
    double t = kNaN;
    parts_.resize(streams_.size());
    auto more = take(t, parts_.data(), nullptr);
    if (!more || !*more) return more;
    gather(t, parts_.data(), row);
    return true;
  }

  std::expected<bool, IoError> next_parts(double& time, const double** parts,
                                          std::vector<std::shared_ptr<const void>>* pins) {
    return take(time, parts, pins);
  }

  void append_stream(std::size_t stream, const double* const* parts, std::size_t rows,
                     std::span<double* const> columns, std::size_t first_row, std::size_t first,
                     std::size_t last) const {
    const Stream& s = *streams_[stream];
    const std::size_t streams = streams_.size();
    last = std::min(last, s.positions.size());
    // A tile of rows at a time: the slice's parts of its rows gathered once
    // (they lie a row of every slice apart), then each column's values of
    // the tile written side by side.
    constexpr std::size_t kTile = 256;
    std::array<const double*, kTile> heads;
    for (std::size_t from = 0; from < rows; from += kTile) {
      const std::size_t n = std::min(kTile, rows - from);
      for (std::size_t r = 0; r < n; ++r) heads[r] = parts[(from + r) * streams + stream];
      for (std::size_t j = first; j < last; ++j) {
        double* out = columns[s.positions[j]] + first_row + from;
        for (std::size_t r = 0; r < n; ++r) out[r] = heads[r] != nullptr ? heads[r][1 + j] : kNaN;
      }
    }
  }

  void begin_pins() { ++epoch_; }
  std::size_t streams() const { return streams_.size(); }
  std::size_t stream_width(std::size_t stream) const { return streams_[stream]->positions.size(); }

  void gather(double time, const double* const* parts, double* row) const {
    row[0] = time;
    // Every value of the row is written once: a slice's, or NaN where the
    // slice has none in it (and up front where no slice has the channel).
    if (gaps_) std::fill_n(row + 1, store_.reading.size(), kNaN);
    for (std::size_t k = 0; k < streams_.size(); ++k) {
      const Stream& s = *streams_[k];
      const std::size_t n = s.slice.reading.size();
      const double* head = parts[k];
      if (s.contiguous) {
        double* to = row + 1 + s.positions.front();
        if (head == nullptr) {
          std::fill_n(to, n, kNaN);
        } else {
          std::copy_n(head + 1, n, to);
        }
      } else if (head != nullptr) {
        for (std::size_t j = 0; j < n; ++j) row[1 + s.positions[j]] = head[1 + j];
      } else {
        for (std::size_t j = 0; j < n; ++j) row[1 + s.positions[j]] = kNaN;
      }
    }
  }

  // read_progress as of the blocks taken so far.
  double progress() const {
    if (store_.reading.empty()) return 1.0;
    double sum = 0.0;
    for (const auto& s : streams_) sum += s->progress;
    return sum / static_cast<double>(store_.reading.size());
  }

  // Takes the next row: its time, and per slice the head row holding its
  // part or null. With `pins`, the blocks of the parts are pinned there.
  // Every row of the write passes through here on the one taking thread,
  // so the slices' heads are looked at through the cursors, side by side.
  std::expected<bool, IoError> take(double& time, const double** parts,
                                    std::vector<std::shared_ptr<const void>>* pins) {
    double t = kNaN;
    bool live = false;
    const std::size_t n = cursors_.size();
    for (std::size_t k = 0; k < n; ++k) {
      Cursor& c = cursors_[k];
      if (c.at >= c.rows) {
        auto has = ready_head(k);
        if (!has) return std::unexpected(has.error());
        if (!*has) continue;
      }
      live = true;
      const double ht = c.times[c.at];
      if (!std::isnan(ht) && (std::isnan(t) || ht < t)) t = ht;
    }
    if (!live) return false;
    time = t;
    const bool untimed = std::isnan(t);
    for (std::size_t k = 0; k < n; ++k) {
      Cursor& c = cursors_[k];
      // Ended streams, and those whose next row comes later. As in
      // next_row: NaN-timed rows join only when no timed row is left.
      parts[k] = nullptr;
      if (c.at >= c.rows) continue;
      const double ht = c.times[c.at];
      if (ht != t && !(untimed && std::isnan(ht))) continue;
      parts[k] = c.values + c.at * c.width;
      if (pins != nullptr && c.pinned_epoch != epoch_) {
        pins->push_back(streams_[k]->head);
        c.pinned_epoch = epoch_;
      }
      ++c.at;
    }
    return true;
  }

  // Blocks a slice thread may have filled and not yet handed over, with the
  // one being taken from: the blocks pinned for rows taken and not yet
  // gathered come on top.
  static constexpr std::size_t kBlocksPerSlice = 3;

  struct Block {
    std::vector<double> values;  // rows of 1 + slice width values
    // The rows' times once more, side by side: the merge looks at every
    // slice's next time for each row, and a row's own line is further on.
    std::vector<double> times;
    std::size_t rows = 0;
    bool end = false;
    std::optional<IoError> error;  // after the rows
    double progress = 0.0;         // slice_progress after the rows
  };
  struct Stream {
    RowSlice slice;
    // Where the slice's values go in a row (after its time), in slice order.
    std::vector<std::size_t> positions;
    bool contiguous = true;  // positions side by side
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::unique_ptr<Block>> ready;
    std::vector<std::unique_ptr<Block>> spare;
    bool stop = false;
    std::thread thread;
    // The taking thread's alone (with the stream's cursor).
    std::shared_ptr<Block> head;  // goes back to `spare` once no pin holds it
    bool ended = false;
    double progress = 0.0;
  };

  void stop() {
    for (auto& s : streams_) {
      {
        std::lock_guard lock(s->mutex);
        s->stop = true;
      }
      s->changed.notify_all();
    }
    for (auto& s : streams_) {
      if (s->thread.joinable()) s->thread.join();
    }
  }

  void produce(Stream& s) {
    const std::size_t width = s.slice.reading.size() + 1;
    const std::size_t rows_per_block = std::max<std::size_t>(1, kValuesPerBlock / width);
    for (;;) {
      std::unique_ptr<Block> b;
      {
        std::unique_lock lock(s.mutex);
        // With every block pinned or waiting, a new one: the pins go as the
        // rows they hold are gathered, which may need this slice's next rows.
        s.changed.wait(lock, [&] { return s.stop || !s.spare.empty() || s.ready.size() + 1 < kBlocksPerSlice; });
        if (s.stop) return;
        if (!s.spare.empty()) {
          b = std::move(s.spare.back());
          s.spare.pop_back();
        }
      }
      if (!b) b = std::make_unique<Block>();
      b->values.resize(rows_per_block * width);
      SliceRows got = next_slice_rows(store_.channels, s.slice, b->values);
      b->rows = got.rows;
      b->end = got.end || got.error.has_value();
      b->error = std::move(got.error);
      b->times.resize(b->rows);
      for (std::size_t r = 0; r < b->rows; ++r) b->times[r] = b->values[r * width];
      b->progress = slice_progress(store_.channels, s.slice);
      const bool end = b->end;
      {
        std::lock_guard lock(s.mutex);
        s.ready.push_back(std::move(b));
      }
      s.changed.notify_all();
      if (end) return;
    }
  }

  // Whether the stream has a row to give; a slice's error after its rows.
  // Its cursor then points at the row (or holds no rows once it ended).
  std::expected<bool, IoError> ready_head(std::size_t k) {
    Stream& s = *streams_[k];
    Cursor& c = cursors_[k];
    while (!s.ended && (!s.head || c.at >= c.rows)) {
      if (s.head) {
        if (s.head->error) return std::unexpected(*s.head->error);
        if (s.head->end) {
          s.ended = true;
          break;
        }
        s.head.reset();  // back to the spare blocks unless pinned
      }
      std::unique_ptr<Block> next;
      {
        std::unique_lock lock(s.mutex);
        s.changed.wait(lock, [&] { return !s.ready.empty(); });
        next = std::move(s.ready.front());
        s.ready.pop_front();
      }
      s.changed.notify_all();  // room for another ready block
      s.head = std::shared_ptr<Block>(next.release(), Recycle{&s});
      c.times = s.head->times.data();
      c.values = s.head->values.data();
      c.rows = s.head->rows;
      c.pinned_epoch = 0;
      c.at = 0;
      s.progress = s.head->progress;
    }
    if (s.ended) {
      c.at = 0;
      c.rows = 0;
    }
    return !s.ended;
  }

  // Hands a block no longer held back to its slice thread.
  struct Recycle {
    Stream* stream;
    void operator()(Block* b) const {
      {
        std::lock_guard lock(stream->mutex);
        stream->spare.emplace_back(b);
      }
      stream->changed.notify_all();
    }
  };

  // Where the taking thread is in a stream's head block.
  struct Cursor {
    const double* times = nullptr;   // the head block's
    const double* values = nullptr;  // its rows, `width` values each
    std::size_t at = 0;
    std::size_t rows = 0;  // none before the first block and once ended
    std::size_t width = 0;
    std::uint64_t pinned_epoch = 0;  // the pins list the head was last added to
  };

  ChannelStore& store_;
  std::vector<std::unique_ptr<Stream>> streams_;
  std::vector<Cursor> cursors_;  // per stream, the taking thread's
  bool gaps_ = false;  // positions of the row no slice has
  std::uint64_t epoch_ = 1;  // of the current pins list
  std::vector<const double*> parts_;  // next()'s
};


std::expected<std::unique_ptr<SlicedRows>, IoError> sliced_rows(ChannelStore& store) {
  const std::size_t slices = row_slices(store);
  if (slices <= 1) return nullptr;
  auto sliced = std::make_unique<SlicedRows>(store, slices);
  if (sliced->start()) return sliced;
  // Slices that did start may have read on: all rows from the start.
  sliced.reset();
  if (auto r = start_reading(store); !r) return std::unexpected(std::move(r.error()));
  return nullptr;
}

SlicedRows::SlicedRows(ChannelStore& store, std::size_t slices) : impl_(std::make_unique<Impl>(store, slices)) {}
SlicedRows::~SlicedRows() = default;
bool SlicedRows::start() { return impl_->start(); }
std::expected<bool, IoError> SlicedRows::next(double* row) { return impl_->next(row); }
std::expected<bool, IoError> SlicedRows::next_parts(double& time, const double** parts,
                                                    std::vector<std::shared_ptr<const void>>* pins) {
  return impl_->next_parts(time, parts, pins);
}
void SlicedRows::append_stream(std::size_t stream, const double* const* parts, std::size_t rows,
                               std::span<double* const> columns, std::size_t first_row, std::size_t first,
                               std::size_t last) const {
  impl_->append_stream(stream, parts, rows, columns, first_row, first, last);
}
std::size_t SlicedRows::stream_width(std::size_t stream) const { return impl_->stream_width(stream); }
void SlicedRows::begin_pins() { impl_->begin_pins(); }
std::size_t SlicedRows::streams() const { return impl_->streams(); }
void SlicedRows::gather(double time, const double* const* parts, double* row) const {
  impl_->gather(time, parts, row);
}
double SlicedRows::progress() const { return impl_->progress(); }

}  // namespace fenwyr_files::data::writers

#include "scope/extract.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numeric>

#include "fenwyr_files/data/store.hpp"
#include "haldora/i18n.hpp"
#include "zvd/export_extract.hpp"
#include "platform/temp_folder.hpp"

namespace haldora::scope::data {

namespace fx = fenwyr_files::export_;
namespace fd = fenwyr_files::data;
namespace dm = dbc::model;

namespace {

// One column as read: parallel lists, raw values only when kept.
struct ReadColumn {
  std::vector<double> times;
  std::vector<double> values;
  std::optional<std::vector<double>> raw;
};

std::expected<ReadColumn, std::string> read_column(fd::StoreChannel& channel) {
  ReadColumn out;
  const bool keeps_raw = channel.raw_states.has_value();
  const auto count = static_cast<std::size_t>(fd::time_column(channel).written());
  out.times.reserve(count);
  out.values.reserve(count);
  if (keeps_raw) {
    out.raw.emplace();
    out.raw->reserve(count);
  }
  if (auto r = fd::prepare_channel(channel); !r) return std::unexpected(r.error().text());
  while (!channel.exhausted) {
    out.times.push_back(channel.current_time);
    out.values.push_back(channel.current_value);
    if (keeps_raw) out.raw->push_back(channel.current_raw);
    if (auto r = fd::advance_channel(channel); !r) return std::unexpected(r.error().text());
    if (channel.error) return std::unexpected(*channel.error);
  }
  return out;
}

// Keeps the samples whose time and value are finite, in the order read.
void keep_finite(ReadColumn& c) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < c.times.size(); ++i) {
    if (!std::isfinite(c.times[i]) || !std::isfinite(c.values[i])) continue;
    c.times[kept] = c.times[i];
    c.values[kept] = c.values[i];
    if (c.raw) (*c.raw)[kept] = (*c.raw)[i];
    ++kept;
  }
  c.times.resize(kept);
  c.values.resize(kept);
  if (c.raw) c.raw->resize(kept);
}

// Puts the samples in time order (equal times in the order read).
void sort_by_time(ReadColumn& c) {
  if (std::is_sorted(c.times.begin(), c.times.end())) return;
  std::vector<std::uint32_t> order(c.times.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return c.times[a] < c.times[b]; });
  auto permute = [&order](std::vector<double>& list) {
    std::vector<double> sorted(list.size());
    for (std::size_t i = 0; i < order.size(); ++i) sorted[i] = list[order[i]];
    list.swap(sorted);
  };
  permute(c.times);
  permute(c.values);
  if (c.raw) permute(*c.raw);
}

// The decoding set's signal a column came from, by its source id; none for
// the logger's own channels and for indices outside the lists.
const dm::SignalConversion* signal_conversion(const fx::ExportSelection& set, std::uint64_t source_id) {
  const std::size_t entry = source_id & 0xFFFFu;
  const std::size_t signal = (source_id >> 16) & 0x3FFFu;
  if ((source_id & (std::uint64_t{1} << 31)) != 0) {
    if (entry >= set.frames.size() || signal >= set.frames[entry].selected.size()) return nullptr;
    return &set.frames[entry].selected[signal].Conversion;
  }
  if ((source_id & (std::uint64_t{1} << 30)) != 0) {
    if (entry >= set.messages.size() || signal >= set.messages[entry].selected.size()) return nullptr;
    return &set.messages[entry].selected[signal].Conversion;
  }
  return nullptr;
}

// The signal's formula applies to its table's keys when its conversion
// kind combines a formula with the table (the odd kinds).
bool converts_table_keys(const dm::SignalConversion& c) {
  return c.Formula.has_value() && (static_cast<unsigned>(c.Type) & 1u) != 0;
}

double convert_key(const dm::ConversionFormula& f, double v) {
  const double denominator = f.CoeffD * v * v + f.CoeffE * v + f.CoeffF;
  if (denominator == 0.0) return v;
  return (f.CoeffA * v * v + f.CoeffB * v + f.CoeffC) / denominator;
}

void attach_value_tables(ChannelSeries& series, const dm::SignalConversion* conversion) {
  if (conversion == nullptr || !conversion->TableVerbal) return;
  std::vector<ValueLabel> table;
  table.reserve(conversion->TableVerbal->Entries.size());
  for (const auto& e : conversion->TableVerbal->Entries) table.push_back({e.value, e.text});
  series.value_labels = table;
  if (converts_table_keys(*conversion)) {
    for (ValueLabel& label : series.value_labels) label.value = convert_key(*conversion->Formula, label.value);
  }
  series.raw_value_table = std::move(table);
}

// What a series of `samples` takes in memory, values, times, raw values and
// levels: at most this for a column of that many samples, whichever of them
// are kept.
std::size_t series_bytes(std::size_t samples, bool raw) {
  std::size_t bytes = samples * sizeof(double) * (raw ? 3 : 2);
  for (const std::size_t entries : summary_level_sizes(samples)) bytes += entries * sizeof(SummaryEntry);
  return bytes;
}

// A series' columns read into memory: the finite samples in time order and
// their levels.
std::expected<ChannelSeries, std::string> read_into_memory(fd::StoreChannel& channel,
                                                           std::optional<TimeJump>& warning) {
  auto column = read_column(channel);
  if (!column) return std::unexpected(column.error());
  keep_finite(*column);
  // Over the kept samples in the order read: once sorted, a step back
  // could no longer be seen, and the sample named is the series' own (the
  // one the user finds at that index) whenever the times were in order.
  if (!warning) warning = channel_time_jump(column->times, channel.name);
  sort_by_time(*column);
  ChannelSeries series;
  series.times = SeriesColumn<double>(std::move(column->times));
  series.values = SeriesColumn<double>(std::move(column->values));
  if (column->raw) series.raw_values = SeriesColumn<double>(std::move(*column->raw));
  build_summary_levels(series);
  return series;
}

// A series' columns written to a spill file as the samples arrive, a piece
// at a time: times, values, raw values, then the summary levels, each run
// with the room of `most` samples.
class SpilledSeriesWriter {
 public:
  SpilledSeriesWriter(SpillWriter writer, std::size_t most, bool raw)
      : writer_(std::move(writer)),
        raw_(raw),
        level_sizes_(summary_level_sizes(most)),
        level_pieces_(level_sizes_.size()),
        levels_([this](std::size_t level, const SummaryEntry& entry) { add_entry(level, entry); }) {}
  SpilledSeriesWriter(const SpilledSeriesWriter&) = delete;
  SpilledSeriesWriter& operator=(const SpilledSeriesWriter&) = delete;

  static std::vector<std::size_t> room(std::size_t most, bool raw) {
    std::vector<std::size_t> runs(raw ? 3 : 2, most * sizeof(double));
    for (const std::size_t entries : summary_level_sizes(most)) runs.push_back(entries * sizeof(SummaryEntry));
    return runs;
  }

  void add(double time, double value, double raw) {
    times_.push_back(time);
    values_.push_back(value);
    if (raw_) raws_.push_back(raw);
    levels_.add(value);
    if (times_.size() == kPiece) flush_samples();
  }

  // The columns over the file once it is mapped.
  std::expected<ChannelSeries, std::string> finish() {
    flush_samples();
    levels_.finish();
    for (std::size_t level = 0; level < level_pieces_.size(); ++level) flush_level(level);
    if (error_) return std::unexpected(std::move(*error_));
    auto spilled = writer_.finish();
    if (!spilled) return std::unexpected(std::move(spilled.error()));
    const std::size_t n = levels_.samples();
    ChannelSeries series;
    std::size_t run = 0;
    series.times = SeriesColumn<double>(spilled->region, spilled->offsets[run++], n);
    series.values = SeriesColumn<double>(spilled->region, spilled->offsets[run++], n);
    if (raw_) series.raw_values = SeriesColumn<double>(spilled->region, spilled->offsets[run++], n);
    for (const std::size_t entries : summary_level_sizes(n))
      series.summary_levels.emplace_back(spilled->region, spilled->offsets[run++], entries);
    return series;
  }

 private:
  // Samples a piece: 128 KiB a column.
  static constexpr std::size_t kPiece = std::size_t{1} << 14;

  void append(std::size_t run, const auto& list) {
    if (error_ || list.empty()) return;
    if (auto w = writer_.append(run, list.data(), list.size() * sizeof(list[0])); !w) error_ = std::move(w.error());
  }
  void flush_samples() {
    append(0, times_);
    append(1, values_);
    if (raw_) append(2, raws_);
    times_.clear();
    values_.clear();
    raws_.clear();
  }
  std::size_t first_level_run() const { return raw_ ? 3 : 2; }
  // Entries of levels past the kept ones have no run.
  void add_entry(std::size_t level, const SummaryEntry& entry) {
    if (level >= level_pieces_.size()) return;
    level_pieces_[level].push_back(entry);
    if (level_pieces_[level].size() == kPiece / 4) flush_level(level);
  }
  void flush_level(std::size_t level) {
    append(first_level_run() + level, level_pieces_[level]);
    level_pieces_[level].clear();
  }

  SpillWriter writer_;
  bool raw_;
  std::vector<std::size_t> level_sizes_;
  std::vector<std::vector<SummaryEntry>> level_pieces_;
  std::vector<double> times_, values_, raws_;
  SummaryLevelStream levels_;
  std::optional<std::string> error_;
};

// A series' columns streamed into a spill file below `folder` without ever
// being whole in memory. Samples out of time order are written a second
// time in order (equal times in the order read) from the first file's
// mapping; only that order, four bytes a sample, is kept in memory.
std::expected<ChannelSeries, std::string> stream_into_spill(fd::StoreChannel& channel,
                                                            const std::filesystem::path& folder,
                                                            std::optional<TimeJump>& warning) {
  const bool keeps_raw = channel.raw_states.has_value();
  const auto most = static_cast<std::size_t>(fd::time_column(channel).written());
  auto writer = SpillWriter::create(folder, SpilledSeriesWriter::room(most, keeps_raw));
  if (!writer) return std::unexpected(std::move(writer.error()));
  std::optional<SpilledSeriesWriter> read_order;
  read_order.emplace(std::move(*writer), most, keeps_raw);
  if (auto r = fd::prepare_channel(channel); !r) return std::unexpected(r.error().text());
  bool in_order = true;
  double last = -std::numeric_limits<double>::infinity();
  while (!channel.exhausted) {
    const double t = channel.current_time;
    const double v = channel.current_value;
    // A column holding more samples than it says it wrote fails on the
    // writer's room rather than running past it.
    if (std::isfinite(t) && std::isfinite(v)) {
      in_order = in_order && t >= last;
      last = t;
      read_order->add(t, v, channel.current_raw);
    }
    if (auto r = fd::advance_channel(channel); !r) return std::unexpected(r.error().text());
    if (channel.error) return std::unexpected(*channel.error);
  }
  auto series = read_order->finish();
  read_order.reset();
  if (!series) return series;
  // Over the kept samples in the order read, as for a series in memory.
  if (!warning) warning = channel_time_jump(series->times.span(), channel.name);
  if (in_order) return series;

  const std::span<const double> times = series->times.span();
  std::vector<std::uint32_t> order(times.size());
  std::iota(order.begin(), order.end(), 0u);
  // Equal times keep the order read through the index, so the sort needs
  // no buffer of its own.
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return times[a] < times[b] || (times[a] == times[b] && a < b);
  });
  auto sorted_writer = SpillWriter::create(folder, SpilledSeriesWriter::room(times.size(), keeps_raw));
  if (!sorted_writer) return std::unexpected(std::move(sorted_writer.error()));
  SpilledSeriesWriter sorted(std::move(*sorted_writer), times.size(), keeps_raw);
  const std::span<const double> values = series->values.span();
  const std::span<const double> raws = series->raw_values ? series->raw_values->span() : std::span<const double>();
  for (const std::uint32_t i : order) sorted.add(times[i], values[i], keeps_raw ? raws[i] : 0.0);
  return sorted.finish();
}

}  // namespace

struct SeriesMemoryBudget::Pool {
  std::atomic<std::size_t> left;
  explicit Pool(std::size_t bytes) : left(bytes) {}
};

SeriesMemoryBudget::SeriesMemoryBudget(std::size_t bytes) : pool_(std::make_shared<Pool>(bytes)) {}

std::shared_ptr<const void> SeriesMemoryBudget::take(std::size_t bytes) {
  std::size_t left = pool_->left.load(std::memory_order_relaxed);
  do {
    if (bytes > left) return nullptr;
  } while (!pool_->left.compare_exchange_weak(left, left - bytes, std::memory_order_relaxed));
  // The hold keeps the pool alive, so a series may outlive the budget.
  class Hold {
   public:
    Hold(std::shared_ptr<Pool> pool, std::size_t bytes) : pool_(std::move(pool)), bytes_(bytes) {}
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold() { pool_->left.fetch_add(bytes_, std::memory_order_relaxed); }

   private:
    std::shared_ptr<Pool> pool_;
    std::size_t bytes_;
  };
  return std::make_shared<const Hold>(pool_, bytes);
}

std::size_t SeriesMemoryBudget::left() const { return pool_->left.load(std::memory_order_relaxed); }

SeriesMemoryBudget& viewer_series_budget() {
  static SeriesMemoryBudget budget(kSeriesMemoryBudget);
  return budget;
}

std::optional<TimeJump> channel_time_jump(std::span<const double> times, std::string_view channel) {
  auto jump = first_time_jump(times);
  if (jump) jump->channel = std::string(channel);
  return jump;
}

std::expected<void, std::string> spill_series(ChannelSeries& series, const std::filesystem::path& folder) {
  std::vector<SpillRun> runs;
  auto run_of = [&runs](auto span) { runs.push_back({span.data(), span.size_bytes()}); };
  run_of(series.times.span());
  run_of(series.values.span());
  if (series.raw_values) run_of(series.raw_values->span());
  for (const auto& level : series.summary_levels) run_of(level.span());
  auto spilled = spill_runs(folder, runs);
  if (!spilled) return std::unexpected(spilled.error());
  std::size_t at = 0;
  auto remap = [&]<class T>(SeriesColumn<T>& column) {
    column = SeriesColumn<T>(spilled->region, spilled->offsets[at++], column.size());
  };
  remap(series.times);
  remap(series.values);
  if (series.raw_values) remap(*series.raw_values);
  for (auto& level : series.summary_levels) remap(level);
  return {};
}

std::expected<ChannelExtraction, std::string> extract_series(const zvd::reader::ZvdReader& log,
                                                             fx::ExportSelection decoding_set,
                                                             const std::shared_ptr<common::JobProgress>& progress,
                                                             const SeriesStorage& storage) {
  auto temp = platform::folders::temp_folder();
  if (!temp) return std::unexpected(std::move(temp.error()));
  fx::ConvertSettings settings;
  settings.temp_folder = *temp;
  settings.list_separator = U',';
  settings.decimal_separator = U'.';
  settings.selection = std::make_shared<const fx::ExportSelection>(decoding_set);
  settings.cancel = progress->cancel;
  // The value tables of the signals label raw values: without the raw value
  // of each sample no label could ever be shown.
  settings.keep_raw_states = true;
  const fx::ExportProgress report(
      [progress](const fx::ProgressEvent& event) { common::set_progress_text(*progress, event); });

  auto store = zvd::export_::double_data::extract_channels(log, settings, report);
  if (!store) return std::unexpected(store.error().text());
  return series_from_store(*store, std::move(decoding_set), storage);
}

std::expected<ChannelExtraction, std::string> series_from_store(fd::ChannelStore& store,
                                                                fx::ExportSelection decoding_set,
                                                                const SeriesStorage& storage) {
  ChannelExtraction out;
  out.series.reserve(store.channels.size());
  bool spilling = false;
  for (fd::StoreChannel& channel : store.channels) {
    const bool keeps_raw = channel.raw_states.has_value();
    const auto most = static_cast<std::size_t>(fd::time_column(channel).written());
    // The series' share is taken before it is read, on the most samples its
    // column holds: a series past what is left streams into its spill file
    // and never sits whole in memory. Once one series is spilled the later
    // ones are too, so that the log's first channels are the ones kept in
    // memory.
    std::shared_ptr<const void> hold;
    if (!spilling) {
      hold = storage.budget->take(series_bytes(most, keeps_raw));
      spilling = hold == nullptr;
    }
    auto columns = spilling ? stream_into_spill(channel, storage.spill_folder, out.warning)
                            : read_into_memory(channel, out.warning);
    if (!columns) return std::unexpected(std::move(columns.error()));
    ChannelSeries series = std::move(*columns);
    series.memory_hold = std::move(hold);
    series.name = channel.name;
    series.unit = channel.unit;
    series.group = channel.source;
    series.source_id = channel.key;
    if (series.raw_values) series.raw_value_table.emplace();
    attach_value_tables(series, signal_conversion(decoding_set, channel.key));
    out.series.push_back(std::move(series));
    // The store's column is no longer needed: its memory and spill file go.
    channel = fd::StoreChannel{};
  }
  out.decoding_set = std::move(decoding_set);
  return out;
}

}  // namespace haldora::scope::data

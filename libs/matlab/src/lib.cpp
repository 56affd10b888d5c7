#include "matlab/lib.hpp"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "fenwyr_files/export/selection.hpp"

namespace matlab::lib {

namespace {

using fenwyr_files::data::StoreChannel;
using fenwyr_files::data::column::ChannelColumn;
using fenwyr_files::export_::Percent;
using fenwyr_files::export_::Stage;

constexpr std::uint32_t miINT8 = 1;
constexpr std::uint32_t miINT32 = 5;
constexpr std::uint32_t miUINT32 = 6;
constexpr std::uint32_t miDOUBLE = 9;
constexpr std::uint32_t miMATRIX = 14;
constexpr std::uint32_t mxDOUBLE_CLASS = 6;

bool is_ascii_alnum(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

std::string header_text(fenwyr_core::date::DateTime local_now) {
  using namespace std::chrono;
  const auto day = floor<days>(local_now);
  const year_month_day ymd{day};
  const hh_mm_ss hms{floor<seconds>(local_now - day)};
  return fmt::format("MATLAB 5.0 MAT-file, Platform: Microsoft Windows NT 10.0, Created on: "
                     "{:02}/{:02}/{:04} {:02}:{:02}:{:02}",
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                     static_cast<int>(ymd.year()), hms.hours().count(), hms.minutes().count(),
                     hms.seconds().count());
}

std::string header_text() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  const local_days day{year{tm.tm_year + 1900} / (tm.tm_mon + 1) / tm.tm_mday};
  const fenwyr_core::date::DateTime local =
      day + hours{tm.tm_hour} + minutes{tm.tm_min} + seconds{tm.tm_sec};
  return header_text(local);
}

std::string variable_name(std::string_view channel_name) {
  // Every other character becomes '_' and runs of '_' collapse to one, so a
  // multi-byte character ends up as a single '_' whatever its length.
  std::string out;
  out.reserve(channel_name.size() + 1);
  for (const char ch : channel_name) {
    const auto c = static_cast<unsigned char>(ch);
    const char mapped = is_ascii_alnum(c) ? ch : '_';
    if (mapped == '_' && (out.empty() || out.back() == '_')) continue;  // no leading '_', no runs
    out.push_back(mapped);
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  if (out.empty()) return "_";
  if (out.front() >= '0' && out.front() <= '9') out.insert(out.begin(), '_');
  return out;
}

std::optional<std::uint32_t> element_size(std::uint64_t name_bytes, std::uint64_t samples) {
  // A name or sample count of 2^32 or more can never fit; testing it first
  // keeps 16 x n from overflowing.
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 32;
  if (name_bytes >= kLimit || samples >= kLimit) return std::nullopt;
  const std::uint64_t size = 48 + (name_bytes + 7) / 8 * 8 + 16 * samples;
  if (size >= kLimit) return std::nullopt;
  return static_cast<std::uint32_t>(size);
}

std::string header_bytes(std::string_view text) {
  std::string out(text.substr(0, std::min(text.size(), kHeaderTextBytes)));
  out.resize(kHeaderTextBytes, ' ');
  out.append(8, '\0');  // no subsystem data
  out.push_back('\x00');
  out.push_back('\x01');  // version 0x0100, written little-endian
  out.append("IM");
  return out;
}

namespace {

// One channel's element as planned before any of it is written: its head
// (tag, flags, dimensions, name, data tag) and its columns, or the failure
// that stops the file at it.
struct ElementPlan {
  StoreChannel* channel = nullptr;
  std::string head;
  std::optional<IoError> error;  // before the head: nothing of it is written
};

// Plans the elements in file order, up to and including the first that
// cannot be written.
std::expected<std::vector<ElementPlan>, IoError> plan_elements(ChannelStore& store) {
  const auto order = fenwyr_files::data::row_order(store);
  for (const std::size_t index : order) {
    if (index >= store.channels.size()) {
      return std::unexpected(IoError::invalid_input("channel order names a channel that does not exist"));
    }
  }
  fenwyr_files::export_::UniqueNames names;
  std::vector<ElementPlan> plans;
  plans.reserve(order.size());
  for (const std::size_t index : order) {
    ElementPlan& plan = plans.emplace_back();
    StoreChannel& channel = store.channels[index];
    plan.channel = &channel;
    const std::string name = fenwyr_files::export_::insert_unique_name(variable_name(channel.name), names);
    const std::uint64_t w = name.size();
    const std::uint64_t padded = (w + 7) / 8 * 8;
    const std::uint64_t n = fenwyr_files::data::time_column(channel).written();
    if (channel.values.written() != n) {
      plan.error = IoError::invalid_data("channel " + channel.name + " has unequal time and value columns");
      break;
    }
    const auto size = element_size(w, n);
    if (!size) {
      plan.error = IoError::invalid_input(std::string(kTooLarge));
      break;
    }
    std::string& element = plan.head;
    element.reserve(56 + padded);
    put_u32(element, miMATRIX);
    put_u32(element, *size);
    put_u32(element, miUINT32);
    put_u32(element, 8);
    put_u32(element, mxDOUBLE_CLASS);
    put_u32(element, 0);
    put_u32(element, miINT32);
    put_u32(element, 8);
    put_u32(element, static_cast<std::uint32_t>(n));
    put_u32(element, 2);
    put_u32(element, miINT8);
    put_u32(element, static_cast<std::uint32_t>(w));
    element.append(name);
    element.append(padded - w, '\0');
    put_u32(element, miDOUBLE);
    put_u32(element, static_cast<std::uint32_t>(16 * n));
  }
  return plans;
}

void report_column(const ExportProgress& progress, std::size_t i, std::size_t columns) {
  progress.report(Percent{static_cast<std::int32_t>(i * 100 / columns)});
}

// The elements one after another on the calling thread.
std::expected<void, IoError> write_in_turn(CancellableWriter& out, std::vector<ElementPlan>& plans,
                                           std::size_t columns, const ExportProgress& progress) {
  const fenwyr_files::data::column::ByteSink sink = [&out](std::span<const std::uint8_t> b) {
    return out.write_all(b);
  };
  for (std::size_t i = 0; i < plans.size(); ++i) {
    ElementPlan& plan = plans[i];
    if (plan.error) return std::unexpected(*plan.error);
    if (auto r = out.write_all(bytes_of(plan.head)); !r) return r;
    if (auto r = fenwyr_files::data::time_column(*plan.channel).write_values(sink); !r) return r;
    if (auto r = plan.channel->values.write_values(sink); !r) return r;
    report_column(progress, i, columns);
  }
  return {};
}

// The spilled columns' doubles are unpacked on worker threads, a piece of a
// column each (the pieces unpack independently), while the calling thread
// writes the file in order: unpacking costs about as much as writing the
// bytes, so the writing thread then only writes, and hands the unpacked
// pieces to the file without copying them into the writer's buffer. The
// packed values a column still holds in memory unpack the same way; plain
// doubles in memory are written by the calling thread as they are. At most
// two pieces per worker wait, each of about kPieceValues doubles: a few MiB
// in all, whatever the channels hold.
class ParallelElements {
 public:
  static constexpr std::uint64_t kPieceValues = 65'536;

  ParallelElements(std::vector<ElementPlan>& plans, unsigned workers) : plans_(plans) {
    for (const ElementPlan& plan : plans_) {
      if (plan.error) break;
      for (const ChannelColumn* column : {&fenwyr_files::data::time_column(*plan.channel), &plan.channel->values}) {
        const std::size_t first = jobs_.size();
        std::vector<ChannelColumn::Piece> pieces = column->pieces(kPieceValues);
        if (pieces.empty()) pieces = column->held_pieces(kPieceValues);
        for (const ChannelColumn::Piece& piece : pieces) jobs_.push_back({column, piece});
        ranges_.emplace_back(first, jobs_.size());
      }
    }
    if (jobs_.empty()) return;
    const std::size_t count = std::min<std::size_t>(workers, jobs_.size());
    slots_.resize(2 * count);
    for (std::size_t k = 0; k < count; ++k) {
      try {
        threads_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;
      }
    }
  }
  ~ParallelElements() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    work_.notify_all();
    for (auto& t : threads_) t.join();
  }
  ParallelElements(const ParallelElements&) = delete;
  ParallelElements& operator=(const ParallelElements&) = delete;

  bool started() const { return !threads_.empty(); }

  // Writes every planned element in order; the first failure (of a column,
  // of the output, or a plan's) ends it, and the workers with it.
  std::expected<void, IoError> write(CancellableWriter& out, std::size_t columns, const ExportProgress& progress) {
    const fenwyr_files::data::column::ByteSink sink = [&out](std::span<const std::uint8_t> b) {
      return out.write_all(b);
    };
    for (std::size_t i = 0; i < plans_.size(); ++i) {
      ElementPlan& plan = plans_[i];
      if (plan.error) return std::unexpected(*plan.error);
      if (auto r = out.write_all(bytes_of(plan.head)); !r) return r;
      std::size_t c = 2 * i;
      for (ChannelColumn* column : {&fenwyr_files::data::time_column(*plan.channel), &plan.channel->values}) {
        const auto [first, end] = ranges_[c++];
        if (first == end) {
          // Not spilled (or empty): its values are at hand, and no worker
          // reads this column.
          if (auto r = column->write_values(sink); !r) return r;
          continue;
        }
        for (std::size_t job = first; job < end; ++job) {
          if (auto r = write_job(out, job); !r) return r;
        }
      }
      report_column(progress, i, columns);
    }
    return {};
  }

 private:
  struct Job {
    const ChannelColumn* column;
    ChannelColumn::Piece piece;
  };
  // Job j is unpacked into slot j % slots, once job j - slots is written.
  struct Slot {
    std::vector<double> values;
    std::optional<IoError> error;
    bool done = false;
  };

  std::expected<void, IoError> write_job(CancellableWriter& out, std::size_t job) {
    Slot& slot = slots_[job % slots_.size()];
    {
      std::unique_lock lock(mutex_);
      done_.wait(lock, [&] { return slot.done; });
    }
    if (slot.error) return std::unexpected(*slot.error);
    auto r = out.write_all_unbuffered(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(slot.values.data()), slot.values.size() * sizeof(double)));
    {
      std::lock_guard lock(mutex_);
      slot.done = false;
      ++written_;
    }
    // One more job may be taken: one worker is woken for it, not all.
    work_.notify_one();
    return r;
  }

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      work_.wait(lock, [&] { return stop_ || (next_ < jobs_.size() && next_ < written_ + slots_.size()); });
      if (stop_) return;
      const std::size_t j = next_++;
      Slot& slot = slots_[j % slots_.size()];
      lock.unlock();
      const Job& job = jobs_[j];
      slot.error.reset();
      slot.values.resize(job.piece.count);
      if (auto r = job.column->unpack_piece(job.piece, slot.values); !r) slot.error = r.error();
      lock.lock();
      slot.done = true;
      // Only the writing thread waits for a job's end.
      done_.notify_one();
    }
  }

  std::vector<ElementPlan>& plans_;
  std::vector<Job> jobs_;  // the spilled columns' pieces, in file order
  // [2 x element + 0 for its times, 1 for its values]: its jobs.
  std::vector<std::pair<std::size_t, std::size_t>> ranges_;
  std::vector<Slot> slots_;
  std::mutex mutex_;
  std::condition_variable work_;  // workers wait for a job
  std::condition_variable done_;  // the writing thread waits for a job's end
  std::size_t next_ = 0;     // the next job to unpack
  std::size_t written_ = 0;  // jobs written so far
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// Below this many doubles in all, the elements are written on the calling
// thread: starting workers would cost more than they save.
constexpr std::uint64_t kParallelValues = std::uint64_t{1} << 18;

}  // namespace

std::expected<void, IoError> write_mat(CancellableWriter& out, ChannelStore& store,
                                       std::string_view header_text, const ExportProgress& progress,
                                       CancelCheck check) {
  const std::string header = header_bytes(header_text);
  if (auto r = out.write_all(bytes_of(header)); !r) return r;
  progress.report(Percent{0});
  progress.report(Stage{std::string(kStage)});

  auto planned = plan_elements(store);
  if (!planned) return std::unexpected(planned.error());
  std::vector<ElementPlan>& plans = *planned;
  const std::size_t columns = fenwyr_files::data::row_order(store).size();

  std::uint64_t values = 0;
  for (const ElementPlan& plan : plans) {
    if (!plan.error) values += 2 * plan.channel->values.written();
  }
  std::expected<void, IoError> written;
  if (store.threads > 1 && values >= kParallelValues) {
    // Workers unpack pieces of the spilled columns, which need every
    // column's values in its file: rewound here, in file order, so a column
    // that cannot be read fails where writing it would have.
    for (ElementPlan& plan : plans) {
      if (plan.error) break;
      auto r = fenwyr_files::data::time_column(*plan.channel).rewind();
      if (r) r = plan.channel->values.rewind();
      if (!r) {
        plan.error = r.error();
        break;
      }
    }
    ParallelElements parallel(plans, store.threads - 1);
    if (parallel.started()) {
      written = parallel.write(out, columns, progress);
    } else {
      written = write_in_turn(out, plans, columns, progress);
    }
  } else {
    written = write_in_turn(out, plans, columns, progress);
  }
  if (!written) return written;
  progress.report(Percent{100});
  if (check == CancelCheck::AtEnd && out.cancelled()) return std::unexpected(IoError::cancelled());
  return out.flush();
}

}  // namespace matlab::lib

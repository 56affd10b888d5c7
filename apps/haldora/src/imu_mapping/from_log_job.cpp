#include "imu_mapping/from_log_job.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "fenwyr_core/binary_data.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/i18n.hpp"
#include "imu_mapping/measure.hpp"
#include "imu_mapping/pane.hpp"
#include "imu_mapping/view.hpp"
#include "platform/worker.hpp"
#include "zvd/collectors.hpp"
#include "zvd/export.hpp"
#include "zvd/live_decode.hpp"
#include "zvd/reader.hpp"
#include "zvd/reader/open_steps.hpp"

namespace haldora::imu_mapping::from_log {

namespace zvc = haldora_services::imu::zvc;
using i18n::tr;

namespace {

constexpr std::uint32_t kShortestConfiguration = 16;
constexpr std::uint32_t kLongestConfiguration = 0x100000;
// The first room for samples; it doubles as the log needs more.
constexpr std::size_t kFirstSamples = std::size_t{1} << 16;

bool extension_is(const std::filesystem::path& path, std::string_view three) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name.size() - dot - 1 != three.size()) return false;
  for (std::size_t i = 0; i < three.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(name[dot + 1 + i])) != three[i]) return false;
  }
  return true;
}

// The file's descriptor, closed when dropped.
class OpenFile {
 public:
  explicit OpenFile(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  bool is_open() const { return fd_ >= 0; }
  // Exactly out.size() bytes; the system's error text otherwise.
  std::optional<std::string> read(std::span<std::uint8_t> out) const {
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::read(fd_, out.data() + done, out.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::error_code(errno, std::system_category()).message();
      if (n == 0) return std::string("unexpected end of file");
      done += static_cast<std::size_t>(n);
    }
    return std::nullopt;
  }

 private:
  int fd_;
};

std::string system_text(int error) { return std::error_code(error, std::system_category()).message(); }

// The configuration at the head of the log, its length bytes included.
std::expected<std::vector<std::uint8_t>, i18n::Text> read_configuration(const std::filesystem::path& path) {
  const std::string shown = path.string();
  const OpenFile file(path);
  if (!file.is_open()) return std::unexpected(i18n::Text::verbatim(shown + ": " + system_text(errno)));
  std::vector<std::uint8_t> bytes(4);
  if (auto failed = file.read(bytes)) return std::unexpected(i18n::Text::verbatim(shown + ": " + *failed));
  const std::uint32_t n = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                          static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  // Checked before anything is allocated for it.
  if (n < kShortestConfiguration || n > kLongestConfiguration) return std::unexpected(i18n::Text::tr(kNotALog));
  bytes.resize(4 + std::size_t{n});
  if (auto failed = file.read(std::span(bytes).subspan(4)))
    return std::unexpected(i18n::Text::verbatim(shown + ": " + *failed));
  return bytes;
}

struct Channel {
  std::uint16_t uid = 0;
  fenwyr_core::binary_data::RawValueLayout layout;
  std::size_t slot = 0;  // 0..2 accelerometer X, Y, Z; 3..5 gyroscope X, Y, Z
};

// The channels by record identifier: every record of a log is looked up.
class ChannelTable {
 public:
  static constexpr std::uint8_t kNone = 0xFF;
  explicit ChannelTable(std::vector<Channel> channels) : channels_(std::move(channels)) {
    for (const Channel& c : channels_) {
      // The first channel with an identifier decodes its records.
      if (index_[c.uid] == kNone) index_[c.uid] = static_cast<std::uint8_t>(&c - channels_.data());
    }
  }
  const Channel* find(std::uint16_t uid) const {
    const std::uint8_t i = index_[uid];
    return i == kNone ? nullptr : &channels_[i];
  }
  // The slots that values can come for, one bit each (bit 0: accelerometer
  // X): a channel whose identifier an earlier one took never gives one.
  std::uint8_t slots() const {
    std::uint8_t mask = 0;
    for (const Channel& c : channels_) {
      if (index_[c.uid] == &c - channels_.data()) mask = static_cast<std::uint8_t>(mask | 1u << c.slot);
    }
    return mask;
  }

 private:
  std::vector<Channel> channels_;
  std::vector<std::uint8_t> index_ = std::vector<std::uint8_t>(std::size_t{1} << 16, kNone);
};

// One decoded value of an accelerometer or gyroscope channel.
struct ChannelValue {
  double value = 0.0;
  std::uint32_t stamp = 0;
  std::uint8_t slot = 0;
};

// A drop of 2^31 or more is the 32-bit counter running over; a smaller one
// is a real step back and stays one.
bool wraps_after(std::uint32_t previous, std::uint32_t stamp) {
  return stamp < previous && static_cast<std::int32_t>(previous - stamp) < 0;
}

// The values and samples of one range of sectors. Until every slot of the
// table has had a value in the range, a sample would take values from
// before the range: those values (the head) are kept to be made into
// samples at the hand-back, in order. From then on the samples depend on
// the range alone and are made by the thread that read it; only their
// times wait for the counter wraps before them: each one's ticks are its
// stamp plus the wraps counted from the end of the head.
struct RangeValues {
  std::vector<ChannelValue> head;
  bool made = false;  // the head ended: what follows holds
  std::vector<ImuSample> samples;
  std::vector<std::uint64_t> ticks;
  std::uint64_t wraps = 0;  // counter wraps after the head
  std::uint32_t last_stamp = 0;
  std::array<double, 6> latest{};  // each slot's last value
  // A range ends the walk when it did not run full: the data ended inside
  // it or a sector could not be read (the values before either are used).
  bool full = false;
  std::exception_ptr failure;

  void clear() {
    head.clear();
    made = false;
    samples.clear();
    ticks.clear();
    wraps = 0;
    last_stamp = 0;
    latest = {};
    full = false;
    failure = nullptr;
  }
};

constexpr std::uint8_t kAccelSlots = 0b000111;
constexpr std::uint8_t kGyroSlots = 0b111000;

// Makes the samples of a range as its values come, in record order.
class RangeSampler {
 public:
  RangeSampler(std::uint8_t slots, std::uint64_t wrap_span)
      : slots_(slots), wrap_span_(wrap_span), samples_((slots & kAccelSlots) == kAccelSlots),
        gyro_((slots & kGyroSlots) == kGyroSlots) {}

  void start() { seen_ = 0; }

  void take(const ChannelValue& v, RangeValues& out) {
    out.latest[v.slot] = v.value;
    if (!out.made) {
      out.head.push_back(v);
      seen_ = static_cast<std::uint8_t>(seen_ | 1u << v.slot);
      out.last_stamp = v.stamp;
      out.made = seen_ == slots_;
      return;
    }
    if (wraps_after(out.last_stamp, v.stamp)) ++out.wraps;
    out.last_stamp = v.stamp;
    if (v.slot != 2 || !samples_) return;
    ImuSample sample;
    sample.accel = {out.latest[0], out.latest[1], v.value};
    if (gyro_) sample.gyro = Vec3{out.latest[3], out.latest[4], out.latest[5]};
    out.samples.push_back(sample);
    out.ticks.push_back(static_cast<std::uint64_t>(v.stamp) + out.wraps * wrap_span_);
  }

 private:
  using Vec3 = haldora_services::imu::maths::Vec3;
  std::uint8_t slots_;
  std::uint64_t wrap_span_;
  bool samples_;
  bool gyro_;
  std::uint8_t seen_ = 0;
};

// The samples of a log in one block of memory that grows by reallocation:
// the system moves a large block's pages instead of copying its bytes, so
// the list is never copied while it grows, nor joined at the end. Only a
// log whose sample times go back needs them all.
class SampleList {
 public:
  static_assert(std::is_trivially_copyable_v<ImuSample> && std::is_trivially_destructible_v<ImuSample>);
  SampleList() = default;
  ~SampleList() { std::free(data_); }
  SampleList(const SampleList&) = delete;
  SampleList& operator=(const SampleList&) = delete;

  void push_back(const ImuSample& sample) {
    if (size_ == capacity_) grow();
    new (data_ + size_) ImuSample(sample);
    ++size_;
  }
  std::size_t size() const { return size_; }
  std::span<const ImuSample> span() const { return {data_, size_}; }

 private:
  void grow() {
    const std::size_t wanted = capacity_ == 0 ? kFirstSamples : 2 * capacity_;
    void* moved = std::realloc(data_, wanted * sizeof(ImuSample));
    if (moved == nullptr) throw std::bad_alloc();
    data_ = static_cast<ImuSample*>(moved);
    capacity_ = wanted;
  }

  ImuSample* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Turns the decoded values, in record order, into samples: one per
// accelerometer Z value once X and Y have one.
class SampleBuilder {
 public:
  SampleBuilder(double tick, std::uint64_t wrap_span) : tick_(tick), wrap_span_(wrap_span) {}

  template <class Sink>
  void take(const ChannelValue& v, Sink& sink) {
    if (previous_ && wraps_after(*previous_, v.stamp)) wrap_offset_ += wrap_span_;
    previous_ = v.stamp;
    const double t = static_cast<double>(static_cast<std::uint64_t>(v.stamp) + wrap_offset_) * tick_;
    if (!origin_) origin_ = t;
    latest_[v.slot] = v.value;
    if (v.slot != 2 || !latest_[0] || !latest_[1]) return;
    ImuSample sample;
    sample.time = t - *origin_;
    sample.accel = {*latest_[0], *latest_[1], v.value};
    if (latest_[3] && latest_[4] && latest_[5]) sample.gyro = Vec3{*latest_[3], *latest_[4], *latest_[5]};
    ++count_;
    sink(sample);
  }

  // A range's values and samples, after every range before it: the head's
  // samples go to sink.one, then the range's own, timed now, to
  // sink.many (which may take the list and leave another).
  template <class Sink>
  void take_range(RangeValues& part, std::uint8_t slots, Sink& sink) {
    const auto one = [&](const ImuSample& sample) { sink.one(sample); };
    for (const ChannelValue& v : part.head) take(v, one);
    if (!part.made) return;
    // The head held a value, so the origin is known; the sums of whole
    // ticks are the ones take() would form, so the times are the same.
    const std::uint64_t base = wrap_offset_;
    for (std::size_t i = 0; i < part.samples.size(); ++i)
      part.samples[i].time = static_cast<double>(part.ticks[i] + base) * tick_ - *origin_;
    previous_ = part.last_stamp;
    wrap_offset_ = base + part.wraps * wrap_span_;
    for (std::size_t slot = 0; slot < latest_.size(); ++slot) {
      if ((slots >> slot & 1u) != 0) latest_[slot] = part.latest[slot];
    }
    count_ += part.samples.size();
    if (!part.samples.empty()) sink.many(part.samples);
  }

  std::size_t count() const { return count_; }

 private:
  using Vec3 = haldora_services::imu::maths::Vec3;
  double tick_;
  std::uint64_t wrap_span_;
  std::uint64_t wrap_offset_ = 0;
  std::optional<std::uint32_t> previous_;
  std::optional<double> origin_;
  std::array<std::optional<double>, 6> latest_{};
  std::size_t count_ = 0;
};

// ---------------------------------------------------------------------------
// The record walk in ranges.
//
// The walk reads the log's sectors in the strict reading order, repairing
// and collecting each as the record iteration does. A channel value of a
// sector depends on that sector alone (what the collectors carry from sector
// to sector only ever adds reassembled CAN messages), so ranges of sectors
// are read, decoded and made into samples on several threads, each with
// its own reading; the ranges are handed back in reading order.

class RangeScanner {
 public:
  RangeScanner(const zvd::reader::ZvdReader& reader, const std::vector<zvd::reader::SectorJump>& jumps,
               const ChannelTable& table)
      : reader_(reader), jumps_(jumps), table_(table), sampler_(table.slots(), reader.timestamp_range) {}

  // Sectors [first, first + count) of the reading order, or from `first`
  // to the end of the data when `to_end`.
  void scan(std::uint64_t first, std::uint64_t count, bool to_end, RangeValues& out) {
    out.clear();
    sampler_.start();
    try {
      out.full = walk(first, count, to_end, out);
    } catch (...) {
      out.failure = std::current_exception();
    }
  }

 private:
  bool walk(std::uint64_t first, std::uint64_t count, bool to_end, RangeValues& out) {
    namespace rd = zvd::reader;
    if (!source_ || first < at_) {
      source_.reset();
      auto opened = reader_.open_sectors(jumps_, false);
      if (!opened) return false;
      source_.emplace(std::move(*opened));
      at_ = 0;
    }
    if (first > at_) {
      // Where reading goes next depends on the jump list alone.
      if (!rd::skip_sectors(*source_, first - at_)) {
        source_.reset();
        return false;
      }
      at_ = first;
    }
    const auto& windows = reader_.timeline.windows;
    for (std::uint64_t k = 0; to_end || k < count; ++k) {
      auto read = rd::read_block(*source_);
      if (!read || *read == rd::BlockRead::End) {
        source_.reset();
        return false;
      }
      ++at_;
      const std::uint64_t index = first + k;
      const rd::timeline::TimeWindow* window = index < windows.size() ? &windows[index] : nullptr;
      zvd::collectors::RepairResult repaired;
      const std::span<std::uint8_t> sector = std::span(source_->buffer).first(rd::kSectorSize);
      if (!zvd::collectors::collect_repaired_sector_into(reader_, sector, state_, stats_, window, records_,
                                                         repaired))
        continue;
      for (const zvd::collectors::ParsedRecord& record : records_) {
        if (record.kind() != zvd::collectors::RecordKind::ChannelValue) continue;
        const Channel* channel = table_.find(record.uid());
        if (channel == nullptr) continue;
        const auto value = fenwyr_core::binary_data::decode_physical(channel->layout, record.data.span());
        if (!value) continue;
        sampler_.take({*value, record.time(), static_cast<std::uint8_t>(channel->slot)}, out);
      }
    }
    return true;
  }

  const zvd::reader::ZvdReader& reader_;
  const std::vector<zvd::reader::SectorJump>& jumps_;
  const ChannelTable& table_;
  RangeSampler sampler_;
  std::optional<zvd::reader::SectorSource> source_;
  std::uint64_t at_ = 0;  // the source's next sector in reading order
  zvd::collectors::CollectorState state_;
  zvd::reader::ReadStats stats_;
  std::vector<zvd::collectors::ParsedRecord> records_;
};

// Sectors per range: enough that a hand-over is rare, few enough that the
// values waiting in memory stay small.
constexpr std::uint64_t kRangeSectors = 2048;

// Calls take(range) for every range of the log in reading order. Helpers
// read ranges ahead, at most a few per thread beyond the one being taken,
// so the memory held stays the same whatever the log's length. Once
// `abandon` is set the walk stops before the next range; false then.
template <class Take>
bool walk_ranges(const zvd::reader::ZvdReader& reader, const ChannelTable& table, const ReadTuning& tuning,
                 const std::atomic<bool>& abandon, Take&& take) {
  const std::vector<zvd::reader::SectorJump> jumps = reader.strict_jumps();
  const std::uint64_t sectors =
      reader.file_length > reader.data_start ? (reader.file_length - reader.data_start) / zvd::reader::kSectorSize
                                             : 0;
  const std::uint64_t size = std::max<std::uint64_t>(1, tuning.range_sectors != 0 ? tuning.range_sectors
                                                                                   : kRangeSectors);
  const std::uint64_t ranges = std::max<std::uint64_t>(1, (sectors + size - 1) / size);
  const auto range_of = [&](std::uint64_t k, RangeScanner& scanner, RangeValues& out) {
    scanner.scan(k * size, size, k + 1 == ranges, out);
  };
  const auto settle = [&](RangeValues& part) {
    if (part.failure) std::rethrow_exception(part.failure);
    take(part);
    return part.full;
  };
  const auto abandoned = [&] { return abandon.load(std::memory_order_acquire); };

  const unsigned cores = tuning.threads != 0 ? tuning.threads : platform::worker::usable_cores();
  const unsigned helpers = static_cast<unsigned>(std::min<std::uint64_t>(cores > 1 ? cores - 1 : 0, ranges));
  if (helpers == 0) {
    RangeScanner scanner(reader, jumps, table);
    RangeValues part;
    for (std::uint64_t k = 0; k < ranges; ++k) {
      if (abandoned()) return false;
      range_of(k, scanner, part);
      if (!settle(part)) break;
    }
    return true;
  }

  // Ranges in flight: range k goes to slot k % slots once the ranges before
  // k - slots are settled. The hand-overs wait on the counters themselves,
  // never on a lock that a thread the system put aside may hold.
  struct Shared {
    std::vector<RangeValues> slots;
    std::unique_ptr<std::atomic<std::uint64_t>[]> ready;  // the range a slot holds, kEmpty
    std::atomic<std::uint64_t> settled{0};
    std::atomic<std::uint64_t> next{0};
    std::atomic<unsigned> active{0};
    std::atomic<bool> open{true};
  };
  constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
  // Past every range: lets every waiting helper go once the walk ends.
  constexpr std::uint64_t kAllSettled = ~std::uint64_t{0} >> 1;
  const std::size_t slot_count = std::size_t{helpers} + 2;
  auto shared = std::make_shared<Shared>();
  shared->slots.resize(slot_count);
  shared->ready = std::make_unique<std::atomic<std::uint64_t>[]>(slot_count);
  for (std::size_t i = 0; i < slot_count; ++i) shared->ready[i].store(kEmpty, std::memory_order_relaxed);
  const std::thread::id caller = std::this_thread::get_id();

  const auto help = [&, shared] {
    // A helper run in place of a thread, or after the walk ended, has
    // nothing to do.
    if (std::this_thread::get_id() == caller) return;
    shared->active.fetch_add(1, std::memory_order_acq_rel);
    struct Leave {
      Shared& s;
      ~Leave() {
        s.active.fetch_sub(1, std::memory_order_acq_rel);
        s.active.notify_all();
      }
    } leave{*shared};
    if (!shared->open.load(std::memory_order_acquire)) return;
    RangeScanner scanner(reader, jumps, table);
    for (;;) {
      const std::uint64_t k = shared->next.fetch_add(1, std::memory_order_relaxed);
      if (k >= ranges) return;
      const std::size_t slot = static_cast<std::size_t>(k % slot_count);
      for (std::uint64_t s = shared->settled.load(std::memory_order_acquire); k >= s + slot_count;
           s = shared->settled.load(std::memory_order_acquire)) {
        shared->settled.wait(s, std::memory_order_acquire);
      }
      if (!shared->open.load(std::memory_order_acquire)) return;
      range_of(k, scanner, shared->slots[slot]);
      shared->ready[slot].store(k, std::memory_order_release);
      shared->ready[slot].notify_one();
    }
  };

  std::vector<std::thread> threads;
  // Stops the helpers and waits for them, also when settling throws.
  struct Close {
    Shared& s;
    std::vector<std::thread>& threads;
    ~Close() {
      s.open.store(false, std::memory_order_release);
      s.settled.store(kAllSettled, std::memory_order_release);
      s.settled.notify_all();
      for (unsigned a = s.active.load(std::memory_order_acquire); a != 0; a = s.active.load(std::memory_order_acquire))
        s.active.wait(a, std::memory_order_acquire);
      for (std::thread& t : threads) t.join();
    }
  } close{*shared, threads};
  for (unsigned h = 0; h < helpers; ++h) {
    std::thread t = platform::worker::start_joinable_worker("Reading the log", help, nullptr);
    if (t.joinable()) threads.push_back(std::move(t));
  }
  std::optional<RangeScanner> own;
  RangeValues own_part;
  for (std::uint64_t k = 0; k < ranges; ++k) {
    if (abandoned()) return false;
    const std::size_t slot = static_cast<std::size_t>(k % slot_count);
    RangeValues* part = nullptr;
    if (threads.empty()) {
      // No helper started: the ranges are read here, in order.
      if (!own) own.emplace(reader, jumps, table);
      range_of(k, *own, own_part);
      part = &own_part;
    } else {
      for (std::uint64_t r = shared->ready[slot].load(std::memory_order_acquire); r != k;
           r = shared->ready[slot].load(std::memory_order_acquire)) {
        shared->ready[slot].wait(r, std::memory_order_acquire);
      }
      part = &shared->slots[slot];
    }
    const bool go_on = settle(*part);
    if (!threads.empty()) {
      shared->ready[slot].store(kEmpty, std::memory_order_relaxed);
      shared->settled.store(k + 1, std::memory_order_release);
      shared->settled.notify_all();
    }
    if (!go_on) break;
  }
  return true;
}

// The samples go to the still search in blocks, searched on a thread of
// their own while the next ones are built (in place when no thread starts).
// A few blocks wait at most.
class SearchPipe {
 public:
  explicit SearchPipe(unsigned measuring) : shared_(std::make_shared<Shared>(measuring)) {
    block_.reserve(kBlock);
    const std::thread::id caller = std::this_thread::get_id();
    thread_ = platform::worker::start_joinable_worker(
        "Searching the log", [shared = shared_, caller] { run(*shared, caller); }, nullptr);
  }
  ~SearchPipe() { stop(); }
  SearchPipe(const SearchPipe&) = delete;
  SearchPipe& operator=(const SearchPipe&) = delete;

  void one(const ImuSample& sample) {
    block_.push_back(sample);
    if (block_.size() == kBlock) hand_over();
  }
  // A range's samples go as they are, after those added before them; the
  // list is swapped for a spare one.
  void many(std::vector<ImuSample>& samples) {
    hand_over();
    if (!thread_.joinable()) {
      shared_->search.add(samples);
      return;
    }
    queue(samples);
  }

  // The search over every sample added.
  StillSearch finish() {
    hand_over();
    stop();
    if (shared_->failure) std::rethrow_exception(shared_->failure);
    return std::move(shared_->search);
  }

 private:
  static constexpr std::size_t kBlock = 8192;
  static constexpr std::size_t kWaiting = 4;
  struct Shared {
    explicit Shared(unsigned measuring) : search(measuring) {}
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::vector<ImuSample>> queue;
    std::vector<std::vector<ImuSample>> spare;
    bool ended = false;
    std::exception_ptr failure;
    StillSearch search;
  };

  static void run(Shared& s, std::thread::id caller) {
    // Run in place of a thread: the blocks are searched in place.
    if (std::this_thread::get_id() == caller) return;
    for (;;) {
      std::vector<ImuSample> block;
      {
        std::unique_lock lock(s.mutex);
        s.changed.wait(lock, [&] { return !s.queue.empty() || s.ended; });
        if (s.queue.empty()) return;
        block = std::move(s.queue.front());
        s.queue.pop_front();
      }
      s.changed.notify_all();
      if (!s.failure) {
        try {
          s.search.add(block);
        } catch (...) {
          s.failure = std::current_exception();
        }
      }
      block.clear();
      std::lock_guard lock(s.mutex);
      s.spare.push_back(std::move(block));
    }
  }

  void hand_over() {
    if (block_.empty()) return;
    Shared& s = *shared_;
    if (!thread_.joinable()) {
      s.search.add(block_);
      block_.clear();
      return;
    }
    queue(block_);
    block_.reserve(kBlock);
  }

  // Puts the list at the end of the queue, once there is room, and leaves
  // a spare one (empty) in its place.
  void queue(std::vector<ImuSample>& samples) {
    Shared& s = *shared_;
    std::vector<ImuSample> next;
    {
      std::unique_lock lock(s.mutex);
      s.changed.wait(lock, [&] { return s.queue.size() < kWaiting; });
      s.queue.push_back(std::move(samples));
      if (!s.spare.empty()) {
        next = std::move(s.spare.back());
        s.spare.pop_back();
      }
    }
    s.changed.notify_all();
    samples = std::move(next);
    samples.clear();
  }

  // Lets the thread search what waits, then joins it. A body that a
  // replaced starter kept finds the end when it runs.
  void stop() {
    {
      std::lock_guard lock(shared_->mutex);
      shared_->ended = true;
    }
    shared_->changed.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  std::shared_ptr<Shared> shared_;
  std::vector<ImuSample> block_;
  std::thread thread_;
};

// The chain and time passes of the opening, run on a thread of their own
// over a copy of the reader the walk starts with (on the caller when no
// thread takes them). The walk is told to stop once they show that a
// strict reading takes another order or checks time windows.
class OpeningPasses {
 public:
  explicit OpeningPasses(const zvd::reader::ZvdReader& reader) : shared_(std::make_shared<Shared>(reader)) {
    thread_ = platform::worker::start_joinable_worker(
        "Opening the log", [shared = shared_] { run(*shared); }, nullptr);
  }
  ~OpeningPasses() {
    if (thread_.joinable()) thread_.join();
  }
  OpeningPasses(const OpeningPasses&) = delete;
  OpeningPasses& operator=(const OpeningPasses&) = delete;

  const std::atomic<bool>& abandon() const { return shared_->abandon; }

  // The reader the passes completed, or null when they failed (error()
  // says why).
  const zvd::reader::ZvdReader* finish() {
    if (thread_.joinable()) thread_.join();
    run(*shared_);
    std::lock_guard lock(shared_->mutex);
    if (shared_->failure) std::rethrow_exception(shared_->failure);
    return shared_->error ? nullptr : &shared_->reader;
  }
  const zvd::reader::ZvdOpenError& error() const { return *shared_->error; }

  // Whether the walk over the reader the passes started from read what a
  // strict reading of the completed one reads.
  static bool same_reading(const zvd::reader::ZvdReader& opened) {
    return zvd::reader::reads_like_file_order(opened);
  }

 private:
  struct Shared {
    explicit Shared(const zvd::reader::ZvdReader& r) : reader(r) {}
    std::mutex mutex;
    bool done = false;
    zvd::reader::ZvdReader reader;
    std::optional<zvd::reader::ZvdOpenError> error;
    std::exception_ptr failure;
    std::atomic<bool> abandon{false};
  };

  // Once, by whichever comes first: the thread, or finish() when no thread
  // took the body (a body kept and run later finds it done).
  static void run(Shared& s) {
    std::lock_guard lock(s.mutex);
    if (s.done) return;
    s.done = true;
    try {
      if (auto chains = zvd::reader::find_chains(s.reader); !chains) {
        s.error = std::move(chains.error());
      } else if (!s.reader.strict_jumps().empty()) {
        // Known before the time passes: the walk reads in another order.
        s.abandon.store(true, std::memory_order_release);
      }
      if (!s.error) {
        if (auto times = zvd::reader::summarise_times(s.reader); !times) s.error = std::move(times.error());
      }
    } catch (...) {
      s.failure = std::current_exception();
    }
    if (s.error || s.failure || !same_reading(s.reader)) s.abandon.store(true, std::memory_order_release);
  }

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

// Threads of the still search, its own among them: measuring the windows
// costs about twice what the rest of the search does, so with three
// measuring beside it none of them holds up the walk; on one or a few
// cores the search measures its blocks itself.
unsigned measuring_threads(const ReadTuning& tuning) {
  const unsigned cores = tuning.threads != 0 ? tuning.threads : platform::worker::usable_cores();
  return std::clamp(cores / 4, 1u, 4u);
}

// The samples of a log and its still stretches; `whole` false when the
// walk was abandoned before its end.
struct LogSamples {
  bool whole = false;
  std::size_t count = 0;
  std::vector<StillMoment> stretches;
};

LogSamples read_samples(const zvd::reader::ZvdReader& reader, const ChannelTable& table, const ReadTuning& tuning,
                        const std::atomic<bool>& abandon) {
  LogSamples out;
  const std::uint8_t slots = table.slots();
  {
    // The still stretches are searched as the samples come.
    SampleBuilder builder(reader.tick, reader.timestamp_range);
    SearchPipe pipe(measuring_threads(tuning));
    out.whole = walk_ranges(reader, table, tuning, abandon,
                            [&](RangeValues& part) { builder.take_range(part, slots, pipe); });
    out.count = builder.count();
    StillSearch search = pipe.finish();
    if (!out.whole || out.count < kFewestSamples) return out;
    if (search.in_order()) {
      out.stretches = search.finish();
      return out;
    }
  }
  // Times that go back: the samples are read again, all of them, and
  // searched once sorted.
  struct ToList {
    SampleList samples;
    void one(const ImuSample& sample) { samples.push_back(sample); }
    void many(const std::vector<ImuSample>& list) {
      for (const ImuSample& sample : list) samples.push_back(sample);
    }
  } list;
  SampleBuilder again(reader.tick, reader.timestamp_range);
  out.whole = walk_ranges(reader, table, tuning, abandon,
                          [&](RangeValues& part) { again.take_range(part, slots, list); });
  out.count = again.count();
  if (out.whole) out.stretches = find_still_moments(list.samples.span());
  return out;
}

bool job_may_start(const ImuMappingSession& session) {
  return session.pane_job.empty() && !session.writing && session.cloud_job == nullptr;
}

}  // namespace

std::expected<FromLogResult, i18n::Text> read_log(const std::filesystem::path& path, const ReadTuning& tuning) {
  using i18n::Text;
  const std::string shown = path.string();
  // An encrypted log is known by its name; reading it as a plain log first
  // would only fail with a misleading text.
  if (extension_is(path, "zve")) return std::unexpected(Text::join({Text::verbatim(shown), Text::tr(kEncrypted)}, ": "));

  auto configuration = read_configuration(path);
  if (!configuration) return std::unexpected(std::move(configuration.error()));
  if (!zvc::parse_blocks(*configuration)) return std::unexpected(Text::tr(kConfigUnreadable));
  std::optional<ImuConfiguration> mounting;
  if (auto imu = zvc::read_imu_block(*configuration)) mounting = *imu;
  const ImuChannelIds ids = session::imu_channel_ids(*configuration);
  if (!ids[kAccelSlot] || !ids[kAccelSlot + 1] || !ids[kAccelSlot + 2])
    return std::unexpected(Text::tr(kNoAccelerometer));

  // The walk starts on the configuration alone, reading the sectors in file
  // order, while the opening passes find the order a strict reading takes;
  // it is read again in that order when that turns out to be another one.
  auto reader = zvd::reader::open_configuration(zvd::reader::LogSource::file(path), path.filename().string(),
                                                zvd::reader::has_zvd_extension(path));
  if (!reader) return std::unexpected(Text::verbatim(shown + ": " + reader.error().text()));
  OpeningPasses passes(*reader);

  std::vector<Channel> channels;
  for (std::size_t slot = 0; slot < 6; ++slot) {
    if (auto decoder = zvd::reader::channel_decoder(*reader, ids[kAccelSlot + slot]))
      channels.push_back({decoder->first, std::move(decoder->second), slot});
  }
  const ChannelTable table(std::move(channels));

  std::optional<LogSamples> read;
  // A walk that cannot even start is reported; one that fails later ends
  // quietly with what it read.
  if (zvd::export_::open_records(*reader, false)) read = read_samples(*reader, table, tuning, passes.abandon());
  const zvd::reader::ZvdReader* opened = passes.finish();
  if (opened == nullptr) return std::unexpected(Text::verbatim(shown + ": " + passes.error().text()));
  if (!read || !read->whole || !OpeningPasses::same_reading(*opened)) {
    if (auto records = zvd::export_::open_records(*opened, false); !records)
      return std::unexpected(Text::verbatim(records.error().text()));
    const std::atomic<bool> never{false};
    read = read_samples(*opened, table, tuning, never);
  }
  const std::size_t count = read->count;
  std::vector<StillMoment> stretches = std::move(read->stretches);
  if (count < kFewestSamples) return std::unexpected(Text::tr(kTooLittleData));

  FromLogResult result;
  result.log_name = path.filename().string();
  result.configuration = std::move(*configuration);
  result.mounting = mounting;
  result.samples = count;
  result.stretches = std::move(stretches);
  return result;
}

void read_log_job(ReadLogArgs args) {
  const auto path = file_picker::pick_file(std::move(args.inputs));
  args.busy.reset();
  if (!path) {
    args.sender.send(PaneJobResult{pane_job::Cancelled{}});
    return;
  }
  args.sender.send(PaneJobResult{pane_job::Estimate{read_log(*path)}});
}

file_picker::FileDialog log_dialog(file_picker::FileDialog base) {
  base.filters.clear();
  base.add_filter(std::string(tr("Logger log")), {"zvd"});
  base.set_title(std::string(tr("Log recorded on the vehicle")));
  return base;
}

void start_from_log(ImuMappingSession& session) {
  if (!job_may_start(session) || !session.gui_context) return;
  file_picker::FileDialog dialog = log_dialog(file_picker::new_dialog(*session.gui_context));
  store_imu_profile(session);
  PaneJobContext context{session.generation, imu_profile_snapshot(session)};
  file_picker::spawn_job(session.pane_job, session.gui_context, "From a log...", true, std::move(dialog),
                         &read_log_job);
  if (!session.pane_job.empty()) session.pane_job_context = std::move(context);
}

void show_from_log_row(ImuMappingSession& session, gui::DrawArea& area) {
  const bool enabled = job_may_start(session);
  const gui::Response response =
      view::family_button(area, view::from_log_button(enabled, !enabled), enabled ? "From a log..." : "Working…",
                          enabled);
  editors::winforms::hover_tooltip(
      response, tr("Use a log recorded on the vehicle: park it upright for a few seconds while it records"));
  if (response.clicked && enabled) start_from_log(session);
}

void show_from_log_result(ImuMappingSession& session, gui::DrawArea& area, std::uint8_t model) {
  if (!session.from_log_result) return;
  const std::vector<StillMoment>& stretches = session.from_log_result->stretches;
  if (stretches.empty()) {
    view::label(area, tr("That log has no still moment of 3 s or more."), view::kDarkGrey);
    return;
  }
  view::label(area, tr("Pick when it was parked level:"), view::kDarkGrey);
  std::optional<std::size_t> used;
  for (std::size_t i = 0; i < stretches.size(); ++i) {
    if (view::still_stretch_row(area, stretches[i])) used = i;
  }
  if (used) use_still_stretch(session, *used, model);
}

void use_still_stretch(ImuMappingSession& session, std::size_t index, std::uint8_t model) {
  if (!session.from_log_result || index >= session.from_log_result->stretches.size()) return;
  const FromLogResult& result = *session.from_log_result;
  Pose pose = result.stretches[index].pose;
  const auto log_identifier = zvc::config_identifier(result.configuration);
  ConfigIdentifier identifier{};
  if (session.configuration) {
    // A gyro bias measured under another configuration would be wrong for
    // this one.
    identifier = session.configuration->identifier;
    if (!log_identifier || *log_identifier != identifier) pose.gyro.reset();
  } else if (log_identifier) {
    identifier = *log_identifier;
  }
  const std::optional<ImuConfiguration> mounting = result.mounting;
  session.poses.clear();
  measure::record_pose(session, pose, mounting, identifier, model);
}

}  // namespace haldora::imu_mapping::from_log

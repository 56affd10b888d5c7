#include "imu_mapping/from_log.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <compare>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "haldora/i18n.hpp"
#include "platform/split_work.hpp"
#include "platform/worker.hpp"

namespace haldora::imu_mapping {

namespace maths = haldora_services::imu::maths;
using maths::Vec3;

std::string pose_status_text(const PoseResult& result) {
  namespace pose = maths::pose;
  if (std::holds_alternative<Pose>(result)) return {};
  if (std::holds_alternative<pose::TooShort>(result)) return std::string(i18n::tr("Hold still…"));
  if (const auto* low = std::get_if<pose::RateTooLow>(&result)) {
    return i18n::current_language() == i18n::UiLanguage::Chinese
               ? fmt::format("采样率过低（{:.0f} Hz）。", low->rate)
               : fmt::format("Sample rate too low ({:.0f} Hz).", low->rate);
  }
  return std::string(i18n::tr("Hold it still."));
}

namespace from_log {

namespace {

constexpr double kWindow = 3.0;
constexpr double kStep = 0.5;
constexpr double kRadToDeg = 57.29577951308232;
constexpr std::size_t kReferenceSamples = 30;
constexpr std::size_t kFewestSamples = 10;
constexpr double kMostDegrees = 3.0;
constexpr double kShortestMoment = 2.7;

struct Interval {
  double start = 0.0;
  double end = 0.0;
};

double length(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

bool ordered(std::span<const ImuSample> samples) {
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (!std::isfinite(samples[i].time)) return false;
    if (i > 0 && !(samples[i].time >= samples[i - 1].time)) return false;
  }
  return true;
}

// The windows g = t0 + 0.5 k with tl >= g + 3 whose samples measure as a
// still pose, merged while they overlap.
std::vector<Interval> still_intervals(std::span<const ImuSample> samples) {
  std::vector<Interval> intervals;
  const double t0 = samples.front().time;
  const double tl = samples.back().time;
  const auto after = [](double t, const ImuSample& s) { return t < s.time; };
  std::size_t first = 0;
  double previous = 0.0;
  // Each start is computed from t0, never summed up, so that the starts
  // do not drift over a long log.
  for (double k = 0.0;; k += 1.0) {
    const double g = t0 + kStep * k;
    if (!(tl >= g + kWindow)) break;
    // Times so far apart (a damaged time stamp) that a half-second step no
    // longer moves the start: every further window would be the same one.
    if (k > 0.0 && !(g > previous)) break;
    previous = g;
    while (first < samples.size() && samples[first].time < g) ++first;
    const auto last = std::upper_bound(samples.begin() + static_cast<std::ptrdiff_t>(first), samples.end(),
                                       g + kWindow, after);
    const auto count = static_cast<std::size_t>(last - samples.begin()) - first;
    if (count == 0) {
      // A gap in the log: jump to the first start whose window can reach the
      // next sample (every window before it is empty, hence not still).
      const double next = std::floor((samples[first].time - kWindow - t0) / kStep);
      if (next > k + 1.0) k = next - 1.0;
      continue;
    }
    if (!std::holds_alternative<Pose>(maths::measure_pose(samples.subspan(first, count)))) continue;
    if (!intervals.empty() && g <= intervals.back().end) {
      intervals.back().end = g + kWindow;
    } else {
      intervals.push_back({g, g + kWindow});
    }
  }
  return intervals;
}

// The still moment from `kept` samples between `start` and `end` and the
// sums of their axes, or none when it is too short.
std::optional<StillMoment> moment_from_sums(double start, double end, Vec3 accel, Vec3 gyro, bool every_gyro,
                                            std::size_t kept) {
  const auto count = static_cast<double>(kept);
  for (double& c : accel) c /= count;
  for (double& c : gyro) c /= count;
  StillMoment moment;
  moment.start = start;
  moment.end = end;
  if (moment.end - moment.start < kShortestMoment) return std::nullopt;
  moment.pose.accel = accel;
  if (every_gyro) moment.pose.gyro = gyro;
  moment.pose.samples = kept;
  moment.pose.rate_hz = count / std::max(moment.end - moment.start, 1e-9);
  return moment;
}

std::optional<StillMoment> moment_of(std::span<const ImuSample> run) {
  const std::size_t n = run.size();
  Vec3 reference{};
  const std::size_t head = std::min(n, kReferenceSamples);
  for (std::size_t i = 0; i < head; ++i) {
    for (int a = 0; a < 3; ++a) reference[a] += run[i].accel[a];
  }
  for (double& c : reference) c /= static_cast<double>(std::max<std::size_t>(head, 1));
  const double reference_length = length(reference);
  for (double& c : reference) c /= reference_length;

  std::size_t kept = n;
  if (reference_length > 1e-9) {
    for (std::size_t i = 0; i < n; ++i) {
      const Vec3& a = run[i].accel;
      const double l = length(a);
      if (!(l > 1e-9)) continue;
      const double cosine = (a[0] * reference[0] + a[1] * reference[1] + a[2] * reference[2]) / l;
      if (std::acos(std::clamp(cosine, -1.0, 1.0)) * kRadToDeg > kMostDegrees) {
        kept = i;
        break;
      }
    }
  }
  if (kept < kFewestSamples) return std::nullopt;
  const std::span<const ImuSample> still = run.first(kept);

  Vec3 accel{};
  Vec3 gyro{};
  bool every_gyro = true;
  for (const ImuSample& s : still) {
    for (int a = 0; a < 3; ++a) accel[a] += s.accel[a];
    if (!s.gyro) {
      every_gyro = false;
      continue;
    }
    for (int a = 0; a < 3; ++a) gyro[a] += (*s.gyro)[a];
  }
  return moment_from_sums(still.front().time, still.back().time, accel, gyro, every_gyro, kept);
}

std::vector<StillMoment> search(std::span<const ImuSample> samples) {
  std::vector<StillMoment> moments;
  if (samples.empty() || samples.back().time < samples.front().time + kWindow) return moments;
  const auto before = [](const ImuSample& s, double t) { return s.time < t; };
  const auto after = [](double t, const ImuSample& s) { return t < s.time; };
  for (const Interval& interval : still_intervals(samples)) {
    const auto from = std::lower_bound(samples.begin(), samples.end(), interval.start, before);
    const auto to = std::upper_bound(from, samples.end(), interval.end, after);
    if (auto moment = moment_of({from, to})) moments.push_back(*moment);
  }
  std::stable_sort(moments.begin(), moments.end(), [](const StillMoment& a, const StillMoment& b) {
    return std::strong_order(a.end - a.start, b.end - b.start) > 0;
  });
  if (moments.size() > kMostMoments) moments.resize(kMostMoments);
  return moments;
}

// moment_of over samples handed over one at a time: the first 30 are held
// for the reference direction, the rest only summed up, in the same order,
// so the sums come out the same to the last bit.
class MomentBuilder {
 public:
  void add(const ImuSample& s) {
    if (cut_) return;
    if (!referenced_) {
      head_.push_back(s);
      if (head_.size() == kReferenceSamples) take_head();
      return;
    }
    check(s);
  }

  std::optional<StillMoment> finish() {
    if (!referenced_) take_head();
    if (kept_ < kFewestSamples) return std::nullopt;
    return moment_from_sums(start_, end_, accel_, gyro_, every_gyro_, kept_);
  }

 private:
  void take_head() {
    referenced_ = true;
    const std::size_t head = head_.size();
    for (const ImuSample& s : head_) {
      for (int a = 0; a < 3; ++a) reference_[a] += s.accel[a];
    }
    for (double& c : reference_) c /= static_cast<double>(std::max<std::size_t>(head, 1));
    reference_length_ = length(reference_);
    for (double& c : reference_) c /= reference_length_;
    for (const ImuSample& s : head_) check(s);
    head_.clear();
  }

  void check(const ImuSample& s) {
    if (cut_) return;
    if (reference_length_ > 1e-9) {
      const Vec3& a = s.accel;
      const double l = length(a);
      if (l > 1e-9) {
        const double cosine = (a[0] * reference_[0] + a[1] * reference_[1] + a[2] * reference_[2]) / l;
        if (std::acos(std::clamp(cosine, -1.0, 1.0)) * kRadToDeg > kMostDegrees) {
          cut_ = true;
          return;
        }
      }
    }
    for (int a = 0; a < 3; ++a) accel_[a] += s.accel[a];
    if (s.gyro) {
      for (int a = 0; a < 3; ++a) gyro_[a] += (*s.gyro)[a];
    } else {
      every_gyro_ = false;
    }
    if (kept_ == 0) start_ = s.time;
    end_ = s.time;
    ++kept_;
  }

  std::vector<ImuSample> head_;
  bool referenced_ = false;
  bool cut_ = false;
  Vec3 reference_{};
  double reference_length_ = 0.0;
  Vec3 accel_{};
  Vec3 gyro_{};
  bool every_gyro_ = true;
  std::size_t kept_ = 0;
  double start_ = 0.0;
  double end_ = 0.0;
};

// Moments kept while a search runs before the list is cut back to the
// longest 12: the cut keeps what the final sort would keep.
constexpr std::size_t kMomentsBeforeCut = 256;

void longest_first(std::vector<StillMoment>& moments) {
  std::stable_sort(moments.begin(), moments.end(), [](const StillMoment& a, const StillMoment& b) {
    return std::strong_order(a.end - a.start, b.end - b.start) > 0;
  });
  if (moments.size() > kMostMoments) moments.resize(kMostMoments);
}

// A window that samples added in bulk complete: its start, its samples
// [head, end) where `end` is the first sample past it, or the mark that
// the starts stopped moving there.
struct BulkWindow {
  double g = 0.0;
  std::size_t head = 0;
  std::size_t end = 0;
  bool last = false;
};

// The windows one block completed, with a copy of the samples they need
// (from the first window's start to the last one's end), measured on a
// thread of the search's own while the search goes on with the next
// block, then used in order.
struct MeasuredBlock {
  std::vector<ImuSample> samples;
  std::uint64_t first = 0;  // the place of samples[0] among all the samples added
  std::vector<BulkWindow> windows;  // head and end within `samples`
  std::vector<char> still;
  bool measured = false;  // under the measuring threads' lock
  std::exception_ptr failure;

  void measure() {
    try {
      still.assign(windows.size(), 0);
      for (std::size_t i = 0; i < windows.size(); ++i) {
        const BulkWindow& w = windows[i];
        if (!w.last && w.end > w.head) {
          still[i] = std::holds_alternative<Pose>(
              maths::measure_pose(std::span(samples).subspan(w.head, w.end - w.head)));
        }
      }
    } catch (...) {
      failure = std::current_exception();
    }
  }
};

// Threads that stay for the whole search and measure its blocks, each
// block on one thread, so a thread the system puts aside holds up only its
// own block while the others go on. The blocks are handed out oldest
// first and taken back in the order given. Dropping it stops the threads
// and joins them (a block being measured is finished first); a body that a
// replaced starter runs late, or at once on the starting thread, finds the
// threads stopped or not its own and returns.
class BlockMeasurer {
 public:
  explicit BlockMeasurer(unsigned helpers) : shared_(std::make_shared<Shared>()) {
    const std::thread::id owner = std::this_thread::get_id();
    for (unsigned h = 0; h < helpers; ++h) {
      std::thread t = platform::worker::start_joinable_worker(
          "Searching the log", [shared = shared_, owner] { help(*shared, owner); }, nullptr);
      if (t.joinable()) threads_.push_back(std::move(t));
    }
  }
  ~BlockMeasurer() {
    {
      std::lock_guard lock(shared_->mutex);
      shared_->open = false;
    }
    shared_->work.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  BlockMeasurer(const BlockMeasurer&) = delete;
  BlockMeasurer& operator=(const BlockMeasurer&) = delete;

  std::size_t helpers() const { return threads_.size(); }
  std::size_t waiting() const { return order_.size(); }

  void give(std::shared_ptr<MeasuredBlock> block) {
    order_.push_back(block);
    {
      std::lock_guard lock(shared_->mutex);
      shared_->pending.push_back(std::move(block));
    }
    shared_->work.notify_one();
  }

  // The oldest block given, once measured; null when it is not yet and
  // `wait` is false. While it waits, this thread measures blocks no
  // helper took yet.
  std::shared_ptr<MeasuredBlock> take(bool wait) {
    if (order_.empty()) return nullptr;
    Shared& s = *shared_;
    const std::shared_ptr<MeasuredBlock>& oldest = order_.front();
    {
      std::unique_lock lock(s.mutex);
      while (!oldest->measured) {
        if (!wait) return nullptr;
        if (s.pending.empty()) {
          s.done.wait(lock);
          continue;
        }
        measure_next(s, lock);
      }
    }
    std::shared_ptr<MeasuredBlock> block = std::move(order_.front());
    order_.pop_front();
    return block;
  }

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable work;  // a block waits, or the threads stop
    std::condition_variable done;  // a block was measured
    std::deque<std::shared_ptr<MeasuredBlock>> pending;
    bool open = true;
  };

  // Takes the oldest block waiting and measures it outside the lock
  // (`lock` holds the shared mutex, and holds it again on return).
  static void measure_next(Shared& s, std::unique_lock<std::mutex>& lock) {
    std::shared_ptr<MeasuredBlock> block = std::move(s.pending.front());
    s.pending.pop_front();
    lock.unlock();
    block->measure();
    lock.lock();
    block->measured = true;
  }

  static void help(Shared& s, std::thread::id owner) {
    if (std::this_thread::get_id() == owner) return;
    std::unique_lock lock(s.mutex);
    for (;;) {
      s.work.wait(lock, [&] { return !s.open || !s.pending.empty(); });
      if (!s.open) return;
      measure_next(s, lock);
      s.done.notify_all();
    }
  }

  std::shared_ptr<Shared> shared_;
  std::vector<std::thread> threads_;
  std::deque<std::shared_ptr<MeasuredBlock>> order_;  // the adding thread's alone
};

}  // namespace

// The windows of still_intervals, each looked at as soon as a sample past
// its end arrives (every sample of it is then there, and the log's last
// time reaches past it); the rest when the samples end. The buffer holds
// the samples from the current window's start on: each is at most its end,
// and every later sample lies past it.
struct StillSearch::State {
  bool ordered = true;
  bool any = false;
  bool windows_done = false;  // the window starts stopped moving on
  double t0 = 0.0;
  double last = 0.0;
  double k = 0.0;
  double previous = 0.0;
  std::vector<ImuSample> buffer;
  std::size_t head = 0;  // first sample of the current window
  bool open = false;     // a stretch is being measured
  double open_end = 0.0;
  std::size_t fed = 0;  // buffer samples before this went to the stretch
  MomentBuilder moment;
  std::vector<StillMoment> moments;
  std::uint64_t buffer_first = 0;  // the place of buffer[0] among all the samples added
  // Blocks measured on threads of the search's own: the windows found
  // run ahead of those used. `head` then follows the windows found, and
  // what went to the stretch is counted among all the samples (fed_all).
  std::unique_ptr<BlockMeasurer> measurer;
  bool ahead = false;  // blocks went to the measuring threads since the last catch_up
  bool finding_done = false;  // the starts stopped moving among the windows found
  double found_previous = 0.0;
  std::uint64_t fed_all = 0;

  void close_stretch() {
    if (!open) return;
    open = false;
    if (auto m = moment.finish()) moments.push_back(*m);
    moment = MomentBuilder{};
    if (moments.size() >= kMomentsBeforeCut) longest_first(moments);
  }

  void feed_from(std::size_t from) { feed(from, buffer.size()); }
  void feed(std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) moment.add(buffer[i]);
    fed = to;
  }

  // The samples before the window are no longer needed: a stretch still
  // open ends at or after its start and has had them.
  void trim() {
    if (head > 4096 && 2 * head > buffer.size()) {
      buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(head));
      buffer_first += head;
      fed -= std::min(fed, head);
      head = 0;
    }
  }

  void add_block(std::span<const ImuSample> samples, unsigned threads);
  std::vector<BulkWindow> find_windows(std::span<const ImuSample> samples, std::size_t& at, double& step_from);
  void add_block_ahead(std::span<const ImuSample> samples);
  void use(MeasuredBlock& block);
  // Uses every block given to the measuring threads: the windows used
  // catch up with those found.
  void catch_up() {
    if (!ahead) return;
    while (std::shared_ptr<MeasuredBlock> block = measurer->take(true)) use(*block);
    ahead = false;
    fed = fed_all >= buffer_first ? static_cast<std::size_t>(fed_all - buffer_first) : 0;
    if (finding_done) {
      windows_done = true;
      buffer = {};
      head = fed = 0;
    }
  }

  // Window k (start g); `next` is the sample past its end, null once the
  // samples ended.
  void window(double g, const ImuSample* next) {
    if (k > 0.0 && !(g > previous)) {
      windows_done = true;
      buffer = {};
      head = fed = 0;
      return;
    }
    previous = g;
    if (open && g > open_end) close_stretch();
    while (head < buffer.size() && buffer[head].time < g) ++head;
    const std::size_t count = buffer.size() - head;
    if (count == 0) {
      if (next != nullptr) {
        const double jump = std::floor((next->time - kWindow - t0) / kStep);
        if (jump > k + 1.0) k = jump - 1.0;
      }
      k += 1.0;
      return;
    }
    if (std::holds_alternative<Pose>(maths::measure_pose(std::span(buffer).subspan(head, count)))) {
      if (open && g <= open_end) {
        open_end = g + kWindow;
        feed_from(fed);
      } else {
        open = true;
        open_end = g + kWindow;
        feed_from(head);
      }
    }
    k += 1.0;
    trim();
  }
};

// The windows that samples added in bulk complete, found as window()
// would meet them one sample after the other: a window is complete once a
// sample lies past its end, and its samples are those before that one from
// its start on. Where the starts go next depends on the times alone, so
// the windows are found first, measured apart (on several threads when
// there are enough of them), then used in order.
std::vector<BulkWindow> StillSearch::State::find_windows(std::span<const ImuSample> samples, std::size_t& at,
                                                         double& step_from) {
  std::vector<BulkWindow> windows;
  buffer.insert(buffer.end(), samples.begin(), samples.end());
  last = samples.back().time;
  std::size_t end = at;
  for (;;) {
    const double g = t0 + kStep * k;
    while (end < buffer.size() && !(buffer[end].time > g + kWindow)) ++end;
    if (end == buffer.size()) break;
    if (k > 0.0 && !(g > step_from)) {
      windows.push_back({g, 0, 0, true});
      break;
    }
    step_from = g;
    while (at < end && buffer[at].time < g) ++at;
    windows.push_back({g, at, end, false});
    if (at == end) {
      const double jump = std::floor((buffer[end].time - kWindow - t0) / kStep);
      if (jump > k + 1.0) k = jump - 1.0;
    }
    k += 1.0;
  }
  return windows;
}

void StillSearch::State::add_block(std::span<const ImuSample> samples, unsigned threads) {
  catch_up();
  std::size_t at = head;
  double step_from = previous;
  const std::vector<BulkWindow> windows = find_windows(samples, at, step_from);

  std::vector<char> still(windows.size(), 0);
  const auto measure = [&](std::size_t i) {
    const BulkWindow& w = windows[i];
    if (!w.last && w.end > w.head) {
      still[i] = std::holds_alternative<Pose>(
          maths::measure_pose(std::span(buffer).subspan(w.head, w.end - w.head)));
    }
  };
  constexpr std::size_t kWindowsPerPiece = 16;
  const std::size_t pieces = (windows.size() + kWindowsPerPiece - 1) / kWindowsPerPiece;
  if (threads > 1 && pieces > 1) {
    platform::split_work::run("Searching the log", pieces, threads, [&](std::size_t p) {
      for (std::size_t i = p * kWindowsPerPiece; i < std::min(windows.size(), (p + 1) * kWindowsPerPiece); ++i)
        measure(i);
      return true;
    });
  } else {
    for (std::size_t i = 0; i < windows.size(); ++i) measure(i);
  }

  for (std::size_t i = 0; i < windows.size(); ++i) {
    const BulkWindow& w = windows[i];
    if (w.last) {
      windows_done = true;
      buffer = {};
      head = fed = 0;
      return;
    }
    previous = w.g;
    if (open && w.g > open_end) close_stretch();
    head = w.head;
    if (!still[i]) continue;
    if (open && w.g <= open_end) {
      open_end = w.g + kWindow;
      feed(fed, w.end);
    } else {
      open = true;
      open_end = w.g + kWindow;
      feed(w.head, w.end);
    }
  }
  trim();
}

// The windows are found here as add_block finds them, but measured on the
// measuring threads and used later, in order: the buffer and `head` follow
// the windows found, the stretch the windows used. A few blocks wait at
// most, so the samples held stay few whatever the log's length.
void StillSearch::State::add_block_ahead(std::span<const ImuSample> samples) {
  if (!ahead) {
    ahead = true;
    found_previous = previous;
    fed_all = buffer_first + fed;
  }
  std::size_t at = head;
  std::vector<BulkWindow> windows = find_windows(samples, at, found_previous);
  head = at;
  if (!windows.empty()) {
    auto block = std::make_shared<MeasuredBlock>();
    const std::size_t from = windows.front().last ? head : windows.front().head;
    std::size_t to = from;
    for (const BulkWindow& w : windows) to = std::max(to, w.end);
    block->samples.assign(buffer.begin() + static_cast<std::ptrdiff_t>(from),
                          buffer.begin() + static_cast<std::ptrdiff_t>(to));
    block->first = buffer_first + from;
    for (BulkWindow& w : windows) {
      if (w.last) continue;
      w.head -= from;
      w.end -= from;
    }
    block->windows = std::move(windows);
    if (block->windows.back().last) {
      finding_done = true;
      buffer = {};
      head = 0;
    }
    measurer->give(std::move(block));
  }
  if (!finding_done && head > 4096 && 2 * head > buffer.size()) {
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(head));
    buffer_first += head;
    head = 0;
  }
  while (std::shared_ptr<MeasuredBlock> block = measurer->take(false)) use(*block);
  // One block per measuring thread and two more wait at most, as the
  // walk holds its ranges.
  const std::size_t most = measurer->helpers() + 2;
  while (measurer->waiting() > most) use(*measurer->take(true));
}

// A measured block's windows, as add_block uses its own.
void StillSearch::State::use(MeasuredBlock& block) {
  if (block.failure) std::rethrow_exception(block.failure);
  const auto feed_block = [&](std::uint64_t from, std::uint64_t to) {
    for (std::uint64_t i = from; i < to; ++i) moment.add(block.samples[static_cast<std::size_t>(i - block.first)]);
    fed_all = to;
  };
  for (std::size_t i = 0; i < block.windows.size(); ++i) {
    const BulkWindow& w = block.windows[i];
    if (w.last) {
      windows_done = true;
      return;
    }
    previous = w.g;
    if (open && w.g > open_end) close_stretch();
    if (!block.still[i]) continue;
    if (open && w.g <= open_end) {
      open_end = w.g + kWindow;
      feed_block(fed_all, block.first + w.end);
    } else {
      open = true;
      open_end = w.g + kWindow;
      feed_block(block.first + w.head, block.first + w.end);
    }
  }
}

StillSearch::StillSearch() : state_(std::make_unique<State>()) {}
StillSearch::StillSearch(unsigned threads) : StillSearch() {
  if (threads < 2) return;
  auto measurer = std::make_unique<BlockMeasurer>(threads - 1);
  // With no thread started the blocks are measured as they come.
  if (measurer->helpers() > 0) state_->measurer = std::move(measurer);
}
StillSearch::~StillSearch() = default;
StillSearch::StillSearch(StillSearch&&) noexcept = default;
StillSearch& StillSearch::operator=(StillSearch&&) noexcept = default;

bool StillSearch::in_order() const { return state_->ordered; }

void StillSearch::add(const ImuSample& sample) {
  State& s = *state_;
  if (!s.ordered) return;
  if (!std::isfinite(sample.time) || (s.any && !(sample.time >= s.last))) {
    s.ordered = false;
    s.buffer = {};
    s.moments = {};
    return;
  }
  if (!s.any) {
    s.any = true;
    s.t0 = sample.time;
  }
  s.last = sample.time;
  s.catch_up();
  if (s.windows_done) return;
  for (;;) {
    const double g = s.t0 + kStep * s.k;
    if (!(sample.time > g + kWindow)) break;
    s.window(g, &sample);
    if (s.windows_done) return;
  }
  s.buffer.push_back(sample);
}

void StillSearch::add(std::span<const ImuSample> samples, unsigned threads) {
  State& s = *state_;
  // Up to the first sample out of order in bulk; that one as add() takes it.
  std::size_t n = 0;
  double before = s.last;
  bool any = s.any;
  while (n < samples.size() && std::isfinite(samples[n].time) && (!any || samples[n].time >= before)) {
    before = samples[n].time;
    any = true;
    ++n;
  }
  if (!s.ordered) return;
  if (n > 0) {
    if (!s.any) {
      s.any = true;
      s.t0 = samples[0].time;
    }
    if (s.windows_done || s.finding_done) {
      s.last = samples[n - 1].time;
    } else if (s.measurer && threads > 1) {
      s.add_block_ahead(samples.first(n));
    } else {
      s.add_block(samples.first(n), threads);
    }
  }
  if (n < samples.size()) add(samples[n]);
}

void StillSearch::add(std::span<const ImuSample> samples) {
  add(samples, state_->measurer ? static_cast<unsigned>(state_->measurer->helpers()) + 1 : 1u);
}

std::vector<StillMoment> StillSearch::finish() {
  State& s = *state_;
  if (!s.ordered || !s.any) return {};
  s.catch_up();
  while (!s.windows_done) {
    const double g = s.t0 + kStep * s.k;
    if (!(s.last >= g + kWindow)) break;
    s.window(g, nullptr);
  }
  s.close_stretch();
  std::vector<StillMoment> moments = std::move(s.moments);
  longest_first(moments);
  *state_ = State{};
  return moments;
}

std::vector<StillMoment> find_still_moments(std::span<const ImuSample> samples) {
  if (ordered(samples)) return search(samples);
  // Sorting small (time, position) pairs and then gathering the samples once
  // is much quicker than moving whole samples around. Samples whose time is
  // not finite would be sorted to the ends and dropped, so they are left
  // out before sorting.
  std::vector<std::pair<double, std::size_t>> keys;
  keys.reserve(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (std::isfinite(samples[i].time)) keys.emplace_back(samples[i].time, i);
  }
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& a, const auto& b) { return std::strong_order(a.first, b.first) < 0; });
  std::vector<ImuSample> sorted;
  sorted.reserve(keys.size());
  for (const auto& [key, i] : keys) sorted.push_back(samples[i]);
  return search(sorted);
}

}  // namespace from_log

}  // namespace haldora::imu_mapping

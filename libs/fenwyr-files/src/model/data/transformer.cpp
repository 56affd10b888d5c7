/*
 * Turns a channel's irregular samples into values on an evenly spaced time grid, or passes them
 * straight through when no resampling is set. Each pushed sample is paired with the one before it,
 * and the grid times between the two are computed and appended. The grid position and the waiting
 * sample live in the channel's resampler between calls, so samples must arrive one by one in time
 * order, with the finishing call last to write the tail.
 */
#include "fenwyr_files/data/transformer.hpp"

#include <cmath>
#include <optional>

namespace fenwyr_files::data::transformer {
namespace {

using Point = ResamplerState::Point;

// Emits grid samples, remembering the first failure: later emits of the same
// call are skipped while the grid keeps advancing.
class Emitter {
 public:
  explicit Emitter(StoreChannel& channel) : channel_(channel) {}
  void emit(double time, double value) {
    if (error_) return;
    if (auto r = append_sample(channel_, time, value, kNaN); !r) error_ = r.error();
  }
  bool failed() const { return error_.has_value(); }
  // Moves the stored error out, so call it once, after the last emit.
  std::expected<void, IoError> result() {
    if (error_) return std::unexpected(std::move(*error_));
    return {};
  }

 private:
  StoreChannel& channel_;
  std::optional<IoError> error_;
};

// The value at grid time m, with t0 <= m <= t1.
double method_value(const ResampleSettings& s, const Point& p0, const Point& p1, double m) {
  switch (s.method) {
    case ResampleMethod::Nearest:
      // At equal distance the later sample wins.
      return m - p0.time < p1.time - m ? p0.value : p1.value;
    case ResampleMethod::Linear:
      // Equal times would divide by zero, so such a pair falls through to the rule below.
      // Otherwise, points (0, 0) and (1, 10) give 2.5 at m = 0.25.
      if (p1.time > p0.time) {
        return p0.value + (m - p0.time) * (p1.value - p0.value) / (p1.time - p0.time);
      }
      break;
    case ResampleMethod::LastValue:
    default:
      break;
  }
  if (m != p1.time) return p0.value;
  return s.previous_at_sample_time ? p0.value : p1.value;
}

// Moves to the next grid time. False when the step no longer changes the
// time (a step far below the time's precision): the grid cannot go on, and
// looping would never end.
bool advance(ResamplerState& r, double step) {
  const double before = r.next;
  r.next += step;
  return r.next != before;
}

void drop_first(ResamplerState& r) {
  r.points[0] = r.points[1];
  --r.point_count;
}

}  // namespace

std::expected<void, IoError> push_sample(StoreChannel& channel, double time, double value) {
  if (!channel.resampler || channel.resampler->settings.rate_ms == 0) {
    return append_sample(channel, time, value, kNaN);
  }
  ResamplerState& r = *channel.resampler;
  const ResampleSettings& s = r.settings;
  const double step = static_cast<double>(s.rate_ms) / 1000.0;
  Emitter out(channel);

  if (r.first_pending) {
    // A NaN axis start means the grid begins at the first sample.
    r.next = std::isnan(r.axis_start) ? time : r.axis_start;
    r.first_pending = false;
    if (s.before_first == kFillDuplicate) {
      // With axis start 0, step 1 and a first sample at 2.5, this writes its value at 0, 1 and 2
      // and leaves the grid at 3.
      while (r.next <= time) {
        out.emit(r.next, value);
        if (!advance(r, step)) break;
      }
    } else {
      while (r.next < time) {
        if (!advance(r, step)) break;
      }
    }
  }

  r.points[r.point_count++] = Point{time, value};

  while (r.point_count >= 2) {
    const Point p0 = r.points[0];
    const Point p1 = r.points[1];
    // No grid time falls within this pair; the newer point stays to start the next one.
    if (r.next > p1.time) {
      drop_first(r);
      continue;
    }
    if (r.next >= p0.time) {
      while (p0.time <= r.next && r.next <= p1.time) {
        out.emit(r.next, method_value(s, p0, p1, r.next));
        if (!advance(r, step)) break;
      }
    }
    drop_first(r);
    break;
  }
  return out.result();
}

std::expected<void, IoError> finish_channel(StoreChannel& channel, double end_time) {
  if (!channel.resampler) return {};
  ResamplerState& r = *channel.resampler;
  const ResampleSettings& s = r.settings;
  if (s.rate_ms == 0 || r.point_count == 0) return {};
  const double step = static_cast<double>(s.rate_ms) / 1000.0;
  const Point last = r.points[r.point_count - 1];
  Emitter out(channel);

  if (!s.previous_at_sample_time) {
    // Without filling, this still writes a lone sample that lies on the grid, since no pair ever
    // covered it.
    const double limit = s.after_last == kFillDuplicate ? end_time : last.time;
    while (r.next <= limit) {
      out.emit(r.next, last.value);
      if (!advance(r, step)) break;
    }
    return out.result();
  }

  out.emit(r.next, last.value);
  const bool moved = advance(r, step);
  if (s.after_last == kFillDuplicate && moved) {
    bool stuck = false;
    while (r.next <= end_time) {
      out.emit(r.next, last.value);
      if (!advance(r, step)) {
        stuck = true;
        break;
      }
    }
    // Adds one closing value past the end: with step 1 and end time 3.5, the grid time 4 is
    // written too.
    if (!stuck && r.next <= end_time + step && !out.failed()) {
      out.emit(r.next, last.value);
      r.next += step;
    }
  }
  return out.result();
}

}  // namespace fenwyr_files::data::transformer

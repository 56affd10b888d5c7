#pragma once
// Still moments of a log recorded on the vehicle: the stretches in which the
// logger lay still, longest first, from which the user picks the one when the
// vehicle stood level. Also the status line the live measurement shows while
// it waits for a still pose.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "haldora_services/imu/pose.hpp"

namespace haldora::imu_mapping {

using ImuSample = haldora_services::imu::maths::ImuSample;
using Pose = haldora_services::imu::maths::Pose;
using PoseResult = haldora_services::imu::maths::PoseResult;
using StillnessVerdict = PoseResult;

// Empty for a pose; "Hold still…", "Sample rate too low (8 Hz)." or "Hold it
// still." otherwise (translated).
std::string pose_status_text(const PoseResult& result);
inline std::string stillness_text(const PoseResult& result) { return pose_status_text(result); }

namespace from_log {

struct StillMoment {
  Pose pose;
  double start = 0.0;  // time of the first sample, seconds
  double end = 0.0;    // time of the last sample
  friend bool operator==(const StillMoment&, const StillMoment&) = default;
};
using StillStretch = StillMoment;

inline constexpr std::size_t kMostMoments = 12;

// At most 12 moments of at least 2.7 s, longest first (equal lengths in time
// order). Samples already in time order are read in place; others are
// sorted into a copy, and samples whose time is not finite are left out.
std::vector<StillMoment> find_still_moments(std::span<const ImuSample> samples);
inline std::vector<StillMoment> find_still_stretches(std::span<const ImuSample> samples) {
  return find_still_moments(samples);
}

// The same search over samples handed over one at a time, holding only
// those the current window and the stretch being measured still need (a
// few seconds' worth), so that a long log is searched as it is read. It
// gives what find_still_moments gives for the same samples as long as they
// come in time order with finite times; once one does not, in_order() is
// false and the caller searches the whole list instead.
class StillSearch {
 public:
  StillSearch();
  // The windows of the blocks given to add(samples) are measured on
  // `threads` threads, the adding one among them, started here once and
  // stopped when the search is finished or dropped.
  explicit StillSearch(unsigned threads);
  ~StillSearch();
  StillSearch(StillSearch&&) noexcept;
  StillSearch& operator=(StillSearch&&) noexcept;

  void add(const ImuSample& sample);
  // Samples in bulk, as add() takes them one after the other: the windows
  // they complete are measured on up to `threads` threads, each on its
  // own, and used in order, so the moments come out the same.
  void add(std::span<const ImuSample> samples, unsigned threads);
  // The same on the search's own threads.
  void add(std::span<const ImuSample> samples);
  bool in_order() const;
  // The moments, once every sample was added (the search is then spent).
  std::vector<StillMoment> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace from_log

}  // namespace haldora::imu_mapping

#pragma once
// The live worker: one thread that owns a connected logger's live stream,
// reads the logger's active configuration, decodes every frame with the
// project's databases into trace records and channel values with
// continuous times, and hands them to the live view through its bounded
// channel. A new decoding selection put into the shared cell takes effect
// without restarting the stream.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

#include "fenwyr_core/channel.hpp"
#include "live/view.hpp"

namespace kolven_link {
class LoggerLink;
}
namespace haldora_model::project {
struct Project;
}
namespace zvd::blocks {
struct PropValue;
}

namespace haldora::live {

// Everything the worker thread takes with it.
struct LiveWorkerStart {
  fenwyr_core::channel::Sender<LiveMessage> sender;
  ExportSelection selection;
  std::shared_ptr<kolven_link::LoggerLink> link;
  std::shared_ptr<std::atomic<bool>> stop_flag;
  std::shared_ptr<PendingSelection> pending;
  // False when decoding is off: no configuration is read, frames go on raw.
  bool read_configuration = true;
};

// Runs until stopped; none when it finished, else the error text.
std::optional<std::string> run_live_worker(LiveWorkerStart start);

// Makes the logger's wrapping 32-bit time stamps continuous, per key. Each
// key keeps its last raw time and the offset added to it; the largest
// corrected time seen places a key met late at the wrap period nearest to it.
template <class Key, class Hash = std::hash<Key>>
class TimeUnwrapper {
 public:
  struct State {
    double last = 0.0;
    double offset = 0.0;
  };

  explicit TimeUnwrapper(double wrap_period = 0.0) : wrap_(wrap_period) {}

  // The corrected time of raw time `t` (seconds) under `key`.
  double correct(const Key& key, double t) {
    const bool aligned = wrap_ > 0.0 && wrap_ <= largest_;
    double start = 0.0;
    if (aligned) start = std::max(std::round((largest_ - t) / wrap_), 0.0) * wrap_;
    auto [at, fresh] = states_.try_emplace(key, State{t, start});
    State& state = at->second;
    if (aligned) {
      state.offset = start;
    } else if (!fresh && wrap_ > 0.0 && state.last - t > 0.5 * wrap_) {
      state.offset += wrap_;
    }
    state.last = t;
    const double corrected = t + state.offset;
    if (!std::isnan(corrected)) largest_ = std::max(largest_, corrected);
    return corrected;
  }

  double largest() const { return largest_; }
  void raise_largest(double m) { largest_ = std::max(largest_, m); }
  double wrap_period() const { return wrap_; }
  const std::unordered_map<Key, State, Hash>& states() const { return states_; }

  // Moves every key's state to the key `remap` gives it; keys without one go.
  template <class Remap>
  void rekey(Remap&& remap) {
    std::unordered_map<Key, State, Hash> moved;
    moved.reserve(states_.size());
    for (const auto& [key, state] : states_) {
      if (std::optional<Key> to = remap(key)) moved.emplace(*to, state);
    }
    states_ = std::move(moved);
  }

 private:
  std::unordered_map<Key, State, Hash> states_;
  double wrap_ = 0.0;
  double largest_ = 0.0;
};

// SipHash-1-3 with both keys zero.
std::uint64_t siphash13(std::span<const std::uint8_t> bytes);

// What decides the decoding selection: the generation and, with a project,
// its channel references and database names (not the databases' contents).
std::uint64_t database_fingerprint(const haldora_model::project::Project* project, std::uint64_t generation);

// The decoding selection of the project's channel references; empty
// without a project.
ExportSelection decoder_selection(const haldora_model::project::Project* project);

// A configuration property read as an unsigned number: integer kinds as
// they are, floats cut toward zero (negative and NaN 0, too large all
// ones), anything else or nothing 0.
std::uint64_t property_number(const zvd::blocks::PropValue* value);

// The frame logic's step while a worker runs with decoding on: a changed
// fingerprint puts a fresh selection into the worker's cell.
void hand_over_selection(LiveView& view, const haldora_model::project::Project* project);

}  // namespace haldora::live

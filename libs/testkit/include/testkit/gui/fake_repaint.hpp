#pragma once
// Repaint requests recorded instead of waking a window (header-only; its
// users link haldora-gui).

#include <atomic>
#include <chrono>

#include "haldora/gui/context.hpp"

namespace testkit::gui {

class FakeRepainter final : public haldora::gui::Repainter {
 public:
  void request_repaint() override { immediate_.fetch_add(1); }
  void request_repaint_after(std::chrono::milliseconds delay) override {
    delayed_.fetch_add(1);
    last_delay_ms_.store(delay.count());
    long long shortest = shortest_delay_ms_.load();
    while ((shortest < 0 || delay.count() < shortest) &&
           !shortest_delay_ms_.compare_exchange_weak(shortest, delay.count())) {
    }
  }
  int immediate() const { return immediate_.load(); }
  int delayed() const { return delayed_.load(); }
  long long last_delay_ms() const { return last_delay_ms_.load(); }
  // The shortest delay asked for since the last call (several parts of a
  // frame may each ask; the window wakes for the soonest), -1 when none.
  long long take_shortest_delay_ms() { return shortest_delay_ms_.exchange(-1); }

 private:
  std::atomic<int> immediate_{0};
  std::atomic<int> delayed_{0};
  std::atomic<long long> last_delay_ms_{-1};
  std::atomic<long long> shortest_delay_ms_{-1};
};

}  // namespace testkit::gui

#pragma once
// The IMU Mapping pane in headless frames, with the session's files in a
// folder of the test's, and the context of a connected logger. Worker
// threads started by the session have ended when the harness goes.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "imu_mapping/mapping_session.hpp"
#include "imu_mapping/pane.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/form_harness.hpp"
#include "testkit/temp_dir.hpp"

namespace imu_test {

inline haldora::device::ConnectedLogger logger_record(const std::string& serial) {
  haldora::device::ConnectedLogger logger;
  logger.serial = serial;
  logger.firmware = "3.1.4 R";
  return logger;
}

// A logger of `model` with `serial`, reached over `link`.
inline haldora::imu_mapping::ImuPaneContext plugged(const std::shared_ptr<kolven_link::LoggerLink>& link,
                                                    const std::string& serial,
                                                    std::uint8_t model = haldora::imu_mapping::kModelKolven2) {
  haldora::imu_mapping::ImuPaneContext c;
  c.link = link;
  c.serial_number = serial;
  c.firmware = "3.1.4 R";
  c.connected_model = model;
  c.connected = logger_record(serial);
  return c;
}

struct PaneHarness {
  testkit::TempDir dir;
  testkit::gui::FormHarness ui{{1000.0f, 700.0f}};
  haldora::gui::GuiContextHandle handle =
      std::make_shared<haldora::gui::GuiContext>(nullptr, std::make_shared<testkit::gui::FakeRepainter>());
  haldora::imu_mapping::ImuMappingSession session;
  haldora::imu_mapping::view::pane::PaneFrame last;

  PaneHarness() {
    session.settings_loaded = true;
    session.data_folder = dir.path();
  }
  // A harness whose members the worker uses (a logger) ends the worker in
  // its own destructor, before they go.
  ~PaneHarness() { end_worker(); }

  void end_worker() {
    using namespace std::chrono_literals;
    if (!session.worker) return;
    const auto done = session.worker->done_flag();
    session.worker.reset();
    for (int i = 0; i < 500 && !done->load(); ++i) std::this_thread::sleep_for(10ms);
  }

  void frame(const haldora::imu_mapping::ImuPaneContext& context) {
    ui.frame([&](haldora::gui::DrawArea& area) {
      last = haldora::imu_mapping::view::pane::show_pane(session, area, context, handle);
    });
  }
  // Frames until `done` holds, at most `limit`.
  bool frames_until(const haldora::imu_mapping::ImuPaneContext& context, const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      frame(context);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // The session logs written so far, by name.
  std::vector<std::filesystem::path> logs() const {
    std::vector<std::filesystem::path> out;
    const std::filesystem::path folder = dir.path() / "IMU Mapping";
    if (!std::filesystem::exists(folder)) return out;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) out.push_back(entry.path());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string log_text() const { return session.log_path ? testkit::TempDir::read(*session.log_path) : ""; }
};

}  // namespace imu_test

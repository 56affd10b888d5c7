#pragma once
// The connection strip at the window's foot ends inside the window: no text
// of its row is drawn past the right edge (glyphs a clip cut count), and
// its last text is whole or shortened with "…" (a text cut by the edge
// loses whole glyphs without a trace, so the end tells).

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "device/state.hpp"
#include "testkit/gui/drawn_text.hpp"

namespace screens {

// A ZOD on USB beside a second scanned logger, its firmware out of date, its
// configuration `config_name` read with a mapped IMU: what the strip shows.
inline void connect_strip_logger(haldora::device::DeviceFields& d, std::shared_ptr<kolven_link::LoggerLink> link,
                                 std::string config_name) {
  d.link = std::move(link);
  haldora::device::ConnectedLogger logger;
  logger.firmware = "3.9.1 R";
  logger.serial = "ZOV02_A1_B005_SN0000001";
  logger.micro = 628;
  logger.firmware_version = {3, 9, 1, 0};
  d.connected_logger = logger;
  d.usb_loggers = {{logger.serial, haldora::device::kConnectedUsbSlot}, {"ZOV02_A1_B005_SN0000002", 0}};
  d.shipped_firmware =
      std::map<std::uint16_t, haldora::device::ShippedFirmware>{{628, {"/fw/628.bin", {3, 10, 2, 0}}}};
  d.config_name = haldora::i18n::Text::verbatim(std::move(config_name));
  d.hardware_model = 3;
  d.imu_mounting = haldora_services::imu::zvc::ImuConfiguration{};
  d.imu_mounting->forward_axis = haldora_services::imu::zvc::HousingFace::Front;
  d.imu_mounting->up_axis = haldora_services::imu::zvc::HousingFace::Top;
}

// The runs the frame window drew from `strip_top` down, left to right.
inline std::vector<testkit::gui::DrawnRun> strip_row_runs(float strip_top) {
  std::vector<testkit::gui::DrawnRun> runs;
  for (const auto& run : testkit::gui::drawn_runs(*ImGui::GetDrawData(), testkit::gui::Glyphs::all))
    if (run.min.y >= strip_top && run.window.starts_with("##haldora_frame")) runs.push_back(run);
  std::ranges::sort(runs, {}, [](const testkit::gui::DrawnRun& run) { return run.min.x; });
  return runs;
}

// `whole_ends`: how the strip's last text ends when it is whole (the last
// text shown, or the one before it when the last was left out).
inline void expect_strip_inside(const std::string& scene, float strip_top, float window_width,
                                std::vector<std::string> whole_ends) {
  const std::vector<testkit::gui::DrawnRun> runs = strip_row_runs(strip_top);
  ASSERT_FALSE(runs.empty()) << scene << ": nothing on the strip";
  for (const auto& run : runs) {
    EXPECT_LE(run.max.x, window_width) << scene << ": \"" << run.text << "\" runs past the window's edge";
    EXPECT_LE(run.ink_max.x, window_width) << scene << ": \"" << run.text << "\" runs past the window's edge";
  }
  const std::string& last = runs.back().text;
  const bool whole = std::ranges::any_of(whole_ends, [&](const std::string& end) { return last.ends_with(end); });
  EXPECT_TRUE(whole || last.ends_with("…"))
      << scene << ": the strip ends in \"" << last << "\", cut by the window's edge\n"
      << testkit::gui::describe(runs);
}

}  // namespace screens

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panes/context.hpp"
#include "dock_area_harness.hpp"
#include "haldora/i18n.hpp"

namespace dock_panes_test {

using namespace dock_test;
using haldora::app::LinkHandle;
using haldora::app::ProjectJobEntry;

constexpr PaneKind kSummary = pane(PaneTag::Summary);
constexpr PaneKind kExport = pane(PaneTag::ExportSettings);
constexpr PaneKind kPeriodic = pane(PaneTag::Periodic);
constexpr PaneKind kStorageDevice = pane(PaneTag::InternalStorage);
constexpr PaneKind kPortal = pane(PaneTag::WebPortal);
constexpr PaneKind kImu = pane(PaneTag::ImuMapping);
constexpr PaneKind kLte = pane(PaneTag::LteCheck);

// The link object itself is never used here: only whether a pane gets it.
LinkHandle some_link() { return LinkHandle(reinterpret_cast<kolven_link::LoggerLink*>(0x10), [](auto*) {}); }

haldora::device::ConnectedLogger connected_logger(bool locked, const char* serial, const char* status,
                                                  const char* firmware) {
  haldora::device::ConnectedLogger logger;
  logger.locked = locked;
  logger.serial = serial;
  logger.status_text = status;
  logger.firmware = firmware;
  return logger;
}

// Draws one pane body in a window of the given width.
void body_window(AreaHarness& area, const PaneKind& pane, float width) {
  // Position and size are set each frame, so the pixel coordinates in the tests below can be
  // worked out from the window's corner at 0, 0.
  ImGui::SetNextWindowPos({0, 0});
  ImGui::SetNextWindowSize({width, 300});
  ImGui::Begin("pane", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  haldora::app::pane_body(area.viewer, pane);
  ImGui::End();
}

// ImGui derives scroll ranges from the content size of the frame before, so tests that depend on
// layout draw more than one frame.
void draw_body(AreaHarness& area, const PaneKind& pane, float width = 400.0f, int frames = 2) {
  for (int i = 0; i < frames; ++i) area.ui.frame([&] { body_window(area, pane, width); });
}

TEST(PaneDispatcher, BodiesOfTheProjectWindowGetTheirModeAndCode) {
  struct Row {
    PaneKind pane;
    int mode;  // side pane mode, or -1
    int code;  // project pane code, or -1
    int index;
  };
  // Each pane goes to one of two bodies. Triggers, for example, reaches side_pane with mode 3 and
  // must leave project_pane uncalled, while events(2) reaches project_pane with code 10 and index
  // 2.
  const Row rows[] = {
      {kProjects, 5, -1, 0}, {kLibrary, 1, -1, 0},     {kSummary, 4, -1, 0},       {kExport, 2, -1, 0},
      {kTriggers, 3, -1, 0}, {kPeriodic, -1, 9, 0},    {kSnapshots, -1, 14, 0},    {events(2), -1, 10, 2},
      {events(0), -1, 10, 0},
  };
  for (const Row& row : rows) {
    AreaHarness area;
    area.context.idle_link = some_link();
    // These start at -1, so a body that is not called leaves the value the row expects for it.
    int mode = -1;
    int code = -1;
    int index = -1;
    LinkHandle link;
    area.bodies.side_pane = [&](std::uint8_t m, const LinkHandle& l) {
      mode = m;
      link = l;
    };
    area.bodies.project_pane = [&](std::uint8_t c, std::uint8_t i) {
      code = c;
      index = i;
    };
    draw_body(area, row.pane, 400.0f, 1);
    EXPECT_EQ(mode, row.mode) << static_cast<int>(row.pane.kind);
    EXPECT_EQ(code, row.code) << static_cast<int>(row.pane.kind);
    if (row.code >= 0) {
      EXPECT_EQ(index, row.index);
    }
    // Side panes are given the project window's idle link, not the device's.
    if (row.mode >= 0) {
      EXPECT_EQ(link, area.context.idle_link);
    }
  }
}

// Who holds the logger, one holder at a time.
enum class Holder { None, Device, LoggerJob, Transfer, RunningJob, LabelledJob, ProjectWindow, Live, Imu };

// Sets the one field that marks this holder as using the logger. Calls add up on the same harness,
// which is how a row gets several holders at once.
void hold(AreaHarness& area, Holder holder) {
  switch (holder) {
    case Holder::None: break;
    case Holder::Device: area.device.busy = true; break;
    case Holder::LoggerJob: area.device.logger_busy = true; break;
    case Holder::Transfer: area.project.transfer->tag = 7; break;
    // Either flag of a job entry is enough on its own to count as a transfer, so the two holders
    // set one flag each.
    case Holder::RunningJob: area.project.jobs.push_back(ProjectJobEntry{true, false}); break;
    case Holder::LabelledJob: area.project.jobs.push_back(ProjectJobEntry{false, true}); break;
    case Holder::ProjectWindow: area.project.holds_logger = true; break;
    case Holder::Live: area.live.job_tag = 3; break;
    case Holder::Imu: area.imu.job_tag = 4; break;
  }
}

TEST(PaneDispatcher, LteCheckBusySentence) {
  const std::string imu = "Close IMU Mapping first: it is using the logger.";
  const std::string transfer = "Wait for the configuration transfer to finish.";
  struct Row {
    std::vector<Holder> holders;
    std::optional<std::string> sentence;
  };
  // IMU Mapping is named ahead of a transfer when both hold the logger. A busy device or logger
  // job gives no sentence at this level.
  const Row rows[] = {
      {{}, std::nullopt},
      {{Holder::Device}, std::nullopt},  // the device part's own tests are not made here
      {{Holder::LoggerJob}, std::nullopt},
      {{Holder::Transfer}, transfer},
      {{Holder::RunningJob}, transfer},
      {{Holder::LabelledJob}, transfer},
      {{Holder::Imu}, imu},
      {{Holder::Transfer, Holder::Imu}, imu},
  };
  for (const Row& row : rows) {
    AreaHarness area;
    for (Holder h : row.holders) hold(area, h);
    // Starts as a text no row expects, so a row that expects std::nullopt passes only if the body
    // was really called.
    std::optional<std::string> shown = std::string("not drawn");
    area.bodies.lte_check = [&](const std::optional<std::string>& s) { shown = s; };
    draw_body(area, kLte, 400.0f, 1);
    EXPECT_EQ(shown, row.sentence) << row.holders.size();
  }
}

TEST(PaneDispatcher, ImuMappingSentenceAndLink) {
  const std::string live = "Stop Live Data first: it is using the logger.";
  const std::string waiting = "Waiting for the logger: another job is using it\u2026";
  ASSERT_EQ(live.size(), 45u);
  // Counts bytes, not characters: 47 ASCII characters and an ellipsis of 3 bytes in UTF-8 make 50.
  ASSERT_EQ(waiting.size(), 50u);
  struct Row {
    const char* name;
    std::vector<Holder> holders;
    bool locked;
    std::optional<std::string> sentence;
    bool link;
  };
  // Live Data is named ahead of other holders because the user can stop it; the rest share the
  // waiting sentence. A locked logger is no one's job, so it withholds the link without a
  // sentence.
  const Row rows[] = {
      {"free", {}, false, std::nullopt, true},
      {"device busy", {Holder::Device}, false, waiting, false},
      {"logger job", {Holder::LoggerJob}, false, waiting, false},
      {"transfer", {Holder::Transfer}, false, waiting, false},
      {"project window", {Holder::ProjectWindow}, false, waiting, false},
      {"live data", {Holder::Live}, false, live, false},
      {"live data beats the rest", {Holder::Device, Holder::Transfer, Holder::Live}, false, live, false},
      {"locked logger", {}, true, std::nullopt, false},
  };
  for (const Row& row : rows) {
    AreaHarness area;
    area.device.link = some_link();
    // The padded texts check that serial number and firmware reach the pane trimmed of spaces and
    // line ends.
    area.device.connected = connected_logger(row.locked, "  SN123 \n", " name", "1.2 ");
    for (Holder h : row.holders) hold(area, h);
    std::optional<haldora::app::ImuPaneInput> input;
    area.bodies.imu_mapping = [&](const haldora::app::ImuPaneInput& i) { input = i; };
    draw_body(area, kImu, 400.0f, 1);
    // The body must be called even when the link is withheld, since it is what shows the sentence.
    ASSERT_TRUE(input) << row.name;
    EXPECT_EQ(input->sentence, row.sentence) << row.name;
    EXPECT_EQ(input->link != nullptr, row.link) << row.name;
    EXPECT_EQ(input->serial_number, std::optional<std::string>("SN123")) << row.name;
    EXPECT_EQ(input->firmware, std::optional<std::string>("1.2"));
  }
}

TEST(PaneDispatcher, LiveLinkWithheldWhileTheLoggerIsHeld) {
  struct Row {
    const char* name;
    std::vector<Holder> holders;
    bool locked;
    bool link;
  };
  // Live takes no sentence, only a link or none. Holder::Live is not in the table, as the pane's
  // own job is not another user of the logger.
  const Row rows[] = {
      {"free", {}, false, true},
      {"locked logger", {}, true, false},
      {"device", {Holder::Device}, false, false},
      {"logger job", {Holder::LoggerJob}, false, false},
      {"transfer", {Holder::Transfer}, false, false},
      {"running project job", {Holder::RunningJob}, false, false},
      {"labelled job", {Holder::LabelledJob}, false, false},
      {"imu mapping", {Holder::Imu}, false, false},
  };
  for (const Row& row : rows) {
    AreaHarness area;
    area.device.link = some_link();
    area.device.connected = connected_logger(row.locked, "SN", "", "");
    for (Holder h : row.holders) hold(area, h);
    // Kept apart from the link, because a null link alone could also mean that the body did not
    // run.
    bool called = false;
    LinkHandle link;
    area.bodies.live_pane = [&](const LinkHandle& l) {
      called = true;
      link = l;
    };
    draw_body(area, kLive, 400.0f, 1);
    ASSERT_TRUE(called) << row.name;
    EXPECT_EQ(link != nullptr, row.link) << row.name;
    // Drawing marks the pane as shown, with or without a link.
    EXPECT_TRUE(area.live.shown);
  }
}

TEST(PaneDispatcher, DevicePanelScrollsSidewaysBelow800Pixels) {
  struct Row {
    float window;
    float width;
    bool scrolls;
  };
  // The window keeps 8 px of padding on each side. The pane's border and
  // body margin (4 px a side) count towards its 800 px: a body of 792 px is
  // a pane of 800 px and does not scroll.
  const Row rows[] = {{500.0f, 792.0f, true}, {808.0f, 792.0f, false}, {1200.0f, 1184.0f, false}};
  for (const Row& row : rows) {
    AreaHarness area;
    float width = 0.0f;
    float scroll = -1.0f;
    area.bodies.device_panel = [&](bool) {
      // Both values are read inside the body, where the scrolling area is the current window. Each
      // frame overwrites them, so the last of the three frames counts.
      width = ImGui::CalcItemWidth();
      scroll = ImGui::GetScrollMaxX();
    };
    draw_body(area, kStorageDevice, row.window, 3);
    EXPECT_FLOAT_EQ(width, row.width) << row.window;
    EXPECT_EQ(scroll > 0.0f, row.scrolls) << row.window;
  }
}

TEST(PaneDispatcher, WebPortalPlaceholderAndReservedArea) {
  // Closed, no Zoz: the button is there but does nothing. It stands under
  // the line, inside the form margin.
  AreaHarness closed;
  // The first frames let the layout settle before the click is aimed at a fixed position.
  draw_body(closed, kPortal, 400.0f, 2);
  const ImVec2 button{40, 48};
  // The click draws the same window again, because ImGui handles input while the button is being
  // submitted.
  closed.ui.click(button, [&] { body_window(closed, kPortal, 400.0f); });
  EXPECT_FALSE(closed.portal.open_requested);
  // With an address the same click asks for the portal.
  closed.portal.current_address = "10.0.0.7";
  closed.ui.click(button, [&] { body_window(closed, kPortal, 400.0f); });
  EXPECT_TRUE(closed.portal.open_requested);

  // Open: the pane's area is reserved for the portal's own window.
  AreaHarness open;
  auto [open_commands, open_thread] = fenwyr_core::channel::make_unbounded<haldora::app::PortalCommand>();
  // A command channel is what makes the portal count as open; the target alone is not the switch.
  open.portal.commands = open_commands;
  open.portal.target = "10.0.0.7";
  draw_body(open, kPortal, 400.0f, 2);
  // The 400 by 300 window less 8 px of padding on each side.
  EXPECT_EQ(open.portal.pane_rect, ImRect(8, 8, 392, 292));
  EXPECT_NE(open.portal.pane_layer_id, 0u);
  EXPECT_NE(open.portal.pane_order, 255);
  EXPECT_EQ(haldora::app::pane_title(open.viewer, kPortal), "Web Portal - 10.0.0.7");
}

TEST(PaneDispatcher, Titles) {
  AreaHarness area;
  EXPECT_EQ(haldora::app::pane_title(area.viewer, kStorageDevice), "KOLVEN Connect");
  // The title of this pane depends on whether a logger is connected, even one with no fields
  // filled in.
  area.device.connected = haldora::device::ConnectedLogger{};
  EXPECT_EQ(haldora::app::pane_title(area.viewer, kStorageDevice), "Internal Storage");
  EXPECT_EQ(haldora::app::pane_title(area.viewer, events(1)), "Event messages CAN 1");
  EXPECT_EQ(haldora::app::pane_title(area.viewer, events(3)), "Event messages CAN 3");
  // An index past 3 is shown as 3, as it is in the pane's id.
  EXPECT_EQ(haldora::app::pane_title(area.viewer, events(9)), "Event messages CAN 3");
  EXPECT_EQ(haldora::app::pane_title(area.viewer, kPortal), "Web Portal");
  EXPECT_EQ(haldora::app::pane_title(area.viewer, kDataLogs), "Convert Logs");
}

TEST(PaneDispatcher, ClosingAPaneStopsWhatItRan) {
  AreaHarness area;
  area.live.streaming = true;
  area.lte.running = true;
  area.imu.running = true;
  auto [portal_commands, portal_thread] = fenwyr_core::channel::make_unbounded<haldora::app::PortalCommand>();
  area.portal.commands = portal_commands;
  // The pairs are a pane code and an index. Closing Triggers removes {3, 0} and closing events(2)
  // removes {10, 2}; {10, 1} is another event pane and {9, 0} belongs to Periodic, which stays
  // open.
  area.project.open_editors = {{3, 0}, {10, 1}, {10, 2}, {9, 0}};
  for (const PaneKind& pane : {kLive, kLte, kImu, kPortal, kTriggers, events(2), kTools})
    haldora::app::close_pane(area.viewer, pane);
  // Live and LTE are only asked to stop, and their own code finishes the work, whereas IMU Mapping
  // has ended by the time the call returns.
  EXPECT_TRUE(area.live.stop_requested);
  EXPECT_EQ(area.live.status, "Stopping…");
  EXPECT_TRUE(area.lte.stop_requested);
  EXPECT_FALSE(area.imu.running);
  EXPECT_EQ(area.imu.report, "Closed; the logger is free again.");
  EXPECT_FALSE(area.portal.open());
  // The Close command has to be sent before the sender is dropped, or the portal's side would not
  // receive it.
  EXPECT_EQ(portal_thread.try_recv(), haldora::app::PortalCommand::Close);
  EXPECT_EQ(area.project.open_editors, (std::vector<std::pair<std::uint8_t, std::uint8_t>>{{10, 1}, {9, 0}}));

  // Nothing running: nothing to stop.
  AreaHarness idle;
  haldora::app::close_pane(idle.viewer, kLive);
  EXPECT_FALSE(idle.live.stop_requested);
  EXPECT_TRUE(idle.live.status.empty());
}

}  // namespace dock_panes_test

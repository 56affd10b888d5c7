// The Tools pane beside the configuration scheme and the status bar under
// the dock, in the program's own frame.

#include "project/scheme_items.hpp"
#include "screens_fixture.hpp"

namespace {

using namespace screens;
using namespace testkit::gui;
using haldora::i18n::UiLanguage;

// Every Channels kind is in the project: those tiles are greyed, the CAN
// tiles stay framed on their light fill.
TEST_F(Screens, ToolsPaneWithPresentChannelsDisabled) {
  for (const auto language : {UiLanguage::English, UiLanguage::Chinese}) {
    app_->settings.language = language;
    auto& window = app_->project_window;
    window.project = haldora_model::project::new_project();
    haldora_model::project::add_standard_interfaces(window.project);
    auto* channels = haldora::project::find_interface(std::span(window.project.interfaces), 5, 0);
    ASSERT_NE(channels, nullptr);
    for (std::uint8_t kind : {10, 20, 21, 22, 23, 33, 34}) haldora::project::add_scheme_item(*channels, kind);
    window.configuration_loaded = true;
    using haldora::dock::PaneTag;
    const haldora::dock::PaneKind tools{PaneTag::Tools, 0};
    frame({});
    const Image shot = settle(5);
    keep(shot, language == UiLanguage::English ? "scheme_tools_pane.png" : "scheme_tools_pane_zh.png");
    ASSERT_TRUE(app_->dock.pane_rects.contains(tools));
    const ImRect pane = app_->dock.pane_rects.at(tools);
    const Rect body{static_cast<int>(pane.Min.x) + 2, static_cast<int>(pane.Min.y) + 2,
                    static_cast<int>(pane.GetWidth()) - 4, static_cast<int>(pane.GetHeight()) - 4};
    EXPECT_GT(share_near(shot, body, {65, 188, 184}, 8), 0.004) << "the enabled tiles' frames";
    EXPECT_GT(share_near(shot, body, {242, 242, 242}, 2), 0.05) << "the tiles' fill";
    EXPECT_GT(share_near(shot, body, {180, 182, 181}, 10), 0.0005) << "the disabled captions";
  }
}

// A send job with its progress, and the project's status message.
TEST_F(Screens, StatusBarWithAJobsProgress) {
  for (const auto language : {UiLanguage::English, UiLanguage::Chinese}) {
    app_->settings.language = language;
    auto& window = app_->project_window;
    using JobMessage = decltype(std::declval<haldora::project::JobReceiver&>().try_recv())::value_type;
    auto [sender, receiver] = fenwyr_core::channel::make_unbounded<JobMessage>();
    auto cell = std::make_shared<haldora::device::SendProgress>();
    cell->sent = 3;
    cell->total = 4;
    window.jobs.push_back(haldora::project::ProjectJob{haldora::project::SnapshotMode::Unconditional,
                                                       window.generation, std::move(receiver), std::nullopt,
                                                       "Sending configuration", std::nullopt, cell, false});
    window.project_status = "Configuration saved.";
    frame({});
    const Image shot = settle(3);
    keep(shot, language == UiLanguage::English ? "scheme_status_bar.png" : "scheme_status_bar_zh.png");
    const ImRect& dock = app_->dock.available_rect;
    const Rect bar{0, static_cast<int>(dock.Max.y), shot.width, shot.height - static_cast<int>(dock.Max.y)};
    ASSERT_GT(bar.height, 0);
    // Three quarters of a 118-wide bar, 14 high.
    EXPECT_GT(share_near(shot, bar, {6, 176, 37}, 6) * bar.width * bar.height, 80.0 * 12.0);
    window.jobs.clear();
    window.project_status.reset();
  }
}

}  // namespace

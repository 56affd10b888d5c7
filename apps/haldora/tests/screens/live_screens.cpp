// The live pane's floating windows over the frame: the databases window for
// four CAN and two LIN buses while a run decodes (a green match text on
// CAN 0, a crimson conflict on CAN 1), and the IMU 3D window with its
// housing model, in both languages.

#include <string>
#include <vector>

#include "dbc/model.hpp"
#include "fenwyr_core/channel.hpp"
#include "haldora/common/choice_dialog.hpp"
#include "live/dbc_window.hpp"
#include "live/view.hpp"
#include "screens_fixture.hpp"
#include "testkit/configuration_codec.hpp"

namespace {

using namespace screens;
using namespace testkit::gui;

dbc::model::DbcMessage extended(std::uint32_t id) {
  dbc::model::DbcMessage m;
  m.Name = "M" + std::to_string(id);
  m.CANID = id;
  m.MsgType = dbc::model::DbcMsgType::Extended;
  m.DLC = 8;
  return m;
}

void add_dbc(haldora_model::project::Project& project, const std::string& name, std::uint32_t id) {
  haldora_model::project::LibraryDbc database;
  database.record.FileNameSerialized = name;
  database.record.FileName = "/db/" + name;
  database.record.Messages = {extended(id)};
  project.dbc_databases.push_back(std::move(database));
}

Rect rect_at(ImVec2 origin, float x, float y, float w, float h) {
  return {static_cast<int>(origin.x + x), static_cast<int>(origin.y + y), static_cast<int>(w), static_cast<int>(h)};
}

TEST_F(Screens, LiveDatabasesWindow) {
  auto& live = app_->live;
  auto& project = app_->project_window.project;
  add_dbc(project, "engine.dbc", 0x100);
  add_dbc(project, "body.dbc", 0x200);
  add_dbc(project, "body_v2.dbc", 0x200);
  project.signal_refs.push_back({0, 0, 0x100, "engine.dbc", "S"});
  project.signal_refs.push_back({0, 1, 0x200, "body.dbc", "S"});
  project.signal_refs.push_back({0, 1, 0x200, "body_v2.dbc", "S"});
  // A run that decodes 3 of the 12 signals of CAN 0; its worker never sends.
  auto [sender, receiver] = fenwyr_core::channel::make_bounded<haldora::live::LiveMessage>(4);
  live.run.emplace(std::move(receiver));
  live.physical_buses = std::vector<haldora::live::PhysicalBus>{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}};
  for (int i = 0; i < 2; ++i) {
    fenwyr_files::export_::MessageEntry entry;
    entry.bus = 0;
    entry.selected.resize(6);
    live.selection.messages.push_back(std::move(entry));
  }
  for (const auto& [message, signal] : {std::pair{0, 0}, std::pair{0, 3}, std::pair{1, 1}}) {
    haldora::live::DecodedValue value;
    value.key = haldora::live::ChannelKey{haldora::live::kChannelCan, 0, static_cast<std::uint64_t>(message),
                                          static_cast<std::uint64_t>(signal)};
    live.value_rows[value.key] = value;
  }
  // The project can be changed: the buttons are enabled, no reason shows.
  app_->project_window.codec = std::make_shared<testkit::ScriptedCodec>();
  app_->project_window.configuration_loaded = true;
  app_->project_window.project_modified = true;
  live.dbc_window_open = true;
  for (const auto& [language, name] : {std::pair{haldora::i18n::UiLanguage::English, "70_live_databases.png"},
                                       std::pair{haldora::i18n::UiLanguage::Chinese, "70_live_databases_zh.png"}}) {
    app_->settings.language = language;
    const Image shot = settle(4);
    keep(shot, name);
    ASSERT_TRUE(live.dbc_window_rect) << name;
    const auto [min, max] = *live.dbc_window_rect;
    EXPECT_FLOAT_EQ(max.x - min.x, 560.0f) << name;
    EXPECT_FLOAT_EQ(max.y - min.y, 280.0f) << name;
    // The content is the form grey, centred in the window.
    EXPECT_NEAR((min.x + max.x) / 2, shot.width / 2.0f, 3) << name;
    EXPECT_TRUE(patch_is(shot, ImVec2(min.x + 540, min.y + 40), 0xF0F0F0)) << name;
    // CAN 0's match text in green in its status box, CAN 1's databases in
    // crimson in theirs, CAN 2's dash grey and no crimson there.
    const float row0 = 46.0f, row1 = 76.0f, row2 = 106.0f;
    EXPECT_GT(share_near(shot, rect_at(min, 264, row0 + 4, 112, 14), rgb(0x008000), 40), 0.005) << name;
    EXPECT_LT(share_near(shot, rect_at(min, 264, row1 + 4, 112, 14), rgb(0x008000), 40), 0.001) << name;
    EXPECT_GT(share_near(shot, rect_at(min, 64, row1 + 4, 196, 14), rgb(0xDC143C), 40), 0.005) << name;
    EXPECT_LT(share_near(shot, rect_at(min, 64, row0 + 4, 196, 14), rgb(0xDC143C), 40), 0.001) << name;
    EXPECT_LT(share_near(shot, rect_at(min, 64, row2 + 4, 196, 14), rgb(0xDC143C), 40), 0.001) << name;
    // Six rows of bus labels in black.
    for (int i = 0; i < 6; ++i)
      EXPECT_GT(share_dark(shot, rect_at(min, 12, 46.0f + 30.0f * i + 4, 40, 12)), 0.02) << name << " row " << i;
  }
  live.dbc_window_open = false;
  live.run.reset();
  settle(2);
}

TEST_F(Screens, LiveImuWindow) {
  auto& live = app_->live;
  live.imu_window_open = true;
  for (const auto& [language, name] : {std::pair{haldora::i18n::UiLanguage::English, "71_live_imu.png"},
                                       std::pair{haldora::i18n::UiLanguage::Chinese, "71_live_imu_zh.png"}}) {
    app_->settings.language = language;
    const Image shot = settle(4);
    keep(shot, name);
    // Centred: 340 × 300 of content under a 29-point teal bar, a 1-point frame.
    const ImVec2 at = haldora::common::centred_position({0, 0}, {static_cast<float>(shot.width), static_cast<float>(shot.height)},
                                                        {342, 331});
    EXPECT_TRUE(patch_is(shot, ImVec2(at.x + 40, at.y + 15), 0x1DA099, 4)) << name << ": the title bar";
    // The picture's light ground and, in its middle, the housing.
    const Rect middle{static_cast<int>(at.x + 1 + 120), static_cast<int>(at.y + 30 + 130), 100, 60};
    EXPECT_LT(share_near(shot, middle, rgb(0xF6F7F9), 6), 0.7) << name << ": the model";
    EXPECT_TRUE(patch_is(shot, ImVec2(at.x + 20, at.y + 30 + 60), 0xF6F7F9, 6)) << name << ": the ground";
    // The grip's dots in the lower right corner.
    const Rect grip{static_cast<int>(at.x + 342 - 16), static_cast<int>(at.y + 331 - 16), 10, 10};
    EXPECT_GT(share_near(shot, grip, rgb(0xBFBFBF), 8), 0.1) << name;
  }
  live.imu_window_open = false;
  settle(2);
}

}  // namespace

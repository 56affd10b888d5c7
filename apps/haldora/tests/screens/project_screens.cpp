// The project window's save and link questions in the program's frame, in
// both languages: the Save changes? question, Save As with and without the
// configuration codec, the unsaved-project question with a name typed, and
// the link question with its grey note.

#include <memory>

#include "project/dialogs.hpp"
#include "project/files.hpp"
#include "project/scheme_items.hpp"
#include "project/password_storage.hpp"
#include "project/request.hpp"
#include "project/run_on_cloud_review.hpp"
#include "project/send.hpp"
#include "screens_fixture.hpp"
#include "testkit/configuration_codec.hpp"

namespace {

using namespace screens;
using namespace testkit::gui;
using haldora::i18n::UiLanguage;
namespace dialog = haldora::project::dialog;

struct Scene {
  haldora::project::ProjectDialog pending;
  std::size_t variant;
  ImVec2 content_size;
  const char* name;
};

class ProjectScreens : public Screens {
 protected:
  // The dialog drawn by the frame until it settles; its content area's
  // top-left corner on the screen.
  Image show(const haldora::project::ProjectDialog& pending, std::size_t variant, UiLanguage language,
             ImVec2& content) {
    app_->settings.language = language;
    const haldora::i18n::LanguageGuard guard(language);
    app_->project_window.project_dialog = pending;
    Image shot = settle(6);
    const auto at = haldora::common::stored_dialog_position(*app_->context, haldora::project::project_dialog_id(variant));
    EXPECT_TRUE(at.has_value());
    content = at ? ImVec2{at->x + 1.0f, at->y + 31.0f} : ImVec2{};
    return shot;
  }
  // Dropped before the next scene: its window goes with it.
  void close() {
    app_->project_window.project_dialog.reset();
    settle(2);
  }
  static ImVec2 at(ImVec2 content, float x, float y) { return {content.x + x, content.y + y}; }
  static Rect rect(ImVec2 content, float x, float y, float w, float h) {
    return {static_cast<int>(content.x + x), static_cast<int>(content.y + y), static_cast<int>(w), static_cast<int>(h)};
  }
};

// Each body fills its content size in white and draws its texts.
TEST_F(ProjectScreens, SaveQuestionsAtTheirContentSizes) {
  app_->project_window.codec = std::make_shared<testkit::ScriptedCodec>();
  const std::vector<Scene> scenes = {
      {dialog::SaveChanges{haldora::project::request::NewProject{}}, 0, {340, 122}, "project_save_changes"},
      {dialog::SaveAs{haldora::project::request::NewProject{}, 1}, 1, {284, 138}, "project_save_as"},
      {dialog::UnsavedProject{"Truck 7", haldora::app::LinkHandle{}, 0}, 2, {326, 196}, "project_unsaved"},
  };
  for (const Scene& scene : scenes) {
    for (const auto language : {UiLanguage::English, UiLanguage::Chinese}) {
      SCOPED_TRACE(scene.name);
      ImVec2 content;
      const Image shot = show(scene.pending, scene.variant, language, content);
      keep(shot, std::string(scene.name) + (language == UiLanguage::English ? ".png" : "_zh.png"));
      // The content area is white right up to its corners.
      const float w = scene.content_size.x, h = scene.content_size.y;
      for (const ImVec2 corner : {ImVec2{8, 8}, ImVec2{w - 8, 8}, ImVec2{8, h - 8}}) {
        EXPECT_TRUE(patch_is(shot, at(content, corner.x, corner.y), 0xFFFFFF)) << corner.x << ", " << corner.y;
      }
      // The window's grey border runs just past the content's right edge.
      EXPECT_FALSE(patch_is(shot, at(content, w + 1, h / 2), 0xFFFFFF, 20));
      EXPECT_GT(share_dark(shot, rect(content, 0, 0, scene.content_size.x, scene.content_size.y)), 0.003)
          << "the texts are drawn";
      close();
    }
  }
}

// Without the codec "XML File" is grey: its caption has no dark pixel, the
// "Project File" caption under it has.
TEST_F(ProjectScreens, SaveAsGreysXmlWithoutTheCodec) {
  for (const auto language : {UiLanguage::English, UiLanguage::Chinese}) {
    for (const bool codec : {true, false}) {
      if (codec) app_->project_window.codec = std::make_shared<testkit::ScriptedCodec>();
      else app_->project_window.codec.reset();
      ImVec2 content;
      const Image shot = show(dialog::SaveAs{std::nullopt, std::uint8_t(codec ? 1 : 0)}, 1, language, content);
      const std::string name = std::string("project_save_as_") + (codec ? "codec" : "no_codec") +
                               (language == UiLanguage::English ? ".png" : "_zh.png");
      keep(shot, name);
      const Rect xml = rect(content, 31, 27, 66, 17), project = rect(content, 31, 59, 77, 17);
      EXPECT_GT(share_dark(shot, project), 0.02) << name;
      if (codec) EXPECT_GT(share_dark(shot, xml), 0.02) << name;
      else EXPECT_EQ(share_dark(shot, xml), 0.0) << name;
      close();
    }
  }
}

// The link question for an imported database that shares messages with the
// DBC on CAN 1: the grey (#696969) note stays inside its 205 × 60 area.
TEST_F(ProjectScreens, LinkQuestionWithItsGreyNote) {
  for (const auto language : {UiLanguage::English, UiLanguage::Chinese}) {
    ImVec2 content;
    const Image shot = show(dialog::LinkDatabase{"Powertrain.dbc", "Powertrain.dbc", 0,
                                                 {{0, false}, {1, true}, {2, false}, {3, false}},
                                                 "Engine.dbc, Gearbox_old.dbc", true},
                            5, language, content);
    const std::string name = language == UiLanguage::English ? "project_link_database.png" : "project_link_database_zh.png";
    keep(shot, name);
    // The note is ink without black: its darkest strokes are the grey.
    const Rect note = rect(content, 128, 92, 205, 60);
    EXPECT_LT(share_light(shot, note), 0.97) << name << ": the note is drawn";
    EXPECT_EQ(share_dark(shot, note), 0.0) << name << ": and it is not black";
    EXPECT_GT(share_near(shot, note, rgb(0x696969), 24), 0.0) << name;
    // Nothing of it below or right of its area.
    EXPECT_EQ(share_light(shot, rect(content, 128, 152, 205, 18)), 1.0) << name;
    EXPECT_EQ(share_light(shot, rect(content, 334, 92, 10, 60)), 1.0) << name;
    EXPECT_TRUE(patch_is(shot, at(content, 330, 160), 0xFFFFFF));
    // The four bus boxes stand one under the other, their captions dark.
    for (int i = 0; i < 4; ++i) {
      EXPECT_GT(share_dark(shot, rect(content, 24, 71 + 23.0f * i, 57, 17)), 0.02) << name << " row " << i;
    }
    close();
  }
}

// An LDF offers the two LIN buses only, without the replace box when nothing
// shares its frames.
TEST_F(ProjectScreens, LinkQuestionForAnLdf) {
  for (const auto language : {UiLanguage::English, UiLanguage::Chinese}) {
    ImVec2 content;
    const Image shot =
        show(dialog::LinkDatabase{"Seats.ldf", "Seats.ldf", 2, {{0, true}, {1, false}}, "", false}, 5, language, content);
    keep(shot, language == UiLanguage::English ? "project_link_ldf.png" : "project_link_ldf_zh.png");
    EXPECT_GT(share_dark(shot, rect(content, 24, 94, 57, 17)), 0.02);
    EXPECT_EQ(share_dark(shot, rect(content, 24, 117, 57, 17)), 0.0) << "no third bus";
    EXPECT_EQ(share_dark(shot, rect(content, 110, 71, 220, 80)), 0.0) << "no replace box";
    close();
  }
}

// The questions of a send: which IMU mapping to keep (a choice dialog with
// three buttons), the unencrypted send over the network (a warning with Yes
// and No), the cloud question and the message after the cloud was updated.
TEST_F(ProjectScreens, SendQuestions) {
  namespace zvc = haldora_services::imu::zvc;
  for (const auto language : {UiLanguage::English, UiLanguage::Chinese}) {
    const std::string suffix = language == UiLanguage::English ? ".png" : "_zh.png";
    haldora::project::ProjectDialog imu;
    {
      const haldora::i18n::LanguageGuard guard(language);
      auto plan = std::make_shared<haldora::project::SendPlan>();
      zvc::ImuConfiguration logger;
      logger.forward_axis = zvc::HousingFace::Front;
      logger.up_axis = zvc::HousingFace::Top;
      logger.use_manual_offset = true;
      plan->logger_imu = logger;
      haldora::project::ask_imu_mapping(*app_, plan);
      ASSERT_TRUE(app_->project_window.project_dialog.has_value());
      imu = *app_->project_window.project_dialog;
      app_->project_window.project_dialog.reset();
    }
    // The cloud question when the logger's bucket folder holds another
    // configuration, and the message after both were updated.
    haldora::project::ProjectDialog cloud, outcome;
    {
      const haldora::i18n::LanguageGuard guard(language);
      auto plan = std::make_shared<haldora::project::SendPlan>();
      plan->name = "Fleet B";
      haldora::cloud_sync::sync_status::Differs differs;
      differs.name = "Fleet A";
      plan->cloud = differs;
      auto question = haldora::project::cloud_question(*plan);
      ASSERT_TRUE(question.has_value());
      cloud = dialog::CloudConflict{plan, *question};
      outcome = dialog::CloudOutcome{plan, haldora::project::cloud_outcome(std::string("config_backup.zvc"), *plan)};
    }
    const struct {
      haldora::project::ProjectDialog pending;
      std::size_t variant;
      const char* name;
    } scenes[] = {
        {imu, 13, "project_imu_mapping_question"},
        {dialog::NetworkSendWarning{std::make_shared<haldora::project::SendPlan>(), false}, 14,
         "project_network_send_warning"},
        {cloud, 11, "project_cloud_question"},
        {outcome, 12, "project_cloud_outcome"},
    };
    for (const auto& scene : scenes) {
      SCOPED_TRACE(scene.name);
      ImVec2 content;
      const Image shot = show(scene.pending, scene.variant, language, content);
      keep(shot, scene.name + suffix);
      EXPECT_GT(share_dark(shot, rect(content, 50, 10, 300, 40)), 0.01) << "the question's first lines";
      EXPECT_TRUE(app_->project_window.project_dialog.has_value()) << "it waits for its answer";
      close();
    }
  }
}

// The question before an XML save of a project whose J1939 list on CAN 2
// and analog block hold nothing yet: both named on lines of their own, the
// Yes and No buttons under them.
TEST_F(ProjectScreens, XmlSaveQuestionNamesTheEmptyItems) {
  namespace hb = haldora_model::buses;
  using K = haldora::project::SchemeItemKind;
  haldora_model::project::Project project = haldora_model::project::new_project();
  haldora_model::project::add_standard_interfaces(project);
  for (auto& interface : project.interfaces) {
    if (interface.kind == hb::InterfaceKind::Can && interface.index == 2)
      haldora::project::add_scheme_item(interface, haldora::project::kind_byte(K::J1939));
    if (interface.kind == hb::InterfaceKind::Channels)
      haldora::project::add_scheme_item(interface, haldora::project::kind_byte(K::Analog));
  }
  for (const auto language : {UiLanguage::English, UiLanguage::Chinese}) {
    std::optional<std::string> question;
    {
      const haldora::i18n::LanguageGuard guard(language);
      question = haldora::project::files::xml_drops_items_question(project);
    }
    ASSERT_TRUE(question.has_value());
    EXPECT_NE(question->find("CAN2: J1939"), std::string::npos) << *question;
    ImVec2 content;
    const Image shot = show(dialog::XmlDropsItems{std::nullopt, *question, std::nullopt}, 16, language, content);
    keep(shot, std::string("project_xml_drops_items") + (language == UiLanguage::English ? ".png" : "_zh.png"));
    EXPECT_GT(share_dark(shot, rect(content, 50, 10, 300, 40)), 0.01) << "the question's first lines";
    EXPECT_TRUE(app_->project_window.project_dialog.has_value()) << "it waits for its answer";
    close();
  }
}

// The Run on Cloud review of a project without cloud storage: the crimson
// go-offline warning with the yellow icon in its row, grey labels, a
// section with its changes open, and OK and Cancel at x 512 and 593.
TEST_F(ProjectScreens, RunOnCloudReviewWithTheOfflineWarning) {
  namespace pm = haldora_model::project;
  auto plan = std::make_shared<haldora::project::RunOnCloudPlan>();
  plan->publish.bucket = "fleet-logs";
  plan->publish.files = {{"config.zvc", {1}, ""}};
  plan->target.logger_name = "Van 7";
  plan->target.model = "KOLVEN Zoz";
  plan->target.pick.account_name = "Fleet S3";
  plan->target.pick.account.bucket = "fleet-logs";
  plan->target.pick.folder = "van7";
  plan->target.pick.config_name = "Winter";
  plan->publish.configuration_name = "Summer";
  plan->publish.notes = {"The configuration is built for firmware 3.2."};
  haldora::project::LoggerConfiguration read;
  read.project.general.live_all_can_to_usb = 0;
  read.source = "the configuration it reports running (config.zvc in the bucket)";
  pm::ProjectInterface can;
  can.settings = haldora_model::buses::BusSettings{};
  read.project.interfaces = {can};
  plan->logger_configuration = read;
  pm::Project project;
  std::get<haldora_model::buses::BusSettings>(can.settings).log_all = 1;
  project.interfaces = {can};
  project.storage.max_log_size = 1u << 30;
  app_->project_window.project = project;
  for (const auto language : {UiLanguage::English, UiLanguage::Chinese}) {
    const haldora::i18n::LanguageGuard guard(language);
    const auto summary = haldora::project::build_run_on_cloud_summary(*plan, project);
    ASSERT_TRUE(summary.go_offline_warning.has_value());
    const float height = haldora::project::run_on_cloud_body_height(summary);
    ImVec2 content;
    const Image shot = show(dialog::RunOnCloudReview{plan}, 9, language, content);
    keep(shot, language == UiLanguage::English ? "project_run_on_cloud_review.png" : "project_run_on_cloud_review_zh.png");
    // The warning's row: 6 below the one-line files paragraph at 386, then
    // the one note and 4.
    const float row = 386 + 14 + 6 + 14 + 4;
    EXPECT_GT(share_near(shot, rect(content, 12, row, 32, 32), rgb(0xFCE100), 40), 0.1) << "the yellow icon";
    EXPECT_GT(share_near(shot, rect(content, 52, row, 616, 32), rgb(0xDC143C), 60), 0.003) << "crimson text";
    EXPECT_GT(share_near(shot, rect(content, 22, 54, 640, 40), rgb(0x6D6D6D), 40), 0.003) << "grey labels";
    for (const float x : {512.0f, 593.0f}) {
      EXPECT_FALSE(patch_is(shot, at(content, x + 37, height - 35 + 11), 0xFFFFFF, 2)) << "a button at " << x;
      EXPECT_TRUE(patch_is(shot, at(content, x - 4, height - 35 + 11), 0xFFFFFF, 2)) << "white left of " << x;
    }
    close();
  }
}

// The password storage choice at its 510 × 220 content size.
TEST_F(ProjectScreens, PasswordStorageChoice) {
  for (const auto language : {UiLanguage::English, UiLanguage::Chinese}) {
    ImVec2 content;
    const Image shot = show(dialog::PasswordStorage{}, 7, language, content);
    keep(shot, language == UiLanguage::English ? "project_password_storage.png" : "project_password_storage_zh.png");
    EXPECT_TRUE(patch_is(shot, at(content, 505, 215), 0xFFFFFF)) << "white to its corner";
    EXPECT_FALSE(patch_is(shot, at(content, 511, 110), 0xFFFFFF, 20)) << "the border past the right edge";
    EXPECT_GT(share_dark(shot, rect(content, 0, 0, 510, 80)), 0.01) << "the paragraphs";
    EXPECT_GT(share_dark(shot, rect(content, 0, 100, 510, 120)), 0.002) << "the button captions";
    EXPECT_TRUE(app_->project_window.project_dialog.has_value()) << "it waits for its answer";
    close();
  }
}

// The upload's success box with its notes appended: every sentence in the
// language shown, the file names as they are.
TEST_F(ProjectScreens, UploadSuccessWithItsNotes) {
  using haldora::i18n::Text;
  for (const auto language : {UiLanguage::English, UiLanguage::Chinese}) {
    const Text message = Text::trf(
        "{} {}",
        Text::trf("{}. {}", Text::tr("Configuration Uploaded Successfully"),
                  Text::known("Geofencing starts after the logger is power-cycled (switched fully off and on again).")),
        Text::trf("Not sent over USB (the logger takes them only over a network connection): {}.",
                  Text::trf("{} and {}", Text::trf("the GCS credentials file '{}'", "gcs-fleet.json"),
                            Text::trf("the seed-key file '{}'", "ecu.skey"))));
    ImVec2 content;
    const Image shot = show(dialog::Information{message.english(), message}, 6, language, content);
    keep(shot, language == UiLanguage::English ? "project_upload_success_notes.png"
                                               : "project_upload_success_notes_zh.png");
    EXPECT_GT(share_dark(shot, rect(content, 40, 10, 300, 40)), 0.01) << "the message's first lines";
    EXPECT_TRUE(app_->project_window.project_dialog.has_value()) << "it waits for its answer";
    close();
  }
}

}  // namespace

namespace {

using namespace screens;
using namespace testkit::gui;
using haldora::i18n::UiLanguage;

// The first column at or right of `from` with a dark pixel in the rows
// [top, bottom); -1 when there is none before `to`.
int first_dark_column(const Image& shot, int from, int to, int top, int bottom) {
  for (int x = from; x < to; ++x) {
    for (int y = top; y < bottom; ++y) {
      const auto p = shot.at(x, y);
      if (p[0] < 110 && p[1] < 110 && p[2] < 110) return x;
    }
  }
  return -1;
}

// The File menu's Recent Projects open on ten files: numbered "  1" to
// "10", the paths starting in one column. The files sit on a drive that is
// not there, so the menu's check keeps them all.
TEST_F(Screens, RecentProjectsOnTenFiles) {
  std::vector<std::string> paths;
  const char* names[] = {"Truck 7.zpf",  "Van fleet.zpf", "Bus line 12.xml", "Test bench.zpf", "Tractor.zpf",
                         "Crane B.xml",  "Harvester.zpf", "Forklift 3.zpf",  "Boat.zpf",       "Trailer.xml"};
  for (const char* name : names) paths.push_back(std::string("/media/fleet-drive/projects/") + name);
  for (const auto language : {UiLanguage::English, UiLanguage::Chinese}) {
    SCOPED_TRACE(language == UiLanguage::English ? "en" : "zh");
    app_->settings.language = language;
    const haldora::i18n::LanguageGuard guard(language);
    app_->project_window.recent_files = {paths, std::nullopt};
    settle();
    click(centre(app_->menu_bar_items[0]));
    ImGuiWindow* file = ImGui::FindWindowByName("##Menu_00");
    ASSERT_NE(file, nullptr);
    // Settings… first, then the submenu's own row: hovering it opens it.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float settings_height = std::max(24.0f, ImGui::GetFontSize()) + 2.0f * style.FramePadding.y;
    const float row = file->Pos.y + style.WindowPadding.y + settings_height + style.ItemSpacing.y +
                      ImGui::GetFontSize() / 2.0f;
    frame({ImVec2{file->Pos.x + 40.0f, row}, {false, false, false}, {}});
    const Image shot = frames_until([] {
      ImGuiWindow* sub = ImGui::FindWindowByName("##Menu_01");
      return sub != nullptr && sub->Active;
    });
    Image settled = settle(4);
    keep(settled, language == UiLanguage::English ? "project_recent_projects.png" : "project_recent_projects_zh.png");
    ImGuiWindow* sub = ImGui::FindWindowByName("##Menu_01");
    ASSERT_NE(sub, nullptr);
    ASSERT_TRUE(sub->Active);
    EXPECT_EQ(app_->project_window.recent_files.paths.size(), 10u) << "a missing drive's files stay";

    // The paths begin where "10 " ends, in every row.
    const float entry_height = std::max(24.0f, ImGui::GetFontSize()) + 2.0f * style.FramePadding.y;
    const float caption_x = sub->Pos.x + style.WindowPadding.x + style.FramePadding.x + 24.0f + style.ItemInnerSpacing.x;
    const int from = static_cast<int>(caption_x + ImGui::CalcTextSize("10").x + 1.0f);
    std::vector<int> starts;
    for (int i = 0; i < 10; ++i) {
      const float top = sub->Pos.y + style.WindowPadding.y + static_cast<float>(i) * (entry_height + style.ItemSpacing.y);
      starts.push_back(first_dark_column(settled, from, from + 40, static_cast<int>(top) + 4,
                                         static_cast<int>(top + entry_height) - 4));
    }
    for (int i = 0; i < 10; ++i) {
      EXPECT_GT(starts[i], 0) << "row " << i;
      EXPECT_EQ(starts[i], starts[0]) << "row " << i;
    }
    // The numbers 1 to 9 stand under the second digit of 10.
    EXPECT_NEAR(ImGui::CalcTextSize("\u20071 ").x, ImGui::CalcTextSize("10 ").x, 0.25f);
    // "Clear" under a separator, the menu light behind it.
    EXPECT_GT(share_dark(settled, {static_cast<int>(caption_x), static_cast<int>(sub->Pos.y + sub->Size.y) - 30, 40, 24}),
              0.02);
    (void)shot;
    // Escape closes both menus before the next language.
    frame({std::nullopt, {}, {ImGuiKey_Escape}});
    frame({std::nullopt, {}, {ImGuiKey_Escape}});
    settle();
  }
}

}  // namespace

// The project window's pending dialog: every variant drawn in its window and
// answered by its buttons, the cross or Escape; the follow-ups the answers
// run; the save and link bodies; the Save As picker; the file-name checks
// and the bus preselection of the link question.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "haldora/common/choice_dialog.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/modal_window.hpp"
#include "project/bus_links.hpp"
#include "project/bus_selection.hpp"
#include "project/dialogs.hpp"
#include "project/files.hpp"
#include "project/pickers.hpp"
#include "project/apply.hpp"
#include "project_fixture.hpp"
#include "testkit/gui/fake_dialogs.hpp"
#include "testkit/temp_dir.hpp"

namespace project_test {
namespace project_dialogs_test {

namespace request = haldora::project::request;
namespace dialog = haldora::project::dialog;
namespace files = haldora::project::files;
namespace wf = haldora::editors::winforms;
using haldora::gui::DrawArea;
using haldora::project::ProjectDialog;
using haldora_model::project::LibraryDbc;
using haldora_model::project::LibraryLdf;
using haldora_model::project::Project;

// Positions of the alternatives in the ProjectDialog variant. They are compared with index() and
// passed to project_dialog_id, so they must follow the order in which the variant lists its types:
// inserting a dialog in the middle shifts those after it, and these numbers must move along.
constexpr std::size_t kSaveChanges = 0, kSaveAs = 1, kUnsaved = 2, kDelete = 3, kImport = 4, kLink = 5,
                      kInformation = 6, kPasswords = 7, kError = 8, kReview = 9, kConfirm = 10, kConflict = 11,
                      kOutcome = 12, kImu = 13, kNetworkSend = 14;

LibraryDbc can_database(std::string name, std::vector<std::uint32_t> ids) {
  LibraryDbc out;
  out.record.FileNameSerialized = name;
  for (std::uint32_t id : ids) {
    dbc::model::DbcMessage message;
    message.Name = name + "_" + std::to_string(id);
    message.CANID = id;
    message.Items.resize(1);
    message.Items[0].Name = "s";
    out.record.Messages.push_back(message);
  }
  return out;
}

LibraryLdf lin_database(std::string name, std::int32_t id) {
  LibraryLdf out;
  out.record.FileNameSerialized = name;
  dbc::model::LdfMessage frame;
  frame.Name = "F";
  frame.ID = id;
  frame.Items.resize(1);
  frame.Items[0].Name = "l";
  out.record.Messages.push_back(frame);
  return out;
}

// Takes no kind, so CAN and LIN rows of the same file name would be counted together; the callers
// here use it for DBC files.
std::size_t rows_of(const Project& project, std::string_view name, std::uint8_t bus) {
  return static_cast<std::size_t>(std::ranges::count_if(project.signal_refs, [&](const auto& row) {
    return row.file_name == name && row.bus_index == bus;
  }));
}

haldora::project::ChoiceDialogSpec choice_spec(std::vector<std::pair<std::uint8_t, std::string>> buttons) {
  haldora::project::ChoiceDialogSpec spec;
  spec.title = "Cloud";
  spec.message = "What now?";
  for (auto& [code, label] : buttons) spec.buttons.push_back({code, label});
  return spec;
}

// An App whose pending dialog is drawn every frame, with the follow-ups
// that other steps provide recorded as texts.
struct DialogBench : ProjectBench {
  // Replaces the window's seams with recorders, so an answer can be followed to the step it starts
  // without a save, a send or a publish taking place. A recorder writes a line into calls as it is
  // called, which makes the order and number of calls visible. The seams and draw hold this, so a
  // bench must stay where it was built: a copy would still write into the first one.
  DialogBench() {
    give_codec();
    auto& seams = app.project_window.seams;
    seams.start_save = [this](App&, std::filesystem::path path, std::uint8_t format,
                              std::optional<ProjectRequest> follow_up) {
      calls.push_back("save " + path.string() + " " + std::to_string(format) + " then " +
                      std::to_string(haldora::project::request_kind(follow_up)));
    };
    seams.check_logger = [this](App&, haldora::app::LinkHandle) { calls.push_back("check logger"); };
    // The line is recorded while the job is being built; the body returned does nothing, so there
    // is no logger traffic to wait for.
    seams.logger_load_job = [this](haldora::app::LinkHandle, haldora::project::CodecHandle) {
      calls.push_back("load logger");
      return haldora::project::JobBody([](JobSender&) {});
    };
    seams.start_send_configuration = [this](App&, std::shared_ptr<haldora::project::SendPlan>, bool update_cloud) {
      calls.push_back(update_cloud ? "send with cloud" : "send logger only");
    };
    seams.proceed_to_send = [this](App&, auto) { calls.push_back("proceed"); };
    // A confirmed send shows up with the word "accepted", which is how the network warning proves
    // that the user's yes reached the send.
    seams.send_configuration_job = [this](haldora::project::SendPlan, bool update_cloud, bool confirmed, auto) {
      calls.push_back(std::string(confirmed ? "accepted, " : "") + (update_cloud ? "send with cloud" : "send logger only"));
      return haldora::project::JobBody([](JobSender&) {});
    };
    seams.keep_logger_imu_mapping = [this](App&, auto) { calls.push_back("keep imu"); };
    seams.start_overwrite_cloud = [this](App&, auto) { calls.push_back("overwrite"); };
    seams.start_publish = [this](App&, haldora::project::PublishRequest publish) {
      calls.push_back("publish " + publish.bucket);
    };
    // Answers true, and the number recorded is the kind of file step: 0 to save and 1 to import
    // from the conflict, 2 to save from the outcome.
    seams.cloud_file_dialog = [this](App&, haldora::project::CloudStepInput input, const auto&) {
      calls.push_back("file step " + std::to_string(input.kind));
      return true;
    };
    // The password and review bodies draw nothing here; they return body_answer on each frame, so
    // a test answers them by changing that field instead of clicking.
    seams.password_storage_body = [this](App&, DrawArea&) { return body_answer; };
    seams.run_on_cloud_review_body = [this](App&, haldora::project::RunOnCloudPlan&,
                                            const haldora::project::RunOnCloudSummary&, DrawArea&) {
      return haldora::project::ReviewAnswer{body_answer, review_warns};
    };
  }

  std::function<void(DrawArea&)> draw = [this](DrawArea&) {
    haldora::project::show_project_dialog(app, harness.context());
  };
  void frame() { harness.frame(draw); }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  // Draws one frame after setting the dialog, because window_at reads a position that exists once
  // the dialog has been drawn. A body_answer set beforehand would already take effect in that
  // frame.
  void raise(ProjectDialog d) {
    app.project_window.project_dialog = std::move(d);
    frame();
  }
  std::optional<std::size_t> pending() const {
    const auto& d = app.project_window.project_dialog;
    return d ? std::optional(d->index()) : std::nullopt;
  }

  ImVec2 window_at(std::size_t variant) {
    const auto at = haldora::common::stored_dialog_position(harness.context(),
                                                            haldora::project::project_dialog_id(variant));
    EXPECT_TRUE(at.has_value()) << "dialog " << variant << " is not open";
    return at.value_or(ImVec2{0, 0});
  }
  // A point of the content area, from its top-left corner.
  ImVec2 content(std::size_t variant, float x, float y) {
    // The content starts below a frame of 1 and a title bar of 30, hence 1 to the right and 31
    // down.
    const ImVec2 at = window_at(variant);
    return {at.x + 1.0f + x, at.y + 31.0f + y};
  }
  void click(ImVec2 at) { harness.click(at, draw); }
  void click_content(std::size_t variant, float x, float y) { click(content(variant, x, y)); }
  void key(ImGuiKey k) {
    harness.headless().press_key(k);
    frame();
    harness.headless().release_key(k);
    frame();
  }
  // content_width is the width of the drawn form without its two border pixels, so it has to match
  // the dialog that is open (340 for the save question).
  void cross(std::size_t variant, float content_width) {
    const ImVec2 at = window_at(variant);
    // Middle of the title bar less 1.5, rounded to a whole pixel: with the window at y = 100 that
    // is (101 + 131) / 2 - 1.5 = 114.5, which rounds to 115, and the click lands at 119.
    const float glyph_top = std::round((at.y + 1.0f + at.y + 31.0f) / 2.0f - 1.5f);
    click({at.x + content_width + 2.0f - 19.5f, glyph_top + 4.0f});
  }
  // Button i of the open message box, found from its grey button strip
  // (the buttons stand right-aligned in it, 12 from its right edge), once
  // the box's fonts are in and its size has settled.
  void message_button(wf::MessageButtons buttons, std::size_t i) {
    frames(3);
    const ImDrawData& data = harness.frame(draw);
    // The box is found by the colour of its button strip rather than by a stored position. The
    // count is asserted because the extent of no vertices says nothing; on failure the function
    // returns without a click and the calling test goes on.
    const auto strip = testkit::gui::vertices_of(data, IM_COL32(0xF0, 0xF0, 0xF0, 0xFF));
    ASSERT_GT(strip.count, 0);
    // Buttons are 88 wide with gaps of 10, so n of them take n * 98 - 10. For Yes and No that is
    // 186: Yes starts 198 left of the strip's edge and No 100 left of it, and the click goes 44
    // further in, to the middle.
    const float width = static_cast<float>(wf::message_box_buttons(buttons).size()) * 98.0f - 10.0f;
    const float left = strip.max.x - 12.0f - width + 98.0f * static_cast<float>(i);
    click({left + 44.0f, strip.max.y - 37.0f + 13.0f});
  }
  // Button i of an open choice dialog of `variant`.
  void choice_button(std::size_t variant, const haldora::project::ChoiceDialogSpec& spec, std::size_t i) {
    frames(3);
    haldora::common::ChoiceLayout l;
    // The layout is measured inside a frame and copied out through l, so the widths belong to the
    // fonts in use while the dialog is drawn.
    harness.frame([&](DrawArea& area) {
      draw(area);
      l = haldora::common::measure_choice(
          harness.context(), spec,
          wf::imgui_font(harness.context(), wf::form_font(harness.context(), wf::FormFontFamily::SegoeUi, 9.0f)));
    });
    const ImVec2 at = window_at(variant);
    // Unlike in the message box the widths differ by button, so the row is placed by its total
    // width, 12 from the right edge, and then walked button by button with gaps of 10.
    float x = at.x + 1.0f + l.content_width - 12.0f - l.total_button_width;
    for (std::size_t j = 0; j < i; ++j) x += l.button_widths[j] + 10.0f;
    click({x + l.button_widths[i] / 2.0f, at.y + 31.0f + l.content_height - 37.0f + 13.0f});
  }

  std::vector<std::string> calls;
  std::uint8_t body_answer = haldora::common::kNoAnswer;
  bool review_warns = false;
};

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : "; ") + part;
  return out;
}

// ---- every variant and answer ----------------------------------------------

struct AnswerCase {
  // One dialog, one way to answer it and what must follow. setup and answer are functions of the
  // bench, so they run against the fresh bench of their own case, not while the table is built.
  const char* what;
  std::function<void(DialogBench&)> setup;  // raises the dialog (and draws it once)
  std::function<void(DialogBench&)> answer;
  std::string calls;
  std::string status;  // "<none>" when untouched
  std::optional<std::size_t> next;  // the dialog pending afterwards
};

// Connects the bench first, since the plan takes its link from the connected device; a plan made
// before would hold no such link.
std::shared_ptr<haldora::project::SendPlan> plan_for(DialogBench& b) {
  auto plan = std::make_shared<haldora::project::SendPlan>();
  plan->name = "Truck";
  b.connect();
  plan->link = b.app.device.link;
  return plan;
}

std::shared_ptr<haldora::project::RunOnCloudPlan> cloud_plan() {
  auto plan = std::make_shared<haldora::project::RunOnCloudPlan>();
  plan->publish.bucket = "fleet";
  plan->target.logger_name = "Van 7";
  plan->target.model = "KOLVEN Pro";
  return plan;
}

// Tests pick a button by its place, while the program gets its code. Cancel stands at place 4 and
// answers 5, because this set leaves out code 4.
const auto kConflictSpec = choice_spec({{0, "Update logger and cloud"}, {1, "Logger only"},
                                        {2, "Save file for bucket owner..."}, {3, "Import key..."}, {5, "Cancel"}});
const auto kOutcomeSpec = choice_spec({{2, "Save file for bucket owner..."}, {4, "Retry"}, {5, "Close"}});
const auto kImuSpec = choice_spec({{0, "Keep the logger's"}, {1, "Use the new one"}, {5, "Cancel"}});

// Walks a table of dialogs and answers in three steps: raise the dialog, answer it, then compare
// the recorded calls, the status line and the dialog left pending. For many dialogs a row without
// an answer stands beside the answered ones, which shows that the effect comes from the answer and
// not from drawing.
TEST(ProjectDialogs, EveryVariantRunsTheFollowUpOfItsAnswer) {
  const auto save_changes = [](DialogBench& b) { b.raise(dialog::SaveChanges{request::NewProject{}}); };
  const auto save_as = [](DialogBench& b) { b.raise(dialog::SaveAs{request::NewProject{}, 1}); };
  // Choice 1 stands for saving the project first, 0 for going on with the typed name.
  const auto unsaved = [](std::uint8_t choice, std::string name) {
    return [choice, name](DialogBench& b) {
      b.raise(dialog::UnsavedProject{name, haldora::app::LinkHandle(identity_link()), choice});
    };
  };
  const auto import = [](DialogBench& b) { b.raise(dialog::ImportFromLogger{identity_link()}); };
  const auto link = [](DialogBench& b) {
    b.app.project_window.project.dbc_databases = {can_database("Body.dbc", {0x100})};
    b.raise(dialog::LinkDatabase{"Body.dbc", "Body.dbc", 0, {{0, false}, {1, true}}, "Old.dbc", false});
  };
  const auto info = [](DialogBench& b) { b.raise(dialog::Information{"Saved."}); };
  const auto error = [](DialogBench& b) { b.raise(dialog::ErrorMessage{haldora::i18n::Text::verbatim("Broken.")}); };
  // The dialog is raised while the body gives no answer, and the answer is set afterwards. With
  // the order reversed the first frame would answer it before the test's own step ran.
  const auto passwords = [](std::uint8_t answer) {
    return [answer](DialogBench& b) {
      b.body_answer = haldora::common::kNoAnswer;
      b.raise(dialog::PasswordStorage{});
      b.body_answer = answer;
    };
  };
  const auto review = [](std::uint8_t answer, bool warns) {
    return [answer, warns](DialogBench& b) {
      // 2 keeps the review open, so the dialog is still there when the answer under test is put in
      // place.
      b.body_answer = 2;
      b.review_warns = warns;
      b.raise(dialog::RunOnCloudReview{cloud_plan()});
      b.body_answer = answer;
    };
  };
  const auto confirm = [](DialogBench& b) { b.raise(dialog::RunOnCloudConfirm{cloud_plan()}); };
  const auto conflict = [](DialogBench& b) { b.raise(dialog::CloudConflict{plan_for(b), kConflictSpec}); };
  const auto outcome = [](DialogBench& b) { b.raise(dialog::CloudOutcome{plan_for(b), kOutcomeSpec}); };
  const auto imu = [](DialogBench& b) { b.raise(dialog::ImuMappingConflict{plan_for(b), kImuSpec}); };
  const auto network_send = [](DialogBench& b) { b.raise(dialog::NetworkSendWarning{plan_for(b), true}); };

  // x and y are the top-left corner of a button; 10 further in each way is inside it. Save, Don't
  // Save and Cancel start at 91, 172 and 253.
  const auto at = [](std::size_t variant, float x, float y) {
    return [=](DialogBench& b) { b.click_content(variant, x + 10.0f, y + 10.0f); };
  };
  const auto escape = [](DialogBench& b) { b.key(ImGuiKey_Escape); };
  const auto enter = [](DialogBench& b) { b.key(ImGuiKey_Enter); };
  const auto cross = [](std::size_t variant, float width) { return [=](DialogBench& b) { b.cross(variant, width); }; };
  const auto idle = [](DialogBench& b) { b.frames(3); };
  const auto yes_no = [](std::size_t i) {
    return [=](DialogBench& b) {
      b.message_button(wf::MessageButtons::YesNo, i);
    };
  };
  // The [=] capture copies spec although it comes in by reference, so the step holds its own
  // button list.
  const auto choose = [](std::size_t variant, const haldora::project::ChoiceDialogSpec& spec, std::size_t i) {
    return [=](DialogBench& b) { b.choice_button(variant, spec, i); };
  };
  const std::string none = "<none>";

  // Blank names need care: spaces around "Truck 2" still let it send, while three spaces alone
  // keep OK off and the dialog open. A Yes/No box stays on Escape, whereas the information box
  // closes on it.
  const std::vector<AnswerCase> cases = {
      {"save changes: Save without a file asks Save As", save_changes, at(kSaveChanges, 91, 95), "", none, kSaveAs},
      {"save changes: Save with a file saves it",
       [&](DialogBench& b) {
         b.app.project_window.current_file = "/p/car.zpf";
         save_changes(b);
       },
       at(kSaveChanges, 91, 95), "save /p/car.zpf 0 then 0", none, std::nullopt},
      {"save changes: Don't Save runs the request", save_changes, at(kSaveChanges, 172, 95), "", "New project",
       std::nullopt},
      {"save changes: Cancel", save_changes, at(kSaveChanges, 253, 95), "", none, std::nullopt},
      {"save changes: Escape", save_changes, escape, "", none, std::nullopt},
      {"save changes: cross", save_changes, cross(kSaveChanges, 340), "", none, std::nullopt},
      {"save changes: no answer", save_changes, idle, "", none, kSaveChanges},
      {"save as: Cancel", save_as, at(kSaveAs, 206, 115), "", "Save cancelled", std::nullopt},
      {"save as: Escape", save_as, escape, "", "Save cancelled", std::nullopt},
      {"save as: cross", save_as, cross(kSaveAs, 284), "", "Save cancelled", std::nullopt},
      {"save as: no answer", save_as, idle, "", none, kSaveAs},
      {"unsaved: OK with Save Project asks Save As", unsaved(1, "Truck"), at(kUnsaved, 162, 160), "", none, kSaveAs},
      {"unsaved: OK with a name sends", unsaved(0, "  Truck 2 "), at(kUnsaved, 162, 160), "check logger", none,
       std::nullopt},
      {"unsaved: OK is disabled for a blank name", unsaved(0, "   "), at(kUnsaved, 162, 160), "", none, kUnsaved},
      {"unsaved: Cancel", unsaved(1, "Truck"), at(kUnsaved, 246, 160), "", none, std::nullopt},
      {"unsaved: Escape", unsaved(1, "Truck"), escape, "", none, std::nullopt},
      {"import: Yes loads from the logger", import, yes_no(0), "load logger", none,
       std::nullopt},
      {"import: No", import, yes_no(1), "", none, std::nullopt},
      {"import: a Yes/No box stays on Escape", import, escape, "", none, kImport},
      {"link: Cancel", link, at(kLink, 268, 172), "", none, std::nullopt},
      {"link: no answer", link, idle, "", none, kLink},
      {"information: OK", info, enter, "", none, std::nullopt},
      {"information: Escape", info, escape, "", none, std::nullopt},
      {"information: no answer", info, idle, "", none, kInformation},
      {"error: OK", error, enter, "", none, std::nullopt},
      {"error: no answer", error, idle, "", none, kError},
      {"passwords: cross keeps the format", passwords(haldora::common::kNoAnswer), cross(kPasswords, 510), "", none,
       std::nullopt},
      {"passwords: keep for now", passwords(3), idle, "", none, std::nullopt},
      {"passwords: no answer", passwords(haldora::common::kNoAnswer), idle, "", none, kPasswords},
      {"review: OK publishes", review(1, false), idle, "publish fleet", none, std::nullopt},
      {"review: OK with the offline warning asks first", review(1, true), idle, "", none, kConfirm},
      {"review: Cancel", review(0, false), idle, "", "Run on Cloud cancelled", std::nullopt},
      {"review: Escape", review(2, false), escape, "", "Run on Cloud cancelled", std::nullopt},
      {"review: no answer", review(2, false), idle, "", none, kReview},
      {"confirm: Yes publishes", confirm, yes_no(0), "publish fleet", none, std::nullopt},
      {"confirm: No", confirm, yes_no(1), "", "Run on Cloud cancelled", std::nullopt},
      {"conflict: update both", conflict, choose(kConflict, kConflictSpec, 0), "send with cloud", none,
       std::nullopt},
      {"conflict: logger only", conflict, choose(kConflict, kConflictSpec, 1), "send logger only", none,
       std::nullopt},
      {"conflict: save for the owner", conflict, choose(kConflict, kConflictSpec, 2), "file step 0", none,
       std::nullopt},
      {"conflict: import a key", conflict, choose(kConflict, kConflictSpec, 3), "file step 1", none, std::nullopt},
      {"conflict: Cancel", conflict, choose(kConflict, kConflictSpec, 4), "", "Sending cancelled", std::nullopt},
      {"conflict: Escape", conflict, escape, "", "Sending cancelled", std::nullopt},
      {"conflict: no answer", conflict, idle, "", none, kConflict},
      {"outcome: save for the owner", outcome, choose(kOutcome, kOutcomeSpec, 0), "file step 2", none, std::nullopt},
      {"outcome: Retry", outcome, choose(kOutcome, kOutcomeSpec, 1), "overwrite", none, std::nullopt},
      {"outcome: Close is silent", outcome, choose(kOutcome, kOutcomeSpec, 2), "", none, std::nullopt},
      {"outcome: no answer", outcome, idle, "", none, kOutcome},
      {"imu: keep the logger's", imu, choose(kImu, kImuSpec, 0), "keep imu", none, std::nullopt},
      {"imu: use the new one", imu, choose(kImu, kImuSpec, 1), "proceed", none, std::nullopt},
      {"imu: Cancel", imu, choose(kImu, kImuSpec, 2), "", "Sending cancelled", std::nullopt},
      {"imu: Escape", imu, escape, "", "Sending cancelled", std::nullopt},
      {"network send: Yes sends, the unencrypted send accepted", network_send, yes_no(0),
       "accepted, send with cloud", none, std::nullopt},
      {"network send: No", network_send, yes_no(1), "", "Sending cancelled", std::nullopt},
      {"network send: no answer", network_send, idle, "", none, kNetworkSend},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.what);
    DialogBench b;
    c.setup(b);
    c.answer(b);
    // Waits for jobs an answer has started, so that calls is not read while one may still run.
    b.join();
    EXPECT_EQ(joined(b.calls), c.calls);
    EXPECT_EQ(b.status(), c.status);
    EXPECT_EQ(b.pending(), c.next);
  }
}

TEST(ProjectDialogs, ChainedQuestionsCarryTheirPayload) {
  {
    // Save without a current file turns into the Save As question, and the request to open
    // /p/next.zpf must travel along in follow_up. Choice 1 is the XML format, preselected because
    // the bench has a codec.
    DialogBench b;
    b.raise(dialog::SaveChanges{request::OpenFile{"/p/next.zpf"}});
    b.click_content(kSaveChanges, 101, 105);
    const auto& save_as = std::get<dialog::SaveAs>(*b.app.project_window.project_dialog);
    EXPECT_EQ(std::get<request::OpenFile>(*save_as.follow_up).path, "/p/next.zpf");
    EXPECT_EQ(save_as.choice, 1) << "XML can be written";
  }
  {
    DialogBench b;
    // Without a codec the XML format is off, so the Save As question starts on choice 0. The
    // logger link comes back inside a CheckLogger request, compared by handle.
    b.app.project_window.codec.reset();
    const auto link = identity_link();
    b.raise(dialog::UnsavedProject{"Truck", haldora::app::LinkHandle(link), 1});
    b.click_content(kUnsaved, 172, 170);
    const auto& save_as = std::get<dialog::SaveAs>(*b.app.project_window.project_dialog);
    EXPECT_EQ(std::get<request::CheckLogger>(*save_as.follow_up).link, link);
    EXPECT_EQ(save_as.choice, 0) << "no codec: the project file";
  }
  {
    DialogBench b;
    auto plan = cloud_plan();
    b.app.project_window.unsaved_project_name = "Old";
    // Tab and spaces at both ends are cut off before the name is kept, and it replaces "Old".
    b.raise(dialog::UnsavedProject{" \tVan 7  ", plan, 0});
    std::shared_ptr<haldora::project::RunOnCloudPlan> prepared;
    // Set after the dialog is up, as the click is what should call it; the plan pointer is
    // compared, so a copied plan would fail.
    b.app.project_window.seams.prepare_cloud = [&](App&, auto p) { prepared = p; };
    b.click_content(kUnsaved, 172, 170);
    EXPECT_EQ(prepared, plan);
    EXPECT_EQ(b.app.project_window.unsaved_project_name, "Van 7");
  }
  {
    DialogBench b;
    // The warning flag and the no-answer value 2 are in place before the dialog is drawn; the
    // answer 1 then leads to the confirm question in the next frame.
    b.review_warns = true;
    b.body_answer = 2;
    auto plan = cloud_plan();
    b.raise(dialog::RunOnCloudReview{plan});
    b.body_answer = 1;
    b.frame();
    EXPECT_EQ(std::get<dialog::RunOnCloudConfirm>(*b.app.project_window.project_dialog).plan, plan)
        << "the same plan, not a copy";
  }
}

TEST(ProjectDialogs, DontSaveOnExitClosesTheWindow) {
  DialogBench b;
  b.raise(dialog::SaveChanges{request::Exit{}});
  EXPECT_FALSE(b.app.close_request) << "the window waits for the answer";
  b.click_content(kSaveChanges, 182, 105);
  EXPECT_TRUE(b.app.close_request);
  EXPECT_TRUE(b.app.project_window.close_confirmed);
}

TEST(ProjectDialogs, ASecondDialogReplacesTheFirstWithoutItsFollowUp) {
  DialogBench b;
  b.raise(dialog::SaveChanges{request::NewProject{}});
  // Assigned directly, without raise, while the first question is still open. The NewProject
  // request lives inside the replaced value, so it is gone with it.
  b.app.project_window.project_dialog = dialog::Information{"Something else"};
  b.frames(2);
  b.key(ImGuiKey_Enter);
  EXPECT_FALSE(b.pending());
  EXPECT_EQ(b.status(), "<none>") << "the new project never ran";
  EXPECT_EQ(b.app.project_window.generation, 0u);
}

TEST(ProjectDialogs, DeleteProjectsAsksByKindAndAppliesOnYes) {
  namespace pm = haldora_model::project_manager;
  EXPECT_EQ(haldora::project::delete_projects_text(pm::folder_change::DeleteProject{"/p/a.zpf"}),
            "Do you want to delete the selected project?");
  EXPECT_EQ(haldora::project::delete_projects_text(pm::folder_change::DeleteFolderProjects{"/p"}),
            "Do you want to delete all projects in the selected folder?");

  for (const bool yes : {true, false}) {
    SCOPED_TRACE(yes);
    testkit::TempDir dir;
    const auto file = dir.path() / "a.zpf";
    std::ofstream(file) << "zip";
    DialogBench b;
    pm::ProjectManager manager;
    manager.project_list = pm::ProjectList{dir.path().string(), {}, {}, {}};
    pm::push_project_file(*manager.project_list, file.string());
    // The window gets a copy of the manager, so the outcome is read from the window's one and not
    // from the local variable.
    b.app.project_window.files.project_manager = manager;
    const pm::FolderChange change = pm::folder_change::DeleteProject{file.string()};
    b.raise(dialog::DeleteProjects{change});
    b.message_button(wf::MessageButtons::YesNo, yes ? 0 : 1);
    EXPECT_FALSE(b.pending());
    EXPECT_EQ(std::filesystem::exists(file), !yes);
    EXPECT_EQ(b.app.project_window.files.project_manager->change_count, yes ? 1u : 0u);
  }
}

TEST(ProjectDialogs, DecliningPasswordProtectionIsRemembered) {
  testkit::TempDir dir;
  struct Case {
    std::filesystem::path folder;
    std::string status;
    bool error;
  };
  // A plain file stands where the second case needs a folder, so creating anything below it fails
  // on disk and the error path is reached.
  std::ofstream(dir.path() / "file") << "x";
  const std::vector<Case> cases = {
      {dir.path(), "<none>", false},
      {dir.path() / "file" / "below", "Could not remember the choice: ", true},
  };
  for (const Case& c : cases) {
    DialogBench b;
    b.app.project_window.account_store.folder = c.folder;
    b.body_answer = haldora::common::kNoAnswer;
    b.raise(dialog::PasswordStorage{});
    b.body_answer = 1;
    b.frame();
    EXPECT_FALSE(b.pending());
    // Compared by its beginning, since the rest of the failure text holds the reason and is left
    // open here.
    EXPECT_TRUE(b.status().starts_with(c.status)) << b.status();
    EXPECT_EQ(b.app.project_window.project_status_is_error, c.error);
    if (!c.error) {
      EXPECT_TRUE(std::filesystem::exists(c.folder / haldora_model::accounts::kProtectDeclinedFileName));
    }
  }
}

TEST(ProjectDialogs, RunOnCloudConfirmSpeaksTheThreadsLanguage) {
  EXPECT_EQ(haldora::project::run_on_cloud_confirm_text("Van 7", "over USB"),
            "Van 7 will go offline and can then only be configured directly over USB.\n\nAre you sure?");
  // From here to the end of the test the thread speaks Chinese; the English text has to be checked
  // before the guard exists. The connection words are put in as given, so "over USB" stays English
  // in the Chinese sentence.
  const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
  EXPECT_EQ(haldora::project::run_on_cloud_confirm_text("Van 7", "over USB"),
            "Van 7 将离线，之后只能通过直接连接配置 over USB。\n\n是否继续？");
}

// ---- the link question -----------------------------------------------------

TEST(ProjectDialogs, LinkingReplacesTheOldDatabaseOnlyWhenAsked) {
  struct Case {
    bool replace;
    std::string same_messages;
    std::size_t old_rows_on_1;
    std::string status;
  };
  // The row count of Old.dbc on bus 1 tells the cases apart: it goes to 0 when replace is set and
  // the dialog named a database with common messages, else it stays at 1.
  const std::vector<Case> cases = {
      {true, "Old.dbc", 0, "Linked New.dbc. Unlinked Old.dbc (still in the project)."},
      {false, "Old.dbc", 1, "<none>"},
      {true, "", 1, "<none>"},  // nothing shares messages: the box was not offered
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.replace);
    DialogBench b;
    Project& project = b.app.project_window.project;
    project.dbc_databases = {can_database("Old.dbc", {0x100}), can_database("New.dbc", {0x100, 0x200}),
                             can_database("Other.dbc", {0x300})};
    haldora::common::apply_databases(project, "Old.dbc", haldora::project::library::LinkKind::Can, false, 1, false);
    // Added with link_database_rows, since apply_databases with false at the end would take
    // Old.dbc off bus 1 again.
    haldora::common::link_database_rows(project, "Other.dbc", haldora::project::library::LinkKind::Can, 1);
    haldora::common::apply_databases(project, "Old.dbc", haldora::project::library::LinkKind::Can, false, 2, false);
    // Bus 1 is ticked and buses 0 and 2 are not, so changes may show on bus 1 alone, even though
    // Old.dbc shares 0x100 on bus 2 as well.
    b.raise(dialog::LinkDatabase{"New.dbc", "New.dbc", 0, {{0, false}, {1, true}, {2, false}}, c.same_messages,
                                 c.replace});
    b.click_content(kLink, 197, 182);
    EXPECT_FALSE(b.pending());
    EXPECT_EQ(rows_of(project, "New.dbc", 1), 2u);
    EXPECT_EQ(rows_of(project, "New.dbc", 0), 0u) << "an unticked bus stays";
    EXPECT_EQ(rows_of(project, "Old.dbc", 1), c.old_rows_on_1);
    EXPECT_EQ(rows_of(project, "Old.dbc", 2), 1u) << "another bus keeps its database";
    EXPECT_EQ(rows_of(project, "Other.dbc", 1), 1u) << "no shared message: never unlinked";
    EXPECT_EQ(b.status(), c.status);
  }
}

TEST(ProjectDialogs, LinkingAnLdfUsesTheLinBusesRows) {
  DialogBench b;
  Project& project = b.app.project_window.project;
  project.ldf_files = {lin_database("Seats.ldf", 0x21)};
  // Kind 2 is an LDF. One frame with one signal on two ticked buses gives 2 rows, and the dialog
  // value is passed straight to link_database without drawing anything.
  files::link_database(b.app, dialog::LinkDatabase{"Seats.ldf", "Seats.ldf", 2, {{0, true}, {1, true}}, "", false});
  ASSERT_EQ(project.signal_refs.size(), 2u);
  for (const auto& row : project.signal_refs) EXPECT_EQ(row.ref_kind, 1);
  files::link_database(b.app, dialog::LinkDatabase{"Seats.ldf", "Seats.ldf", 2, {{0, true}}, "", false});
  EXPECT_EQ(project.signal_refs.size(), 2u) << "linking again adds nothing";
}

TEST(ProjectDialogs, LinkBoxesAreCaptionedByTheBusKind) {
  EXPECT_EQ(files::bus_caption(0, 3), "CAN 3");
  EXPECT_EQ(files::bus_caption(1, 0), "CAN 0");
  EXPECT_EQ(files::bus_caption(2, 1), "LIN 1");
  EXPECT_EQ(files::kind_word(1), "DBC");
  EXPECT_EQ(files::kind_word(2), "LDF");
  EXPECT_EQ(files::kind_word(3), "A2L");
}

TEST(ProjectDialogs, LinkBoxesTickTheirRowAndTheReplaceFlag) {
  DialogBench b;
  b.raise(dialog::LinkDatabase{"New.dbc", "New.dbc", 0, {{0, false}, {1, false}}, "Old.dbc", false});
  // The bus rows start at 71 and are 23 apart, so 71 + 23 + 8 hits the second one, bus 1.
  b.click_content(kLink, 30, 71 + 23 + 8);
  // This click goes to the box for replacing; the dialog was raised with Old.dbc as the common
  // database, without which it would not be offered.
  b.click_content(kLink, 116, 79);
  const auto& link = std::get<dialog::LinkDatabase>(*b.app.project_window.project_dialog);
  EXPECT_FALSE(link.interfaces[0].ticked);
  EXPECT_TRUE(link.interfaces[1].ticked);
  EXPECT_TRUE(link.replace);
}

// ---- the save bodies -------------------------------------------------------

TEST(ProjectDialogs, SaveAsOpensOnXmlOnlyWithACodec) {
  for (const bool codec : {true, false}) {
    SCOPED_TRACE(codec);
    DialogBench b;
    if (!codec) b.app.project_window.codec.reset();
    haldora::project::ask_save_as(b.app, std::nullopt);
    b.frame();
    // Setting choice to 0 through this reference makes the next click visible: with a codec it
    // moves to 1, without one it stays.
    auto& save_as = std::get<dialog::SaveAs>(*b.app.project_window.project_dialog);
    EXPECT_EQ(save_as.choice, codec ? 1 : 0);
    // "XML File" takes a click only while XML can be written.
    save_as.choice = 0;
    b.click_content(kSaveAs, 40, 35);
    EXPECT_EQ(std::get<dialog::SaveAs>(*b.app.project_window.project_dialog).choice, codec ? 1 : 0);
    b.click_content(kSaveAs, 40, 67);
    EXPECT_EQ(std::get<dialog::SaveAs>(*b.app.project_window.project_dialog).choice, 0);
  }
}

TEST(ProjectDialogs, UnsavedNameBoxFollowsItsChoiceAndOkWaitsForAName) {
  DialogBench b;
  b.raise(dialog::UnsavedProject{"", haldora::app::LinkHandle(identity_link()), 1});
  // Returns a copy taken at the time of the call, so each check sees the present state.
  const auto state = [&] { return std::get<dialog::UnsavedProject>(*b.app.project_window.project_dialog); };
  const auto type_in_box = [&](const char* text) {
    b.click_content(kUnsaved, 60, 114);
    b.harness.headless().type(text);
    b.frames(2);
  };
  type_in_box("ignored");
  EXPECT_EQ(state().name, "") << "the box is shut while Save Project is chosen";

  b.click_content(kUnsaved, 35, 90);
  EXPECT_EQ(state().choice, 0);
  type_in_box("  ");
  b.click_content(kUnsaved, 172, 170);
  EXPECT_TRUE(b.pending()) << "OK stays off for spaces only";
  type_in_box("x");
  EXPECT_EQ(state().name, "  x");

  b.click_content(kUnsaved, 35, 60);
  EXPECT_EQ(state().choice, 1);
  EXPECT_EQ(state().name, "  x") << "going back keeps what was typed";
  b.click_content(kUnsaved, 35, 90);
  b.click_content(kUnsaved, 172, 170);
  EXPECT_FALSE(b.pending());
  // The dialog keeps the name as typed; the spaces are cut off as it is stored, giving "x".
  EXPECT_EQ(b.app.project_window.unsaved_project_name, "x");
  EXPECT_EQ(joined(b.calls), "check logger");
}

// The vertices drawn inside a rectangle: the same text gives the same
// count.
int vertices_in(const ImDrawData& data, ImRect rect) {
  // Sums over all draw lists, so the count does not depend on which list the dialog was drawn
  // into. Whatever else is drawn in the same rectangle counts too.
  int count = 0;
  for (int i = 0; i < data.CmdListsCount; ++i) {
    for (const auto& vertex : data.CmdLists[i]->VtxBuffer) count += rect.Contains(vertex.pos) ? 1 : 0;
  }
  return count;
}

TEST(ProjectDialogs, SaveChangesCaptionsStayEnglishInChinese) {
  const auto measure = [](haldora::i18n::UiLanguage language) {
    // The guard comes before the bench, so the bench is built and drawn under the chosen language,
    // and is gone before the language is set back.
    const haldora::i18n::LanguageGuard speak(language);
    DialogBench b;
    b.harness.allow_english({"Save", "Don't Save", "Cancel"});
    b.raise(dialog::SaveChanges{request::NewProject{}});
    b.frames(2);
    const ImDrawData& data = b.harness.frame(b.draw);
    const ImVec2 top_left = b.content(kSaveChanges, 0, 0);
    const auto rect = [&](float x, float y, float w, float h) {
      return ImRect({top_left.x + x, top_left.y + y}, {top_left.x + x + w, top_left.y + y + h});
    };
    // The first rectangle covers the row of buttons, the second the line of the question, both
    // measured from the content's corner so that the window's place on screen drops out.
    return std::pair{vertices_in(data, rect(90, 94, 240, 25)), vertices_in(data, rect(22, 30, 200, 20))};
  };
  const auto english = measure(haldora::i18n::UiLanguage::English);
  const auto chinese = measure(haldora::i18n::UiLanguage::Chinese);
  EXPECT_EQ(english.first, chinese.first) << "Save, Don't Save and Cancel are shown as written";
  EXPECT_NE(english.second, chinese.second) << "the question itself is translated";
  // Without this, a rectangle that held no question in English could still pass the check above.
  EXPECT_GT(english.second, 0);
}

// ---- the Save As picker ----------------------------------------------------

class SaveAsPicker : public ProjectFixture {
 protected:
  // Puts the fake in place of the system's file dialogs before any pick is started, and names the
  // project, since the proposed file name is made from it.
  SaveAsPicker() {
    haldora::file_picker::set_dialog_backend(fake);
    give_codec();
    app.project_window.project.name = "Truck";
  }
  ~SaveAsPicker() override {
    // The order matters: a pick still waiting is answered with nothing so its job can end, then
    // the jobs are joined, and last the backend is taken out, when no job can use it any more.
    fake->answer(std::nullopt);
    join();
    haldora::file_picker::set_dialog_backend(nullptr);
  }
  std::shared_ptr<testkit::gui::FakeDialogs> fake = std::make_shared<testkit::gui::FakeDialogs>();
};

TEST_F(SaveAsPicker, RunsAsAProjectJobAndSavesInTheChosenFormat) {
  struct Case {
    std::uint8_t choice;
    std::string filter;
    std::string proposed;
    std::filesystem::path picked;
    std::string saved;
  };
  // The second case picks a file ending in .xml while the project format was chosen, and the path
  // saved ends in .zpf: the choice decides the extension, not what was picked.
  const std::vector<Case> cases = {
      {1, "HALDORA Configuration (*.xml)", "Truck.xml", "/out/a.xml", "/out/a.xml 1"},
      {0, "HALDORA Project (*.zpf)", "Truck.zpf", "/out/b.xml", "/out/b.zpf 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proposed);
    std::vector<std::string> saved;
    app.project_window.seams.apply_job_result = jobs::apply_result;
    app.project_window.seams.start_save = [&](App&, std::filesystem::path path, std::uint8_t format,
                                              std::optional<ProjectRequest> follow_up) {
      saved.push_back(path.string() + " " + std::to_string(format) + " then " +
                      std::to_string(haldora::project::request_kind(follow_up)));
    };
    // The fake keeps what it has shown over both cases, so the wait is for one more than before.
    const std::size_t before = fake->shown().size();
    haldora::project::pickers::pick_save_as_file(app, request::NewProject{}, app.context, c.choice);
    ASSERT_EQ(app.project_window.jobs.size(), 1u);
    const auto& job = app.project_window.jobs.front();
    EXPECT_EQ(job.label, "Save As");
    EXPECT_TRUE(job.holds_project);
    EXPECT_EQ(job.mode, haldora::project::SnapshotMode::SameProject);
    EXPECT_EQ(job.generation, app.project_window.generation);
    ASSERT_TRUE(fake->wait_shown(before + 1));
    const auto shown = fake->shown().back();
    EXPECT_EQ(shown.op, testkit::gui::FakeDialogs::Op::SaveFile);
    ASSERT_EQ(shown.dialog.filters.size(), 1u);
    EXPECT_EQ(shown.dialog.filters[0].name, c.filter);
    EXPECT_EQ(shown.dialog.file_name, c.proposed);
    fake->answer(std::vector{c.picked});
    // join lets the job finish; poll then takes its result to apply_result, which leads to the
    // save.
    join();
    jobs::poll(app);
    EXPECT_EQ(joined(saved), c.saved + " then 0");
  }
}

TEST_F(SaveAsPicker, ACancelledPickSaysSoAndDropsTheFollowUp) {
  app.project_window.seams.apply_job_result = jobs::apply_result;
  haldora::project::pickers::pick_save_as_file(app, request::NewProject{}, app.context, 1);
  ASSERT_TRUE(fake->wait_shown(1));
  // nullopt is a cancelled dialog. It becomes a FilePicked result without a path, which sets the
  // status and leaves the NewProject request undone, so the generation stays 0.
  fake->answer(std::nullopt);
  join();
  jobs::poll(app);
  EXPECT_EQ(status(), "Save cancelled");
  EXPECT_FALSE(app.project_window.project_status_is_error);
  EXPECT_EQ(app.project_window.generation, 0u) << "no new project";
}

TEST_F(SaveAsPicker, RefusesSilentlyWhileADialogOrAHoldingJobRuns) {
  {
    std::optional<haldora::file_picker::BusyGuard> guard = haldora::file_picker::begin_job(app.context, "Open Project");
    haldora::project::pickers::pick_save_as_file(app, request::NewProject{}, app.context, 1);
    EXPECT_TRUE(app.project_window.jobs.empty());
  }
  Gate gate;
  // Held at the gate, this job is still running when the pick is tried; the last argument makes it
  // one that holds the project.
  start("Saving /p.zpf", [&gate](JobSender&) { gate.wait(); }, true);
  haldora::project::pickers::pick_save_as_file(app, request::NewProject{}, app.context, 1);
  EXPECT_EQ(app.project_window.jobs.size(), 1u);
  EXPECT_EQ(status(), "<none>");
  // Has to come before join, which would otherwise wait for a job that cannot end.
  gate.open();
  join();
  EXPECT_TRUE(fake->shown().empty());
}

TEST_F(SaveAsPicker, SaveQuestionsCountAsModalWhileTheyWaitForTheLogger) {
  struct Case {
    const char* what;
    ProjectDialog pending;
    bool modal;
  };
  // Save As counts as modal when its follow-up is a CheckLogger request: the same dialog with
  // NewProject, or with no follow-up, does not.
  const std::vector<Case> cases = {
      {"unsaved project", dialog::UnsavedProject{"x", haldora::app::LinkHandle(identity_link()), 1}, true},
      {"imu conflict", dialog::ImuMappingConflict{}, true},
      {"save as before a check", dialog::SaveAs{request::CheckLogger{}, 1}, true},
      {"save as before a new project", dialog::SaveAs{request::NewProject{}, 1}, false},
      {"save as alone", dialog::SaveAs{std::nullopt, 1}, false},
      {"link question", dialog::LinkDatabase{}, false},
  };
  for (const Case& c : cases) {
    app.project_window.project_dialog = c.pending;
    EXPECT_EQ(haldora::project::modal_pending(app), c.modal) << c.what;
  }
}

// ---- file names ------------------------------------------------------------

TEST(ProjectFiles, FileKindByTheLastExtension) {
  // 0 is a project file, 1 a configuration, 2 anything else. Case is ignored and the last dot of
  // the file name decides: x.tar.zpf is 0, while .zpf has its one dot at the front and counts as a
  // name without extension. The dot in /p.d/name belongs to the folder.
  const std::vector<std::pair<std::string, int>> cases = {
      {"/p/A.ZPF", 0},  {"b.Xml", 1},      {"/p/.zpf", 2}, {"/p/zpf", 2},         {"/p/log.zvd", 2},
      {"..", 2},        {"/p/..", 2},      {"/p/", 2},     {"", 2},               {"/p/x.tar.zpf", 0},
      {"/p.d/name", 2}, {"/p/a.", 2},
  };
  for (const auto& [path, kind] : cases) EXPECT_EQ(haldora::project::file_kind(path), kind) << path;
}

TEST(ProjectFiles, ConfigNameCheck) {
  const std::string special = "Special characters !@#$%^&*(){}| are not allowed in config name";
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"/p/Truck_1-A.zpf", std::nullopt},
      {"/p/a.b.xml", std::nullopt},
      {"/p/Prüfstand.zpf", std::nullopt},
      {"/p/   .zpf", "Enter a file name"},
      {"/p/", "Enter a file name"},
      {"", "Enter a file name"},
      {"/p/Test#1.zpf", special},
      {"/p/(copy).xml", special},
      {"/p/a.b@c.xml", special},  // the stem runs to the last dot
      {"/p/ok.x@ml", std::nullopt},   // the extension is not checked
      {"/p/.hidden", std::nullopt},
      {"/p/{x}", special},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(files::check_config_name(path), expected) << path;
}

// ---- bus preselection ------------------------------------------------------

TEST(BusPreselection, TicksTheBusesWhoseDatabasesShareAMessage) {
  using haldora::project::BusKind;
  struct Case {
    const char* what;
    std::function<void(Project&)> setup;
    std::uint8_t kind;
    std::string name;
    std::vector<std::uint8_t> ticked;
  };
  const auto link = [](Project& p, const char* name, std::uint8_t bus) {
    haldora::common::link_database_rows(p, name, haldora::project::library::LinkKind::Can, bus);
  };
  // The candidate New carries 0x100 and 0x7FF. Shares has 0x7FF and so ticks bus 2, Apart has
  // 0x200 and leaves bus 1 alone. The row for Gone carries 0x100 as well, yet bus 3 is not ticked,
  // because the comparison needs the database itself in the project and not just a row.
  const std::vector<Case> cases = {
      {"nothing linked", [](Project&) {}, 0, "New", {}},
      {"a shared identifier on CAN 2 only",
       [&](Project& p) {
         link(p, "Shares", 2);
         link(p, "Apart", 1);
       },
       0, "New", {2}},
      {"a linked database missing from the project",
       [](Project& p) {
         haldora_model::project::SignalRef row;
         row.bus_index = 3;
         row.message_id = 0x100;
         row.file_name = "Gone";
         p.signal_refs.push_back(row);
       },
       0, "New", {}},
      {"an LDF sharing a frame on LIN 1",
       [](Project& p) {
         haldora::common::link_database_rows(p, "OldLin", haldora::project::library::LinkKind::Ldf, 1);
       },
       2, "NewLin", {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Project project;
    project.dbc_databases = {can_database("New", {0x100, 0x7FF}), can_database("Shares", {0x7FF}),
                             can_database("Apart", {0x200})};
    project.ldf_files = {lin_database("NewLin", 0x21), lin_database("OldLin", 0x21)};
    c.setup(project);
    const std::vector<std::uint8_t> buses = haldora::project::bus_list(c.kind);
    // Kind 2 is looked up among LIN buses, the others among CAN buses, so LIN 1 and CAN 1 are not
    // mixed up.
    const auto ticked = haldora::project::bus_selection_indices(buses, project, c.kind == 2 ? BusKind::Lin : BusKind::Can,
                                                                c.name);
    EXPECT_EQ(ticked, c.ticked);
    const auto rows = haldora::project::mark_bus_selection(buses, ticked);
    ASSERT_EQ(rows.size(), buses.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].interface, buses[i]);
      EXPECT_EQ(rows[i].ticked, std::ranges::find(c.ticked, buses[i]) != c.ticked.end());
    }
  }
  EXPECT_EQ(haldora::project::bus_list(2), (std::vector<std::uint8_t>{0, 1})) << "an LDF offers LIN 0 and 1";
  EXPECT_EQ(haldora::project::bus_list(0), (std::vector<std::uint8_t>{0, 1, 2, 3}));
  EXPECT_TRUE(haldora::project::bus_list(3).empty());
}

}  // namespace project_dialogs_test
}  // namespace project_test

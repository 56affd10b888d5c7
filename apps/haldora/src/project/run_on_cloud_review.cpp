/*
 * Turns a Run on Cloud plan and the open project into the texts and comparison rows of a
 * confirmation window, then sizes and draws that window. build_run_on_cloud_summary decides what
 * is said; run_on_cloud_body_height and run_on_cloud_review_body work from its result and must see
 * the same summary, because they add up the same line heights. Drawing changes the plan: the check
 * box sets include_databases, which the next summary built from the plan picks up. Line counts are
 * estimated from the number of characters, so the height is known without measuring a font.
 */
#include "project/run_on_cloud_review.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/app.hpp"
#include "app/settings.hpp"
#include "device/state.hpp"
#include "fenwyr_core/unicode.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/choices.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/i18n.hpp"
#include "haldora_model/accounts/secret_flags.hpp"
#include "haldora_model/aes_gcm.hpp"
#include "haldora_model/accounts/store.hpp"
#include "haldora_services/cloud_pending.hpp"
#include "haldora_services/s3.hpp"
#include "project/summary_rows.hpp"

namespace haldora::project {

namespace {

namespace wf = editors::winforms;
namespace pm = haldora_model::project;

constexpr ImU32 kBlack = wf::rgb(0x000000);
constexpr ImU32 kGrey = wf::rgb(0x6D6D6D);
constexpr ImU32 kCrimson = wf::rgb(0xDC143C);
constexpr float kLine = 14.0f;
// The window is 680 wide: 12 + 656 + 12. The two narrower widths end at the same right edge, 636
// leaving 20 for the check mark and 616 starting at x 52, past the icon.
constexpr float kTextWidth = 656.0f;
constexpr float kBoxCaptionWidth = 636.0f;
constexpr float kMessageWidth = 616.0f;
// The group box runs from y 36 to 376, so the part below starts 10 further down and the scrolled
// sections stop 6 short of its lower edge.
constexpr float kBelowBox = 386.0f;
constexpr float kSectionsBottom = 370.0f;

struct Section {
  const char* title;
  SummaryBuilder builder;
};
// The order here is the order on screen. A section that ends up without rows is dropped when the
// summary is built.
constexpr Section kSections[] = {
    {"CAN", summary_can_rows},
    {"LIN", summary_lin_rows},
    {"Channels", summary_channel_rows},
    {"Triggers", summary_trigger_rows},
    {"Transmitting", summary_transmitting_rows},
    {"Storage and sleep", summary_storage_rows},
    {"Cloud and connection", summary_cloud_rows},
};

std::string_view trimmed(std::string_view text) { return fenwyr_core::unicode::trim(text); }

// Folds only A to Z and ignores the locale: bytes of other letters must match exactly, and texts
// of different length are unequal.
bool equal_ascii_nocase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// Blanks go first, since a trailing space would hide the slashes before it: "Host// " becomes
// "Host". An endpoint of slashes alone ends up empty.
std::string_view endpoint_key(std::string_view endpoint) {
  std::string_view text = trimmed(endpoint);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

// The logger's storage and the project's are the same bucket behind the
// same endpoint, whatever the letter case, spaces and trailing slashes.
bool same_storage(const haldora_model::accounts::CloudAccount& project, const haldora_model::accounts::CloudAccount& logger) {
  return equal_ascii_nocase(trimmed(project.bucket), trimmed(logger.bucket)) &&
         equal_ascii_nocase(endpoint_key(project.endpoint), endpoint_key(logger.endpoint));
}

// The layout numbers in this window count from the body's top-left corner, while painting takes
// screen coordinates; adding the area's origin converts them.
ImRect at(const gui::DrawArea& area, float x, float y, float w, float h) {
  const ImVec2 o = area.rect().Min;
  return ImRect({o.x + x, o.y + y}, {o.x + x + w, o.y + y + h});
}

float lines_height(std::string_view text, float width) {
  return static_cast<float>(estimated_lines(text, width)) * kLine;
}

// A warning row: the icon at x 12, the text beside it centred in the row.
float message_row_height(std::string_view text) { return std::max(32.0f, lines_height(text, kMessageWidth)); }

}  // namespace

std::size_t estimated_lines(std::string_view text, float width) {
  // Characters, not bytes: every byte that does not continue a UTF-8 sequence.
  const std::size_t characters = static_cast<std::size_t>(
      std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
  // At width 656 a text of 117 characters needs 655.2 pixels and counts as 1 line, one of 118
  // needs 660.8 and counts as 2. Empty text gives 0 and is raised to 1 below. The width must be
  // above zero.
  const double lines = std::ceil(static_cast<double>(characters) * 5.6 / static_cast<double>(width));
  return std::max<std::size_t>(1, static_cast<std::size_t>(lines));
}

// Works on the plan as it stands, including the current tick of the check box, so the file count
// and the notes can differ from one frame to the next.
RunOnCloudSummary build_run_on_cloud_summary(const RunOnCloudPlan& plan, const pm::Project& project) {
  const RunOnCloudTarget& target = plan.target;
  RunOnCloudSummary summary;
  summary.name_now = target.pick.config_name.value_or("Not reported");
  summary.name_after = plan.publish.configuration_name.value_or("Not reported");
  const std::string logger =
      target.model.empty() ? target.logger_name : fmt::format("{} ({})", target.logger_name, target.model);
  summary.heading = fmt::format("Send \"{}\" to {} in {}?", summary.name_after, logger, target.pick.account_name);

  // The plan holds either the logger's configuration or a text to show in its place. This pointer
  // leads into the plan and is null for the text; it decides the note here and the "now" side of
  // the sections further down.
  const auto* read = std::get_if<LoggerConfiguration>(&plan.logger_configuration);
  if (read) {
    summary.settings_note = fmt::format("The logger's settings are read from {}.", read->source);
    // Compares the GUID reported for the logger with that of the configuration read. Without a
    // reported GUID there is nothing to compare, and the note says nothing about its age.
    if (target.pick.config_guid &&
        !haldora_services::cloud_pending::same_guid(*target.pick.config_guid,
                                                    haldora_services::cloud_pending::guid_text(read->guid)))
      summary.settings_note += " It has been reconfigured since, so they may be out of date.";
  } else {
    summary.settings_note = std::get<std::string>(plan.logger_configuration);
  }

  // At most one of the two messages is set: going offline rules out moving, and a project with the
  // same storage as the logger gets neither.
  const auto& cloud = project.general.cloud;
  if (!app::cloud_account_summary(cloud)) {
    summary.go_offline_warning =
        fmt::format("No S3 settings: {} will go offline and must then be configured directly {}.", target.logger_name,
                    device::reach_hint(target.model));
  } else if (!same_storage(cloud, target.pick.account)) {
    summary.moving_notice = fmt::format("{} moves to {} and stops using {}.", target.logger_name,
                                        trimmed(cloud.bucket), trimmed(target.pick.account.bucket));
  }

  // Database files count only while the box is ticked: 1 plan file and 2 databases read "1 file
  // (config.zvc)" unticked and "3 files" ticked. The singular text names config.zvc without
  // looking at the list.
  const std::size_t files = plan.publish.files.size() + (plan.publish.include_databases ? plan.publish.database_files.size() : 0);
  const std::string files_text = files == 1 ? std::string("1 file (config.zvc)") : fmt::format("{} files", files);
  summary.files_paragraph =
      fmt::format("Writes {} to {}/{}/. The logger loads config.zvc at its next configuration check.", files_text,
                  trimmed(target.pick.account.bucket), target.pick.folder);

  summary.notes = plan.publish.notes;
  if (plan.publish.include_databases) summary.notes.insert(summary.notes.end(), plan.publish.database_notes.begin(), plan.publish.database_notes.end());
  summary.secret_in_clear = secret_stored_in_clear(cloud);
  if (summary.secret_in_clear)
    summary.notes.push_back(
        "The configuration holds the cloud Secret Key unencrypted (tick \"Encrypt AWS Credentials\" in S3).");
  // Depends on the files and not on the tick; otherwise clearing the box would hide it and leave
  // no way to tick it again.
  summary.databases_box = !plan.publish.database_files.empty();

  // Null when the logger's configuration was not read; the sections then have only the open
  // project to draw on.
  const pm::Project* now = read ? &read->project : nullptr;
  for (const Section& section : kSections) {
    app::ComparisonSection merged{section.title, {}};
    app::union_names(merged.rows, project, now, section.builder);
    if (!merged.rows.empty()) summary.sections.push_back(std::move(merged));
  }
  return summary;
}

// Follows the same steps down the page as run_on_cloud_review_body. A spacing changed in one must
// change in the other, or the last rows run into the buttons.
float run_on_cloud_body_height(const RunOnCloudSummary& summary) {
  float height = kBelowBox + lines_height(summary.files_paragraph, kTextWidth) + 6.0f;
  // The 8 covers the body's 2 of extra box height and 6 of space after it.
  if (summary.databases_box) height += lines_height(i18n::tr(kDatabasesCaption), kBoxCaptionWidth) + 8.0f;
  for (const std::string& note : summary.notes) height += lines_height(note, kTextWidth) + 4.0f;
  for (const auto* message : {&summary.go_offline_warning, &summary.moving_notice}) {
    if (!*message) continue;
    const std::size_t lines = estimated_lines(**message, kMessageWidth);
    // Up to two lines fit beside the 32 high icon, plus 8 of space. Longer texts reserve a little
    // more than is drawn: three lines give 40 + 14 = 54 here against 42 + 8 = 50 in the body.
    height += 40.0f + kLine * static_cast<float>(lines > 2 ? lines - 2 : 0);
  }
  // The buttons start 35 above the bottom edge, which leaves at least 7 between them and the rows.
  return height + 42.0f;
}

// Draws and handles input in one pass. The summary was built before it, so a tick made here
// reaches the texts only with the next summary. Without database files the stored setting stays
// untouched, because no box was shown to choose with.
ReviewAnswer run_on_cloud_review_body(app::App& app, RunOnCloudPlan& plan, const RunOnCloudSummary& summary,
                                      gui::DrawArea& area) {
  (void)app;
  wf::apply_form_style(area);
  gui::GuiContext& context = area.context();
  const gui::FontId regular = wf::form_font(context, wf::FormFontFamily::MsSansSerif, 8.25f);
  const gui::FontId bold = wf::form_font(context, wf::FormFontFamily::MsSansSerifBold, 8.25f);
  const std::uint16_t centred = wf::alignment(wf::kAlignStart, wf::kAlignCentre);

  wf::paint_text_aligned(area, at(area, 12, 12, kTextWidth, 16), summary.heading, bold, kBlack, centred);
  common::form_group_box(context, at(area, 12, 36, kTextWidth, 340), i18n::tr("Before and after"));
  wf::paint_text_aligned(area, at(area, 162, 54, 240, 18), i18n::tr("On the logger now"), regular, kGrey, centred);
  wf::paint_text_aligned(area, at(area, 414, 54, 242, 18), i18n::tr("After Run on Cloud"), regular, kGrey, centred);
  wf::paint_text_aligned(area, at(area, 22, 74, 128, 18), i18n::tr("Configuration"), regular, kGrey, centred);
  wf::paint_text_aligned(area, at(area, 162, 74, 240, 18), summary.name_now, regular, kBlack, centred);
  wf::paint_text_aligned(area, at(area, 414, 74, 242, 18), summary.name_after,
                         summary.name_after != summary.name_now ? bold : regular, kBlack, centred);
  // Capped at two lines, so even a long note lets the sections start at y 130 (96 + 28 + 6) and
  // keep 240 of height.
  const float note_height = static_cast<float>(std::min<std::size_t>(estimated_lines(summary.settings_note, 636), 2)) * kLine;
  wf::paint_caption(area, at(area, 22, 96, 636, note_height), summary.settings_note, kGrey);

  {
    const float top = 96.0f + note_height + 6.0f;
    // The floor of 1 matters because ImGui reads a child size of zero or less as "fill the
    // remaining space".
    const ImRect region = at(area, 14, top, 652, std::max(kSectionsBottom - top, 1.0f));
    ImGui::SetCursorScreenPos(region.Min);
    ImGui::PushID("run-cloud-sections");
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0.0f, 2.0f});
    if (ImGui::BeginChild("run-cloud-scroll", region.GetSize(), false)) {
      app::draw_comparison_sections(context, summary.sections, region.GetWidth());
    }
    // ImGui wants EndChild even when BeginChild returned false, so it stands outside the
    // condition. The pops then undo the two style variables, the colour and the ID.
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    ImGui::PopID();
  }

  float y = kBelowBox;
  const float files_height = lines_height(summary.files_paragraph, kTextWidth);
  wf::paint_caption(area, at(area, 12, y, kTextWidth, files_height), summary.files_paragraph, kBlack);
  y += files_height + 6.0f;
  if (summary.databases_box) {
    // Measured after translation, as the height function does, since a translated caption may take
    // another number of lines.
    const std::string_view caption = i18n::tr(kDatabasesCaption);
    const float box_height = lines_height(caption, kBoxCaptionWidth) + 2.0f;
    wf::form_check_box(area, at(area, 12, y, kTextWidth, box_height), plan.publish.include_databases, caption);
    y += box_height + 6.0f;
  }
  for (const std::string& note : summary.notes) {
    const float h = lines_height(note, kTextWidth);
    wf::paint_caption(area, at(area, 12, y, kTextWidth, h), note, kGrey);
    y += h + 4.0f;
  }
  // Moves y on by itself, so the order of the calls is the order on screen. Icon and text are both
  // centred in the row: one line sits 9 down in a row of 32, while three lines make a row of 42
  // with the icon 5 down.
  const auto message_row = [&](const std::optional<std::string>& text, ImU32 colour) {
    if (!text) return;
    const float row = message_row_height(*text);
    wf::paint_glyph(area.painter(), at(area, 12, y + (row - 32.0f) / 2.0f, 32, 32), 2);
    const float h = lines_height(*text, kMessageWidth);
    wf::paint_caption(area, at(area, 52, y + (row - h) / 2.0f, kMessageWidth, h), *text, colour);
    y += row + 8.0f;
  };
  message_row(summary.go_offline_warning, kCrimson);
  message_row(summary.moving_notice, kBlack);

  ReviewAnswer answer;
  // Both flags are filled in whichever button is pressed, or none, so the caller has them together
  // with the OK.
  answer.goes_offline = summary.go_offline_warning.has_value();
  answer.secret_in_clear = summary.secret_in_clear;
  const float buttons = area.rect().GetHeight() - 35.0f;
  const ImVec2 origin = area.rect().Min;
  if (wf::dialog_button(area, i18n::tr("OK"), {origin.x + 512, origin.y + buttons}, true)) answer.answer = 1;
  // The button call comes first in the condition so that Cancel is still drawn in the frame where
  // OK is pressed; the test after it keeps OK from being overwritten.
  if (wf::dialog_button(area, i18n::tr("Cancel"), {origin.x + 593, origin.y + buttons}) && answer.answer == 2)
    answer.answer = 0;
  // The choice of the check box is remembered for the next Run on Cloud
  // once it is confirmed with OK.
  if (answer.answer == 1 && !plan.publish.database_files.empty() && plan.publish.include_databases != app::run_cloud_databases())
    app::store_run_cloud_databases(plan.publish.include_databases);
  return answer;
}

// An empty key has nothing to expose and does not count. The last test looks at the key's own
// text, so a sealed key is recognised even when the account is not marked as encrypted.
bool secret_stored_in_clear(const haldora_model::accounts::CloudAccount& cloud) {
  return cloud.enabled != 0 && cloud.s3_type != haldora_services::s3::kTypeGcs && !cloud.secret_key.empty() &&
         !haldora_model::accounts::secret_is_encrypted(cloud) && !haldora_model::aes_gcm::looks_sealed(cloud.secret_key);
}

// The bucket's name is put into a whole sentence per language; any language other than Chinese
// gets the English one. The bucket is shown exactly as passed.
std::string secret_in_clear_question(std::string_view bucket) {
  if (i18n::current_language() == i18n::UiLanguage::Chinese)
    return fmt::format("此配置以未加密形式保存云端 Secret Key，写入 {} 后，能读取该存储桶的人都能看到它。\n\n是否继续？",
                       bucket);
  return fmt::format(
      "The configuration holds the cloud Secret Key unencrypted: once it is written to {}, anyone who can read that "
      "bucket can read the key.\n\nAre you sure?",
      bucket);
}

}  // namespace haldora::project

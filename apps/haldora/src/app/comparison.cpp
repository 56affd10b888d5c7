#include "app/comparison.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "cloud_browser/pages.hpp"
#include "fenwyr_core/unicode.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora/i18n.hpp"
#include "haldora/gui/hover.hpp"

namespace haldora::app {

namespace {

namespace wf = editors::winforms;

constexpr ImU32 kGrey = wf::rgb(0x6D6D6D);
constexpr ImU32 kBlack = wf::rgb(0x000000);
// The three columns of a row, from the left edge of the sections' region
// (which starts at x 14 of the window body).
constexpr float kLabelX = 8.0f, kLabelWidth = 128.0f;
constexpr float kNowX = 148.0f, kNowWidth = 240.0f;
constexpr float kAfterX = 400.0f, kAfterWidth = 242.0f;
constexpr float kRowHeight = 18.0f;

bool chinese() { return i18n::current_language() == i18n::UiLanguage::Chinese; }

const project::SummaryRow* first_with(const std::vector<project::SummaryRow>& rows, std::string_view label) {
  for (const project::SummaryRow& row : rows)
    if (row.label == label) return &row;
  return nullptr;
}

}  // namespace

std::vector<ComparisonRow>& union_names(std::vector<ComparisonRow>& out, const haldora_model::project::Project& after,
                                        const haldora_model::project::Project* now, project::SummaryBuilder builder) {
  const std::vector<project::SummaryRow> after_rows = builder(after);
  const std::vector<project::SummaryRow> now_rows = now ? builder(*now) : std::vector<project::SummaryRow>{};
  const auto listed = [&out](std::string_view label) {
    return std::ranges::any_of(out, [&](const ComparisonRow& row) { return row.label == label; });
  };
  const auto add = [&](const std::string& label) {
    if (listed(label)) return;
    ComparisonRow row;
    row.label = label;
    // Written in the language shown, as the builders write their values.
    const std::string off(i18n::tr("Off"));
    if (!now) {
      row.now = std::string(i18n::tr("Unknown"));
    } else {
      const project::SummaryRow* found = first_with(now_rows, label);
      row.now = found ? found->value : off;
    }
    const project::SummaryRow* found = first_with(after_rows, label);
    row.after = found ? found->value : off;
    out.push_back(std::move(row));
  };
  for (const project::SummaryRow& row : now_rows) add(row.label);
  for (const project::SummaryRow& row : after_rows) add(row.label);
  return out;
}

std::optional<std::string> cloud_account_summary(const haldora_model::accounts::CloudAccount& account) {
  const std::string_view bucket = fenwyr_core::unicode::trim(account.bucket);
  if (account.enabled == 0 || bucket.empty()) return std::nullopt;
  return fmt::format("{}  ({})", bucket, cloud_browser::endpoint_display_text(account));
}

std::string comparison_header(std::string_view title, std::size_t changes) {
  if (chinese()) {
    if (changes == 0) return fmt::format("{}  \u00B7  无更改", title);
    if (changes == 1) return fmt::format("{}  \u00B7  1 项更改", title);
    return fmt::format("{}  \u00B7  {} 项更改", title, changes);
  }
  if (changes == 0) return fmt::format("{}  \u00B7  no changes", title);
  if (changes == 1) return fmt::format("{}  \u00B7  1 change", title);
  return fmt::format("{}  \u00B7  {} changes", title, changes);
}

std::string comparison_tooltip(std::string_view label, const ComparisonRow& row) {
  if (chinese()) return fmt::format("{}\n当前：{}\n更改后：{}", label, row.now, row.after);
  return fmt::format("{}\nNow: {}\nAfter: {}", label, row.now, row.after);
}

void draw_comparison_rows(gui::GuiContext& context, const std::vector<ComparisonRow>& rows) {
  const gui::FontId regular = wf::form_font(context, wf::FormFontFamily::MsSansSerif, 8.25f);
  const gui::FontId bold = wf::form_font(context, wf::FormFontFamily::MsSansSerifBold, 8.25f);
  const std::uint16_t align = wf::alignment(wf::kAlignStart, wf::kAlignCentre);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ComparisonRow& row = rows[i];
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float left = ImGui::GetWindowPos().x;
    ImGui::PushID(static_cast<int>(i));
    ImGui::Dummy({std::max(ImGui::GetContentRegionAvail().x, 1.0f), kRowHeight});
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    gui::DrawArea area = gui::DrawArea::current(context);
    const auto cell = [&](float x, float width) {
      return ImRect({left + x, origin.y}, {left + x + width, origin.y + kRowHeight});
    };
    const std::string label(i18n::tr(row.label));
    const bool changed = row.changed();
    wf::paint_text_aligned(area, cell(kLabelX, kLabelWidth), label, regular, kGrey, align);
    wf::paint_text_aligned(area, cell(kNowX, kNowWidth), row.now, regular, changed ? kBlack : kGrey, align);
    wf::paint_text_aligned(area, cell(kAfterX, kAfterWidth), row.after, changed ? bold : regular,
                           changed ? kBlack : kGrey, align);
    if (hovered) {
      const std::string tip = comparison_tooltip(label, row);
      gui::hover_box(tip);
    }
  }
}

void draw_comparison_sections(gui::GuiContext& context, const std::vector<ComparisonSection>& sections, float width) {
  const gui::FontId bold = wf::form_font(context, wf::FormFontFamily::MsSansSerifBold, 8.25f);
  const gui::ResolvedFont header_font = wf::resolve_font(context, bold);
  ImGui::PushStyleColor(ImGuiCol_Text, kBlack);
  for (const ComparisonSection& section : sections) {
    const std::size_t changes =
        static_cast<std::size_t>(std::ranges::count_if(section.rows, [](const ComparisonRow& r) { return r.changed(); }));
    // The id stays the title's while the count in the header changes.
    ImGui::PushID("run-cloud-section");
    const std::string header =
        comparison_header(i18n::tr(section.title), changes) + "###" + section.title;
    ImGui::SetNextItemOpen(changes > 0, ImGuiCond_Once);
    if (header_font.font) ImGui::PushFont(header_font.font);
    ImGui::SetNextItemWidth(width);
    const bool open = ImGui::CollapsingHeader(header.c_str());
    if (header_font.font) ImGui::PopFont();
    ImGui::PopID();
    if (!open) continue;
    ImGui::PushID(section.title.c_str());
    draw_comparison_rows(context, section.rows);
    ImGui::PopID();
  }
  ImGui::PopStyleColor();
}

}  // namespace haldora::app

// The Download Options window: the output format, the three options, the
// decoding databases of each bus and the Download and Cancel buttons.

#include <fmt/format.h>

#include <array>
#include <string>
#include <string_view>

#include "haldora/common/forms.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/choices.hpp"
#include "haldora/editors/winforms/combo_box.hpp"
#include "haldora/editors/winforms/modal_window.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/editors/winforms/paths.hpp"
#include "haldora/i18n.hpp"
#include "library/entry.hpp"
#include "sd/destination.hpp"
#include "sd/view.hpp"

namespace haldora::sd::view {

namespace {

namespace wf = editors::winforms;

constexpr std::uint64_t kWindowId = kDownloadOptionsId;
constexpr ImU32 kWarningRed = IM_COL32(220, 20, 60, 255);

ImRect at(const gui::DrawArea& area, float x, float y, float w, float h) {
  const ImVec2 o = area.rect().Min;
  return ImRect({o.x + x, o.y + y}, {o.x + x + w, o.y + y + h});
}

std::size_t encrypted_count(const SdView& view) {
  std::size_t n = 0;
  for (const LogRow& row : collect_selected_rows(view)) n += row.info.encrypted ? 1 : 0;
  return n;
}

// An area for controls that are drawn but take no input.
gui::DrawArea maybe_disabled(const gui::DrawArea& area, bool enabled) {
  gui::DrawArea child = area.child(area.rect(), area.id_seed());
  if (!enabled) child.disable();
  return child;
}

bool check_box(const gui::DrawArea& parent, const ImRect& rect, bool enabled, bool& value, std::string_view caption,
               std::optional<std::string_view> hover = std::nullopt) {
  gui::DrawArea area = maybe_disabled(parent, enabled);
  const gui::AreaInputScope scope(area);
  const gui::Response response = wf::form_check_box(area, rect, value, caption);
  if (hover) wf::hover_tooltip(response, *hover);
  return response.changed;
}

// The first database of a bus entry as the drop-down's choice, written back
// as the entry's only database when the user picks another.
void database_rows(gui::DrawArea& area, SdView& view, const SdViewContext& context) {
  const std::vector<wf::LibraryDatabase> entries =
      context.database_library ? library::picker_databases(*context.database_library)
                               : std::vector<wf::LibraryDatabase>{};
  const ImVec2 origin = area.cursor();
  float y = origin.y;
  for (logs::BusDatabaseEntry& entry : view.bus_databases.entries) {
    const std::string label = fmt::format("{}{}", entry.is_lin ? "LIN" : "CAN", entry.bus_number);
    wf::paint_caption(area.context(), ImRect({origin.x, y + 4.0f}, {origin.x + 48.0f, y + 20.0f}), label,
                      wf::rgb(0x000000));
    std::optional<std::string> choice;
    if (!entry.databases.empty()) choice = entry.databases.front().path;
    const std::optional<std::string> before = choice;
    area.set_cursor({origin.x + 52.0f, y});
    wf::bus_database_picker(area, entries, label, choice, entry.is_lin);
    if (choice != before) {
      entry.databases.clear();
      if (choice) entry.databases.push_back(logs::AssignedDatabase{*choice, 0, {}});
    }
    y = area.cursor().y;
  }
}

}  // namespace

std::string encrypted_warning_text(std::size_t count) {
  if (i18n::current_language() == i18n::UiLanguage::Chinese) {
    return fmt::format("所选日志中有 {} 个已加密。转换它们需要本机的密钥（文件 → 设置 → 加密密钥），且不能合并。", count);
  }
  return fmt::format(
      "{} selected log(s) are encrypted. Converting them needs this PC's key (File → Settings → Encryption keys), "
      "and they can't be merged.",
      count);
}

std::string project_settings_text(std::size_t signals) {
  if (i18n::current_language() == i18n::UiLanguage::Chinese) {
    return fmt::format("使用项目的导出设置（{} 个信号）", signals);
  }
  return fmt::format("Use the project's Export Settings ({} signals)", signals);
}

OptionsAnswer download_options_form(SdView& view, gui::DrawArea& content, const SdViewContext& context,
                                    bool can_start) {
  gui::GuiContext& gui = content.context();
  const DownloadFormat& format = download_format_row(view.download_format);
  const bool zvd = format.extension == "zvd";
  const std::size_t selected = collect_selected_rows(view).size();

  wf::paint_caption(gui, at(content, 12, 15, 96, 17), i18n::tr("Save as"), wf::rgb(0x000000));
  std::array<std::string_view, kDownloadFormats.size()> labels{};
  for (std::size_t i = 0; i < kDownloadFormats.size(); ++i) labels[i] = kDownloadFormats[i].label;
  std::uint64_t chosen = view.download_format < kDownloadFormats.size() ? view.download_format : 8;
  if (wf::combo_box_str_list(content, at(content, 110, 12, 200, 21), "sd-export-format", chosen, labels))
    view.download_format = static_cast<std::uint8_t>(chosen);

  check_box(content, at(content, 12, 44, 300, 17), selected > 1, view.merge_into_one, i18n::tr("Merge into one file"),
            i18n::tr("Join the selected logs (same configuration) in time order"));
  check_box(content, at(content, 12, 66, 300, 17), format.extension == "csv" || format.extension == "parquet",
            view.date_time_column, i18n::tr("Date and time column"));
  check_box(content, at(content, 12, 88, 300, 17), format.extension == "mf4", view.compress_mdf4,
            i18n::tr("Compress MDF4"));

  if (const std::size_t encrypted = encrypted_count(view); !zvd && encrypted > 0) {
    wf::paint_caption(gui, at(content, 12, 110, 406, 28), encrypted_warning_text(encrypted), kWarningRed);
  }

  {
    gui::DrawArea group = maybe_disabled(content, !zvd);
    const gui::AreaInputScope scope(group);
    common::form_group_box(gui, at(group, 12, 140, 406, 216), i18n::tr("Databases"));
    const std::size_t signals = project_export_signal_count(context);
    const bool project_box = context.project && signals > 0;
    if (project_box) {
      check_box(group, at(group, 24, 160, 380, 17), !zvd, view.use_project_export_settings,
                project_settings_text(signals));
    }
    wf::paint_caption(gui, at(group, 24, 182, 380, 17),
                      i18n::tr("Import databases in Library, then assign them to the logger's buses."),
                      wf::rgb(0x000000));
    const ImRect list = at(group, 24, 200, 380, 150);
    wf::stroke_rect(group, list, wf::rgb(0xA9A9A9), 0.0f);
    gui::DrawArea rows = maybe_disabled(group, !(project_box && view.use_project_export_settings));
    const gui::AreaInputScope rows_scope(rows);
    ImGui::SetCursorScreenPos({list.Min.x + 1.0f, list.Min.y + 1.0f});
    ImGui::BeginChild("sd-databases", {list.GetWidth() - 2.0f, list.GetHeight() - 2.0f}, false);
    gui::DrawArea inside = gui::DrawArea::current(gui);
    if (!rows.enabled()) inside.disable();
    inside.set_cursor({inside.rect().Min.x + 4.0f, inside.rect().Min.y + 4.0f});
    database_rows(inside, view, context);
    ImGui::Dummy({1.0f, inside.cursor().y - inside.rect().Min.y});
    ImGui::EndChild();
  }

  OptionsAnswer answer = OptionsAnswer::None;
  {
    gui::DrawArea buttons = maybe_disabled(content, selected > 0 && can_start);
    if (wf::dialog_button(buttons, i18n::tr("Download"), at(content, 262, 366, 75, 23).Min, true))
      answer = OptionsAnswer::Download;
  }
  if (wf::dialog_button(content, i18n::tr("Cancel"), at(content, 343, 366, 75, 23).Min)) answer = OptionsAnswer::Cancel;
  return answer;
}

void download_options_window(SdView& view, gui::GuiContext& gui, const SdViewContext& context, bool can_start) {
  if (!view.show_download_options) return;
  wf::ModalWindow window;
  window.title = i18n::tr("Download Options");
  window.content_size = {430.0f, 400.0f};
  OptionsAnswer answer = OptionsAnswer::None;
  const bool closed = wf::run_modal_window(gui, kWindowId, window, [&](gui::DrawArea& content) {
    answer = download_options_form(view, content, context, can_start);
  });
  if (!closed && answer == OptionsAnswer::None) return;
  view.show_download_options = false;
  wf::forget_window_position(gui, kWindowId);
  if (answer == OptionsAnswer::Download) {
    destination::choose_destinations(view, view.gui, context, view.download_format, view.merge_into_one,
                                     view.date_time_column);
  }
}

}  // namespace haldora::sd::view

#include "pro_health/pane.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "haldora/common/forms.hpp"
#include "haldora/common/text.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/modal_window.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/editors/winforms/text_box.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/gui/fonts.hpp"
#include "haldora/gui/secret_input.hpp"
#include "haldora/i18n.hpp"
#include "pro_health/export.hpp"
#include "pro_health/hosts.hpp"
#include "pro_health/session.hpp"
#include "pro_health/status_rows.hpp"
#include "pro_health/text.hpp"

namespace haldora::pro_health::pane {

namespace {

namespace wf = editors::winforms;
using wf::rgb;

constexpr float kTopBar = 31.0f;

ImRect at(const ImRect& base, float x, float y, float w, float h) {
  return ImRect(base.Min.x + x, base.Min.y + y, base.Min.x + x + w, base.Min.y + y + h);
}

ImFont* monospace_font(gui::GuiContext& context) {
  if (ImFont* mono = gui::registered_monospace_font(*ImGui::GetIO().Fonts)) return mono;
  return wf::imgui_font(context, wf::form_font(context, wf::FormFontFamily::MsSansSerif, 12.5f));
}

void text_at(gui::DrawArea& area, ImVec2 at, std::string_view text, ImU32 colour, const gui::FontId& font) {
  const auto laid = wf::layout_text(area.context(), text, font, colour, false, 0.0f);
  wf::paint_text(area.painter(), at, laid);
}

bool top_bar(ProHealthState& state, gui::DrawArea& area, const gui::FontId& font,
             const gui::GuiContextHandle& handle) {
  gui::GuiContext& context = area.context();
  const ImRect& pane = area.rect();
  const bool idle_at_start = state.connection_state == 0;

  // The connect captions, the status line and the log section titles are
  // the same English words in both languages, as the Zoz's own tools say
  // them.
  const std::string_view connect_caption = state.connection_state != 0 ? "Disconnect" : "Connect (SSH)";
  const float connect_w = wf::one_line_width(context, connect_caption, font) + 40.0f;
  wf::ButtonStyle connect;
  connect.text = connect_caption;
  connect.image = "Voverorodovo.Windows.FormTrace/btnLiveData.Image";
  connect.image_beside_text = true;
  const ImRect connect_rect = at(pane, 3.0f, 2.0f, connect_w, 27.0f);
  const gui::Response pressed = wf::button(area, connect, connect_rect);
  wf::hover_tooltip(pressed, state.connection_state != 0
                                 ? i18n::tr("Log out of the Zoz")
                                 : i18n::tr("Log in to the Zoz over SSH and check it every 5 s (read only)"));
  if (pressed.clicked) {
    if (state.connection_state != 0) {
      disconnect(state);
    } else {
      session::start_worker(state);
    }
  }

  const std::string_view export_caption = i18n::tr("Export Log");
  const float export_w = wf::one_line_width(context, export_caption, font) + 40.0f;
  const ImRect export_rect(connect_rect.Max.x + 2.0f, connect_rect.Min.y, connect_rect.Max.x + 2.0f + export_w,
                           connect_rect.Max.y);
  gui::DrawArea export_area = area.child(area.rect(), area.make_id("export-log"));
  if ((state.rows.empty() && state.log.empty()) || !state.export_job.empty()) export_area.disable();
  wf::ButtonStyle save;
  save.text = export_caption;
  save.image = "Voverorodovo.Windows.FormTrace/btnSave.Image";
  save.image_beside_text = true;
  const gui::Response exported = wf::button(export_area, save, export_rect);
  wf::hover_tooltip(exported, i18n::tr("Save the checks and the Zoz's log as a text file"));
  if (exported.clicked) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    start_export(state, handle, local);
  }

  const ImRect status(export_rect.Max.x + 12.0f, pane.Min.y, pane.Max.x - 6.0f, pane.Min.y + kTopBar);
  if (status.GetWidth() > 0.0f) {
    const ImU32 colour = idle_at_start && state.error_text ? rgb(0xC00000) : rgb(0x696969);
    gui::ClipScope clip(area, status);
    wf::paint_text_aligned(area, status, status_text(state, std::chrono::steady_clock::now()), font, colour,
                           wf::alignment(0, 1));
  }
  return idle_at_start;
}

// Returns the bottom of what it drew.
float login_panel(ProHealthState& state, gui::DrawArea& area, const gui::FontId& font) {
  gui::GuiContext& context = area.context();
  const ImRect& pane = area.rect();
  const float width = column_widths(pane.GetWidth()).checks;
  const ImRect box = at(pane, 6.0f, kTopBar + 6.0f, width, 120.0f);
  common::form_group_box(context, box, i18n::tr("Log in to the KOLVEN Zoz (SSH)"));

  struct Field {
    const char* label;
    std::string* text;
    bool password;
  };
  const Field fields[] = {{"Address", &state.address, false},
                          {"Username", &state.username, false},
                          {"Password", &state.password.text(), true}};
  const float tops[] = {22.0f, 52.0f, 82.0f};
  bool enter = false;
  for (int i = 0; i < 3; ++i) {
    const ImRect label = at(box, 8.0f, tops[i], 80.0f, 23.0f);
    wf::paint_text_aligned(area, label, i18n::tr(fields[i].label), font, rgb(0x000000), wf::alignment(0, 1));
    wf::TextBoxStyle style;
    style.text = fields[i].text;
    style.password = fields[i].password;
    const ImRect field(box.Min.x + 88.0f, box.Min.y + tops[i], box.Max.x - 8.0f, box.Min.y + tops[i] + 23.0f);
    const gui::Response r = wf::text_box(area, style, field);
    if ((r.has_focus || r.lost_focus) &&
        (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
         ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false))) {
      enter = true;
    }
  }
  if (enter) session::start_worker(state);

  const ImRect note(box.Min.x, box.Max.y + 8.0f, box.Max.x, box.Max.y + 68.0f);
  wf::paint_caption(area, note,
                    i18n::tr("Only reads: network and modem state, the upload queue and the logger daemon's log. "
                             "Nothing on the Zoz is changed. The password is not saved."),
                    rgb(0x696969));

  const std::string address(text::trim(state.address));
  if (address.empty()) return note.Max.y;
  const auto hosts = read_ssh_hosts();
  const auto it = hosts.find(address);
  if (it == hosts.end() || it->second.fingerprint.empty()) return note.Max.y;
  wf::ButtonStyle forget;
  forget.text = i18n::tr("Forget this Zoz's key");
  const ImRect button = at(note, 0.0f, note.GetHeight() + 4.0f, 160.0f, 23.0f);
  const gui::Response r = wf::button(area, forget, button);
  wf::hover_tooltip(r, i18n::tr("If the Zoz was reflashed or replaced"));
  if (r.clicked) forget_ssh_host_key(address);
  return button.Max.y;
}

}  // namespace

ModemLogsDrawn modem_logs(const ProHealthState& state, gui::DrawArea& scroll, const gui::FontId& font) {
  ModemLogsDrawn drawn;
  gui::GuiContext& context = scroll.context();
  const gui::FontId bold = wf::form_font(context, wf::FormFontFamily::MsSansSerifBold, 9.75f);
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  if (state.rows.empty()) {
    drawn.reading = true;
    text_at(scroll, ImGui::GetCursorScreenPos(), i18n::tr("Reading the Zoz…"), rgb(0x262626), font);
    ImGui::Dummy({1.0f, 16.0f});
  }
  std::string_view group;
  for (const auto& row : state.rows) {
    if (row.group != group) {
      group = row.group;
      drawn.titles.emplace_back(row.group);
      ImGui::Dummy({1.0f, 4.0f});
      const ImVec2 p = ImGui::GetCursorScreenPos();
      // Group and check names are the Zoz's own English terms in both
      // languages, like the status line and the log titles.
      const auto laid = wf::layout_text(context, row.group, bold, rgb(0x253645), false, 0.0f);
      wf::paint_text(painter, p, laid);
      ImGui::Dummy({laid.size.x, std::max(laid.size.y, 17.0f)});
    }
    const ImVec2 p = ImGui::GetCursorScreenPos();
    scroll.set_cursor(p);
    const StatusRowDrawn line =
        status_row(StatusRow{row.detail, std::string(row.item), static_cast<std::uint8_t>(row.level)}, scroll);
    ImGui::Dummy({line.right - p.x, scroll.cursor().y - p.y});
  }
  if (state.current_report) {
    ImGui::Dummy({1.0f, 6.0f});
    const auto section = [&](const char* title, const std::vector<std::string>& lines) {
      if (lines.empty()) return;
      drawn.sections.emplace_back(title);
      if (ImGui::CollapsingHeader(title)) {
        const ImVec2 p = ImGui::GetCursorScreenPos();
        scroll.set_cursor(p);
        if (line_list(lines, scroll) > 0) ImGui::Dummy({ImGui::GetContentRegionAvail().x, scroll.cursor().y - p.y});
      }
    };
    section("4G modem log", state.current_report->ppp_log);
    section("Wi-Fi / 4G failover log", state.current_report->failover_log);
  }
  return drawn;
}

namespace {

void checks_column(ProHealthState& state, gui::DrawArea& area, const ImRect& column, const gui::FontId& font) {
  gui::GuiContext& context = area.context();
  wf::fill_rect(area, column, rgb(0xFFFFFF), 0.0f);
  wf::stroke_rect(area, column, rgb(0xDCDCDC), 0.0f);
  const ImRect inner(column.Min.x + 6.0f, column.Min.y + 6.0f, column.Max.x - 6.0f, column.Max.y - 6.0f);
  if (inner.GetWidth() <= 0.0f || inner.GetHeight() <= 0.0f) return;
  ImGui::SetCursorScreenPos(inner.Min);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
  ImGui::BeginChild("##pro-health-checks", inner.GetSize(), false);
  ImGui::PopStyleColor();
  gui::DrawArea scroll = gui::DrawArea::current(context);
  wf::apply_form_style(scroll);
  modem_logs(state, scroll, font);
  ImGui::EndChild();
}

void log_column(ProHealthState& state, gui::DrawArea& area, const ImRect& column) {
  gui::GuiContext& context = area.context();
  wf::fill_rect(area, column, rgb(0xFFFFFF), 0.0f);
  wf::stroke_rect(area, column, rgb(0xDCDCDC), 0.0f);
  const ImRect inner(column.Min.x + 1.0f, column.Min.y + 1.0f, column.Max.x - 1.0f, column.Max.y - 1.0f);
  ImFont* font = monospace_font(context);
  const float size = wf::points_to_units(12.5f);
  const float row_height = std::round(size) + 1.0f;
  ImGui::SetCursorScreenPos(inner.Min);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0.0f, 0.0f});
  ImGui::BeginChild("##pro-health-log", inner.GetSize(), false, ImGuiWindowFlags_HorizontalScrollbar);
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(state.log.size()), row_height);
  while (clipper.Step()) {
    show_log_rows(static_cast<std::size_t>(clipper.DisplayStart), static_cast<std::size_t>(clipper.DisplayEnd), state,
                  row_height, font, size);
  }
  clipper.End();
  ImGui::EndChild();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
}

// `top`: where the columns start, below the top bar.
void results_view(ProHealthState& state, gui::DrawArea& area, const gui::FontId& font, float top) {
  const ImRect& pane = area.rect();
  const ColumnWidths widths = column_widths(pane.GetWidth());
  const ImRect left(pane.Min.x + 6.0f, top, pane.Min.x + 6.0f + widths.checks, pane.Max.y - 4.0f);
  if (left.GetHeight() <= 0.0f) return;
  checks_column(state, area, left, font);
  const ImRect right(left.Max.x + 8.0f, left.Min.y - 2.0f, left.Max.x + 8.0f + widths.log, left.Max.y);
  if (right.GetWidth() >= 40.0f && right.GetHeight() >= 40.0f) log_column(state, area, right);
}

void message_box(ProHealthState& state, gui::GuiContext& context) {
  if (!state.message_box) return;
  const std::uint8_t answer = wf::modal_message_box(context, kMessageBoxId, *state.message_box);
  if (answer == wf::kNoMessageResult) return;
  state.message_box.reset();
  const auto fingerprint = std::exchange(state.pending_fingerprint, std::nullopt);
  if (fingerprint && answer == 2) {
    remember_ssh_host(text::trim(state.address), *fingerprint, text::trim(state.username));
    session::start_worker(state);
  }
}

}  // namespace

bool shows_login_panel(const ProHealthState& state) {
  if (state.connection_state != 0) return false;
  // After a Disconnect the last checks stay on screen and the password is
  // gone, so Connect there only says what is missing: the fields come back
  // in place of the checks, or the user could never log in again.
  return state.rows.empty() || state.error_text == session::kMissingLoginText;
}

ColumnWidths column_widths(float width) {
  ColumnWidths widths;
  widths.checks = std::min(width * 0.5f, 470.0f);
  // 6 before the checks, 8 between the columns and 4 after the log.
  widths.log = width - 6.0f - widths.checks - 8.0f - 4.0f;
  return widths;
}

bool is_failure_line(std::string_view text) {
  return text.starts_with("No space available") || text.find("TIMED_OUT") != std::string_view::npos ||
         text.starts_with("Abort file transfer") || text.find("Upload failed") != std::string_view::npos;
}

std::string status_text(const ProHealthState& state, std::chrono::steady_clock::time_point now) {
  const std::string_view address = text::trim(state.address);
  switch (state.connection_state) {
    case 1:
      return fmt::format("Connecting to {}…", address);
    case 2: {
      std::string text = fmt::format("Connected to {} as {}", address, text::trim(state.username));
      if (state.last_update) {
        const auto since = std::chrono::duration_cast<std::chrono::seconds>(now - *state.last_update).count();
        text += fmt::format(" · updated {} s ago", std::max<std::int64_t>(since, 0));
      }
      return text;
    }
    default:
      return state.error_text ? *state.error_text
                              : std::string("KOLVEN Zoz: log in over SSH to see what it is doing (read only).");
  }
}

void show_log_rows(std::size_t first, std::size_t last, const ProHealthState& state, float row_height, ImFont* font,
                   float size) {
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  const float width = std::max(ImGui::GetContentRegionAvail().x, 200.0f);
  std::string line;
  for (std::size_t i = first; i < last && i < state.log.size(); ++i) {
    const ProLogEntry& entry = state.log[i];
    line.clear();
    common::format_log_entry(common::LogEntry{entry.text, entry.time, entry.count}, line);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float text_w = font->CalcTextSizeA(size, FLT_MAX, 0.0f, line.data(), line.data() + line.size()).x;
    const bool failure = is_failure_line(entry.text);
    if (failure) painter.AddRectFilled(p, {p.x + text_w + 6.0f, p.y + row_height}, rgb(0xC00000));
    painter.AddText(font, size, {p.x + 3.0f, p.y + 0.5f}, failure ? rgb(0xFFFFFF) : rgb(0x000000), line.data(),
                    line.data() + line.size());
    // A long line widens the content, so it is reached by scrolling sideways.
    ImGui::Dummy({std::max(width, text_w + 6.0f), row_height});
  }
}

void disconnect(ProHealthState& state) {
  ++state.connection_counter;
  state.export_outcome.reset();
  if (state.worker) {
    state.worker->stop->store(true);
    state.worker.reset();
  }
  state.password.clear();
  // The password box's editor keeps copies of what was typed into it.
  gui::wipe_text_input_state();
  state.connection_state = 0;
}

void start_export(ProHealthState& state, const gui::GuiContextHandle& context, const std::tm& local_now) {
  file_picker::FileDialog dialog = file_picker::new_dialog(*context);
  dialog.set_file_name(default_export_name(local_now));
  dialog.add_filter(std::string(i18n::tr("Log")), {"log", "txt"});
  if (!state.export_job.empty()) return;

  ExportInputs inputs;
  inputs.dialog = std::move(dialog);
  inputs.snapshot.address = state.address;
  const std::time_t now = std::time(nullptr);
  localtime_r(&now, &inputs.snapshot.taken_at);
  inputs.snapshot.rows = state.rows;
  if (state.current_report) {
    inputs.snapshot.report_logs.emplace(state.current_report->ppp_log, state.current_report->failover_log);
  }
  inputs.snapshot.log = state.log;
  file_picker::spawn_job(state.export_job, context, "Export Log", true, std::move(inputs), export_log_job);
  // Started only when the busy slot was free; otherwise the click had no effect.
  if (state.export_job.empty()) return;
  state.export_request = ProExportSession{state.address, state.username, state.connection_counter};
}

void show_pro_health(ProHealthState& state, gui::DrawArea& area, const gui::GuiContextHandle& handle) {
  gui::GuiContext& context = area.context();
  wf::apply_form_style(area);
  const gui::FontId font = wf::form_font(context, wf::FormFontFamily::MsSansSerif, 8.25f);
  const ImRect& pane = area.rect();
  wf::fill_rect(area, pane, rgb(0xF5F5F5), 0.0f);
  wf::fill_rect(area, ImRect(pane.Min, {pane.Max.x, pane.Min.y + kTopBar}), rgb(0xFFFFFF), 0.0f);
  top_bar(state, area, font, handle);
  if (shows_login_panel(state)) {
    login_panel(state, area, font);
  } else {
    results_view(state, area, font, pane.Min.y + kTopBar + 6.0f);
  }
  message_box(state, context);
}

}  // namespace haldora::pro_health::pane

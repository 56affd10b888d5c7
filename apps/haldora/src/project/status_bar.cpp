#include "project/status_bar.hpp"

#include <imgui.h>

#include <algorithm>

#include "app/app.hpp"
#include "device/status_strip.hpp"
#include "haldora/icons/greyed.hpp"
#include "haldora/i18n.hpp"
#include "haldora/project/main_window.hpp"
#include "project/jobs.hpp"
#include "project/tools.hpp"
#include "haldora/gui/hover.hpp"

namespace haldora::project::main_window {

namespace {

constexpr ImU32 kHoverBack = IM_COL32(255, 255, 240, 255);
constexpr ImU32 kHoverText = IM_COL32(68, 68, 68, 255);
constexpr ImU32 kErrorText = IM_COL32(192, 0, 0, 255);
constexpr ImU32 kItemSeparator = IM_COL32(160, 160, 160, 255);
constexpr float kJobBarWidth = 120.0f;

ImU32 from_rgba(std::uint32_t rgba) {
  if (rgba == 0xFFFFFFFFu) return IM_COL32_WHITE;
  return IM_COL32((rgba >> 24) & 0xFF, (rgba >> 16) & 0xFF, (rgba >> 8) & 0xFF, rgba & 0xFF);
}

// The hover help on a light ivory ground, so that it reads on the bar.
void hover_label(std::string_view text) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
  ImGui::GetWindowDrawList()->AddRectFilled({at.x - 3.0f, at.y - 1.0f}, {at.x + size.x + 3.0f, at.y + size.y + 1.0f},
                                            kHoverBack);
  ImGui::PushStyleColor(ImGuiCol_Text, kHoverText);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
}

// A thin upright rule between two items of the bar, so that a hover text
// and the message after it never read as one sentence.
void item_separator() {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float height = ImGui::GetTextLineHeight();
  ImGui::GetWindowDrawList()->AddRectFilled({at.x, at.y}, {at.x + 1.0f, at.y + height}, kItemSeparator);
  ImGui::Dummy({1.0f, height});
}

}  // namespace

std::vector<RunningJob> running_jobs(const app::App& app) {
  std::vector<RunningJob> jobs;
  for (const ProjectJob& job : app.project_window.jobs) {
    RunningJob shown{shown_label(job), std::nullopt};
    if (job.shared_cell) {
      shown.progress = std::pair{job.shared_cell->sent.load(std::memory_order_relaxed),
                                 job.shared_cell->total.load(std::memory_order_relaxed)};
    }
    jobs.push_back(std::move(shown));
  }
  return jobs;
}

float job_fraction(std::uint64_t done, std::uint64_t total) {
  return static_cast<float>(static_cast<double>(done) / static_cast<double>(total == 0 ? 1 : total));
}

std::optional<std::string> hover_help(gui::GuiContext& context, int now) {
  if (const auto card = context.memory().read<scheme::HoverCardSlot>(scheme::hover_card_key());
      card && card->frame + 1 >= now && !card->text.empty())
    return card->text;
  if (const auto record = context.memory().read<common::HoverRecord>(common::kHoverRecordId);
      record && now - record->frame < 2 && !record->text.empty())
    return record->text;
  return std::nullopt;
}

StatusBarDrawn status_bar(app::App& app, gui::GuiContext& context, const StatusBarSeams& seams) {
  StatusBarDrawn drawn;
  bool first = true;
  const auto next_item = [&] {
    if (!first) {
      ImGui::SameLine();
      item_separator();
      ImGui::SameLine();
    }
    first = false;
  };
  if (seams.connection_strip) {
    next_item();
    const std::uint8_t choice = seams.connection_strip(app, context);
    if (choice < kNoInterfaceChoice && seams.switch_interface) seams.switch_interface(app, choice);
  }
  drawn.hover = hover_help(context, ImGui::GetFrameCount());
  if (drawn.hover) {
    next_item();
    hover_label(*drawn.hover);
  }
  for (const RunningJob& job : running_jobs(app)) {
    next_item();
    const std::string label = job.label.str();
    ImGui::TextUnformatted(label.c_str());
    if (job.progress) {
      ImGui::SameLine();
      const float fraction = job_fraction(job.progress->first, job.progress->second);
      ImGui::PushID(static_cast<int>(drawn.fractions.size()));
      progress_bar(kJobBarWidth, fraction, "");
      ImGui::PopID();
      drawn.fractions.push_back(fraction);
    }
  }
  ProjectWindowState& window = app.project_window;
  if (window.project_status) {
    next_item();
    // Written out now, so a language switch changes a text already shown.
    const std::string whole = window.project_status->str();
    // Cut with "…" where the row meets the window's right edge; the whole
    // message shows under the pointer.
    const float room = ImGui::GetWindowPos().x + ImGui::GetWindowSize().x - 4.0f - ImGui::GetCursorScreenPos().x;
    const std::string text = device::elided(whole, std::max(room, 0.0f), [](std::string_view t) {
      return ImGui::CalcTextSize(t.data(), t.data() + t.size()).x;
    });
    if (window.project_status_is_error) ImGui::PushStyleColor(ImGuiCol_Text, kErrorText);
    ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
    if (window.project_status_is_error) ImGui::PopStyleColor();
    drawn.status_shown = true;
    window.project_status_shown = true;
    if (ImGui::IsItemHovered()) {
      const std::string dismiss(i18n::tr("Click to dismiss"));
      gui::hover_box(text == whole ? dismiss : whole + "\n" + dismiss);
      if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) window.project_status.reset();
    }
  }
  return drawn;
}

void add_text_label(std::uint32_t rgba, std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, from_rgba(rgba));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
}

}  // namespace haldora::project::main_window

namespace haldora::library {

namespace {
constexpr float kMessageSize = 11.0f;
constexpr ImU32 kLineColour = IM_COL32(68, 68, 68, 255);

// Wrapped at the pane's right edge: a narrow pane shows the whole message
// on more lines instead of cutting its end off.
void sized_text(std::string_view text, ImU32 colour) {
  ImFont* font = ImGui::GetFont();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float wrap = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const ImVec2 size = font->CalcTextSizeA(kMessageSize, FLT_MAX, wrap, text.data(), text.data() + text.size());
  ImGui::GetWindowDrawList()->AddText(font, kMessageSize, at, colour, text.data(), text.data() + text.size(), wrap);
  ImGui::Dummy(size);
}
}  // namespace

void message_line(std::string_view text) { sized_text(text, kLineColour); }

bool dismissable_message(std::string_view text) {
  ImGui::PushID("dismissable");
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const char* cross = "\xC3\x97";  // ×
  ImFont* font = ImGui::GetFont();
  const ImVec2 glyph = font->CalcTextSizeA(kMessageSize, FLT_MAX, 0.0f, cross);
  const ImVec2 button{glyph.x + 6.0f, glyph.y + 2.0f};
  const bool clicked = ImGui::InvisibleButton("dismiss", button);
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  if (hovered) painter.AddRectFilled(at, {at.x + button.x, at.y + button.y}, IM_COL32(215, 221, 218, 255), 2.0f);
  painter.AddText(font, kMessageSize, {at.x + 3.0f, at.y + 1.0f}, ImGui::GetColorU32(ImGuiCol_Text), cross);
  if (hovered) gui::hover_box(i18n::tr("Dismiss"));
  ImGui::SameLine();
  sized_text(text, ImGui::GetColorU32(ImGuiCol_Text));
  ImGui::PopID();
  return clicked;
}

void message_lines(PaneMessages& messages) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {2.0f, 2.0f});
  for (const std::string& line : messages.lines) message_line(line);
  if (messages.dismissable && dismissable_message(*messages.dismissable)) messages.dismissable.reset();
  ImGui::PopStyleVar();
}

}  // namespace haldora::library

/*
 * Draws progress bars and carries progress from a job to the frame that shows it. The job reports
 * events through the callback made by export_progress; stage texts go into JobProgress under its
 * lock and percentages into an atomic. In each frame progress_bar_with_cancel reads both, draws
 * the bar and sets the cancel flag when its button is pressed. The job has to look at that flag
 * itself, as nothing here stops it.
 */
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <variant>

#include "haldora/common/progress.hpp"
#include "haldora/i18n.hpp"
#include "haldora/project/main_window.hpp"

namespace haldora::project::main_window {

ProgressBarResponse progress_bar(float width, float fraction, std::string_view text) {
  // 8.25-point form type at 96 dots per inch, the bar at least 16 high.
  constexpr float kCaptionSize = 11.0f;
  const float height = std::max(16.0f, kCaptionSize);
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const ImVec2 max{min.x + width, min.y + height};
  // Reserves the space and gives the hover state read at the end. ImGui does not accept an
  // invisible button of zero size, hence the least width of 1.
  ImGui::InvisibleButton("##progress", ImVec2(std::max(width, 1.0f), height));
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(min, max, IM_COL32(230, 230, 230, 0xFF), 2.0f);
  // A negative fraction (or one that is not a number) shows nothing done.
  const float done = fraction > 0.0f ? std::min(fraction, 1.0f) : 0.0f;
  // One pixel on each side is left for the border: width 200 at 0.5 fills 198 * 0.5 = 99.
  const float bar = (width - 2.0f) * done;
  if (bar > 0.0f) {
    draw->AddRectFilled({min.x + 1.0f, min.y + 1.0f}, {min.x + 1.0f + bar, max.y - 1.0f}, IM_COL32(6, 176, 37, 0xFF));
  }
  draw->AddRect(min, max, IM_COL32(188, 188, 188, 0xFF), 2.0f);
  if (!text.empty()) {
    ImFont* font = ImGui::GetFont();
    const char* begin = text.data();
    const char* end = begin + text.size();
    const ImVec2 extent = font->CalcTextSizeA(kCaptionSize, FLT_MAX, 0.0f, begin, end);
    // Centred between insets of 6 on either side, clipped to them.
    const ImVec4 clip{min.x + 6.0f, min.y, max.x - 6.0f, max.y};
    // A caption wider than this gives a negative offset below and loses both ends about equally to
    // the clip.
    const float inner = width - 12.0f;
    const ImVec2 at{std::floor(min.x + 6.0f + (inner - extent.x) * 0.5f), std::floor(min.y + (height - extent.y) * 0.5f)};
    draw->AddText(font, kCaptionSize, at, IM_COL32(0, 0, 0, 0xFF), begin, end, 0.0f, &clip);
  }
  return {min, max, ImGui::IsItemHovered()};
}

}  // namespace haldora::project::main_window

namespace haldora::common {

void set_progress_text(JobProgress& progress, const fenwyr_files::export_::ProgressEvent& event) {
  if (const auto* stage = std::get_if<fenwyr_files::export_::Stage>(&event)) {
    // Copied before the lock and swapped under it, so the allocation, and the freeing of the old
    // text when owned goes out of scope, happen outside the lock.
    std::string owned = stage->text;
    std::lock_guard lock(progress.text_lock);
    progress.text.swap(owned);
    return;
  }
  const std::int32_t value = std::get<fenwyr_files::export_::Percent>(event).value;
  // Clamped while still signed, since -1 as unsigned would be a huge percentage.
  progress.percent.store(static_cast<std::uint32_t>(std::clamp<std::int32_t>(value, 0, 100)),
                         std::memory_order_relaxed);
}

void report_progress(JobProgress& progress, const fenwyr_files::export_::ProgressEvent& event) {
  set_progress_text(progress, event);
}

void report_progress_shared(SharedProgress& shared, const fenwyr_files::export_::ProgressEvent& event) {
  set_progress_text(*shared.progress, event);
}

// The callback shares ownership of the progress, so the object stays alive for as long as the
// callback does.
fenwyr_files::export_::ExportProgress export_progress(std::shared_ptr<JobProgress> progress) {
  return fenwyr_files::export_::ExportProgress(
      [shared = SharedProgress{std::move(progress)}](const fenwyr_files::export_::ProgressEvent& event) mutable {
        report_progress_shared(shared, event);
      });
}

float progress_bar_width(float available, bool cancellable, float largest) {
  constexpr float kLeast = 80.0f;
  const float wanted = cancellable ? available - 80.0f : available;
  // A cancellable bar leaves 80 for the button: 300 available gives 220, while 100 gives 20 and is
  // raised to 80. The upper bound never falls under kLeast, because std::clamp needs ordered
  // bounds.
  return std::clamp(wanted, kLeast, std::max(kLeast, largest));
}

// Returns true only in the frame in which Cancel is pressed; while the flag is set the button
// stays visible but disabled.
bool progress_bar_with_cancel(JobProgress& progress, bool cancellable, float largest_width) {
  // A stage the job names is one of a few fixed texts: it is shown in the
  // language of the frame; any other text (a file name in it) as reported.
  const std::string reported = progress.copy_text();
  const std::string_view text = i18n::tr(std::string_view(reported));
  const float width = progress_bar_width(ImGui::GetContentRegionAvail().x, cancellable, largest_width);
  const float fraction = static_cast<float>(progress.percent.load(std::memory_order_relaxed)) / 100.0f;
  // The bar's own id text is fixed, so the address keeps several jobs in one window apart.
  ImGui::PushID(&progress);
  project::main_window::progress_bar(width, fraction, text);
  bool pressed = false;
  if (cancellable) {
    ImGui::SameLine();
    const bool cancelled = progress.cancel.is_set();
    ImGui::BeginDisabled(cancelled);
    ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0xE1, 0xE1, 0xE1, 0xFF));
    ImGui::PushStyleColor(ImGuiCol_Border, IM_COL32(0xAD, 0xAD, 0xAD, 0xFF));
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 0, 0, 0xFF));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    // The program's 16-pixel type is 12 points at 96 dots per inch.
    const char* caption = i18n::tr("Cancel");
    const ImVec2 label = ImGui::CalcTextSize(caption);
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 size{std::max(75.0f, label.x + style.FramePadding.x * 2.0f),
                      std::max(23.0f, label.y + style.FramePadding.y * 2.0f)};
    if (ImGui::Button(caption, size) && !cancelled) {
      progress.cancel.set();
      pressed = true;
    }
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(3);
    ImGui::EndDisabled();
  }
  ImGui::PopID();
  return pressed;
}

}  // namespace haldora::common

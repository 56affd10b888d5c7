#pragma once
// Formatting the connected logger's SD card: the window that walks the user
// from the warning through the optional partition editor and the
// confirmation to the running indicator and the result, and the job that
// sends the one format command and waits while the logger rebuilds its card.
//
// The window never talks to the logger: on Yes it hands the layout to the
// SD actions, which check the connection and start the job. Everything but
// the job body runs on the GUI thread.

#include <imgui.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "haldora/file_picker.hpp"
#include "haldora/gui/context.hpp"
#include "haldora/i18n_text.hpp"
#include "kolven_link/link.hpp"

namespace haldora::format {

using Link = std::shared_ptr<kolven_link::LoggerLink>;
using TimePoint = std::chrono::steady_clock::time_point;

// None: one partition, no table sent. Otherwise 1 to 4 percentages, Master
// first.
using PartitionLayout = std::optional<std::vector<std::uint8_t>>;

// What the job reports: nothing on success, else the sentence the user sees,
// kept as its pattern and values: the job's thread runs in English, the
// window writes it out in the language shown.
using FormatJobResult = std::expected<void, i18n::Text>;
using FormatJob = file_picker::JobSlot<FormatJobResult>;

inline constexpr std::string_view kFormatLabel = "format";
inline constexpr std::array<std::string_view, 4> kPartitionNames = {"Master", "Backup 1", "Backup 2", "Backup 3"};
inline constexpr std::uint32_t kMaxPartitions = 4;
inline constexpr std::uint32_t kMinPercent = 10;

// The waits after the logger answered the command.
inline constexpr std::chrono::seconds kSingleSettle{5};
inline constexpr std::chrono::seconds kTableSettle{10};

inline constexpr std::string_view kNotConnected = "The logger is not connected. Nothing was formatted.";
inline constexpr std::string_view kOtherLogger = "A different logger is connected now. Nothing was formatted.";
inline constexpr std::string_view kBusy = "The logger is busy. Wait for it to finish, then format again.";
inline constexpr std::string_view kNoPartitionSupport = "This logger's firmware does not support SD card partitions";

// The steps of the window, each with its own data.
struct Closed {};
struct Warning {};
struct Partitions {
  std::optional<std::size_t> selected;
  std::vector<std::string> texts;
  std::uint32_t count = kMaxPartitions;
};
struct Confirm {
  PartitionLayout layout;
};
struct Running {
  FormatJob job;
  TimePoint started{};
};
struct Done {
  i18n::Text message;  // written out when drawn
  bool success = false;
};
using FormatStep = std::variant<Closed, Warning, Partitions, Confirm, Running, Done>;

struct FormatErrorBox {
  std::string title;
  std::string message;
};

struct SdFormatWindow {
  bool card_info_known = false;
  std::uint64_t log_count = 0;
  std::optional<std::uint64_t> card_size;  // MiB
  std::string serial;
  bool partitions_supported = false;
  FormatStep step = Closed{};
  std::optional<FormatErrorBox> error_box;
  // The clock the marquee and the Running step read; tests give theirs.
  std::function<TimePoint()> clock = [] { return std::chrono::steady_clock::now(); };
};

// What a frame of the window asks of the SD actions.
struct Nothing {};
struct Finished {};
struct Start {
  PartitionLayout layout;
};
using FormatOutcome = std::variant<Nothing, Finished, Start>;

bool is_running(const SdFormatWindow& window);
bool is_closed(const SdFormatWindow& window);

// Replaces the step; a change of step forgets the remembered places of the
// window's frames, so the next one opens centred. `gui` may be null.
void set_step(SdFormatWindow& window, FormatStep step, gui::GuiContext* gui);

// The window's frame and box identities: the salt "haldora-format" and a name.
std::uint64_t window_id(std::string_view name);

// ---- Partition editor ------------------------------------------------------

// The even split of 100 over n rows: 100 / n each, the rest on the last.
std::vector<std::string> even_split(std::uint32_t n);
// The count box changed to n: the texts split evenly, a selection at or past
// n dropped.
void change_count(Partitions& step, std::uint32_t n);
// Typed characters a percentage accepts: 0-9, space and "%".
bool percent_char(ImWchar c);
// Trimmed, trailing "%" removed, trimmed again.
std::string clean_percentage(std::string_view text);
// The cleaned text as an unsigned 32-bit decimal (an optional leading "+").
std::optional<std::uint32_t> parse_percentage(std::string_view text);

// The three cells of row i.
struct PartitionRowCells {
  std::string name;
  std::string percent;  // the cleaned text with " %", empty for an empty one
  std::string gigabytes;
};
PartitionRowCells partition_row(std::size_t index, std::string_view text, std::optional<std::uint64_t> card_size);

struct StatusLine {
  std::string text;
  bool red = false;
};
StatusLine status_line(const std::vector<std::string>& texts, std::optional<std::uint64_t> card_size);

// One segment of the layout bar, in x from the bar's left edge.
struct BarSegment {
  float left = 0.0f;
  float right = 0.0f;
  ImU32 colour = 0;
  std::size_t row = 0;
};
std::vector<BarSegment> layout_segments(const std::vector<std::string>& texts, float bar_width);
ImU32 segment_colour(std::size_t index);

// OK's checks, stopping at the first failure: the layout or the sentence.
std::expected<std::vector<std::uint8_t>, std::string> validate(const std::vector<std::string>& texts);

// ---- Steps -------------------------------------------------------------------

enum class WarningChoice : std::uint8_t { Single, Multi, Cancel };
void on_warning(SdFormatWindow& window, WarningChoice choice, gui::GuiContext* gui);
// OK in the partition editor: Confirm, or the error box.
void on_partitions_ok(SdFormatWindow& window, gui::GuiContext* gui);
// The confirmation's answer (a message box value): Start on Yes.
FormatOutcome on_confirm_answer(SdFormatWindow& window, std::uint8_t answer, gui::GuiContext* gui);
// The Running step's poll: Finished once the job reported.
FormatOutcome poll_running(SdFormatWindow& window, gui::GuiContext* gui);

std::string confirmation_text(const SdFormatWindow& window, const PartitionLayout& layout);
std::string running_text(const SdFormatWindow& window);

// The marquee block's left edge from the track's left edge (before clipping).
float marquee_offset(double elapsed_seconds, float track_width);

// Draws the current step and applies the user's clicks.
FormatOutcome show_format_window(SdFormatWindow& window, gui::GuiContext& gui);

// ---- Job ---------------------------------------------------------------------

std::chrono::nanoseconds settle_time(const PartitionLayout& layout);

// The job body: the partition check, the command, the settle wait.
FormatJobResult format_job(kolven_link::LoggerLink& link, const PartitionLayout& layout,
                           std::chrono::nanoseconds settle, const kolven_link::Sleeper& sleeper);

// Starts the job on a thread of its own (neither the busy slot nor a
// pending-job ticket: the Running step itself marks the logger busy) and
// puts the window into Running. An empty sleeper sleeps for real.
void start_format_job(SdFormatWindow& window, Link link, PartitionLayout layout, const gui::GuiContextHandle& gui,
                      kolven_link::Sleeper sleeper = {});

}  // namespace haldora::format

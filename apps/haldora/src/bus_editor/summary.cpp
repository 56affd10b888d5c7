/*
 * Turns a project into the lines of its configuration summary and paints them as a page.
 * summary_lines walks the project's interfaces and lets a helper for each settings type append
 * sentences to one string, which append_pieces cuts into lines again at the line breaks. The lines
 * gather in a logging and a transmitting group, so that a heading appears only when its group has
 * content. Live data, sleep and downsampling lines follow, and summary_text lays the result out
 * from top to bottom. The summary is built anew on each call and nothing is stored.
 */
#include "bus_editor/summary.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <variant>

#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/i18n.hpp"
#include "haldora/i18n_format.hpp"

namespace haldora::bus_editor {

namespace wf = editors::winforms;
using haldora_model::buses::BusSettings;
using haldora_model::buses::CustomSettings;
using haldora_model::buses::InputSettings;
using haldora_model::buses::InterfaceKind;
using haldora_model::buses::LinSettings;
using haldora_model::project::LocalDateTime;
using haldora_model::project::Project;
using haldora_model::project::ProjectInterface;

namespace {

// Each logged item's sentence ends so; the pieces of one interface's text
// are split at the line breaks again. Every sentence is looked up as a
// pattern and filled in, so that the Chinese summary reads as one sentence
// around the same numbers; the ending is looked up on its own as it closes
// many of them.
constexpr std::string_view kToMaster = " to Internal Storage Master Partition\r\n";
// Has to match the break that ends kToMaster, as append_pieces splits at exactly these two
// characters. A translated ending without it would run two items together on one line.
constexpr std::string_view kBreak = "\r\n";

std::string_view to_master() { return i18n::tr(kToMaster); }

// Each setting that is on adds one sentence, and an empty filter list adds none. Three hardware
// filters on bus 1 give "Filter (3 items) from CAN1" followed by the common ending.
void bus_text(std::string& out, const BusSettings& can, std::uint8_t n) {
  if (can.log_all != 0) out += i18n::trf("All messages from CAN{}{}", n, to_master());
  if (can.log_can_errors != 0) out += i18n::trf("Errors from CAN{}{}", n, to_master());
  if (!can.hardware_filters.empty())
    out += i18n::trf("Filter ({} items) from CAN{}{}", can.hardware_filters.size(), n, to_master());
  if (!can.j1939_filters.empty())
    out += i18n::trf("J1939Filter ({} items) from CAN{}{}", can.j1939_filters.size(), n, to_master());
}

// Only LIN buses 0 and 1 have an active schedule table.
bool has_active_schedule(const Project& project, std::uint8_t bus) {
  if (bus == 0) return project.lin_schedule_draft_1.has_value();
  if (bus == 1) return project.lin_schedule_draft_2.has_value();
  return false;
}

void lin_text(std::string& out, const LinSettings& lin, const Project& project, std::uint8_t n) {
  if (lin.log_all != 0) out += i18n::trf("All messages from LIN{}", to_master());
  // A table may stay stored for a bus whose master mode is not 1, so both conditions are needed
  // before it is listed as in use.
  if (lin.master_mode == 1 && has_active_schedule(project, n)) out += i18n::trf("Use LIN Schedule Tables{}", kBreak);
}

// Lists hold one entry per configured input, while the motion sensors are optionals that are
// absent when unused. The GNSS items of the same settings are not handled here; summary_lines adds
// them after this text.
void inputs_text(std::string& out, const InputSettings& inputs) {
  for (const auto& analog : inputs.analog)
    out += i18n::trf("Analog {} ({} ms){}", analog.input_number, analog.sampling_rate, to_master());
  for (const auto& digital : inputs.digital)
    out += i18n::trf("Digital {} ({} ms){}", digital.input_number, digital.sampling_rate, to_master());
  if (inputs.accelerometer)
    out += i18n::trf("Accelerometer ({} ms){}", inputs.accelerometer->sampling_rate, to_master());
  if (inputs.gyroscope) out += i18n::trf("Gyroscope ({} ms){}", inputs.gyroscope->sampling_rate, to_master());
  if (inputs.orientation)
    out += i18n::trf("Orientation ({} ms){}", inputs.orientation->sampling_rate, to_master());
  if (inputs.imu_configuration) out += i18n::trf("IMU Configuration{}", to_master());
}

// The periodic table, the hardware-information messages (sent when their
// trigger message arrives) and the device channels of a custom bus.
void custom_text(std::string& out, const CustomSettings& custom) {
  // A bus counts as a target as soon as one row sends to it. Two rows, one to CAN0 and one to CAN0
  // and CAN2, give "Periodic messages (2 items) to CAN0, CAN2".
  std::array<bool, 4> targeted{};
  for (const auto& row : custom.messages) {
    targeted[0] = targeted[0] || row.can0;
    targeted[1] = targeted[1] || row.can1;
    targeted[2] = targeted[2] || row.can2;
    targeted[3] = targeted[3] || row.can3;
  }
  std::string buses;
  for (std::size_t k = 0; k < targeted.size(); ++k) {
    if (!targeted[k]) continue;
    if (!buses.empty()) buses += ", ";
    buses += fmt::format("CAN{}", k);
  }
  // The count is that of the whole table, not of the rows per bus. When no row has a target, the
  // line is left out even though rows exist.
  if (!buses.empty()) out += i18n::trf("Periodic messages ({} items) to {}{}", custom.messages.size(), buses, kBreak);
  if (!custom.triggered_messages.empty()) {
    const auto& first = custom.triggered_messages.front();
    if (first.can0) {
      out += i18n::trf("Hardware Information messages on CAN 0{}", kBreak);
    } else if (first.can1) {
      out += i18n::trf("Hardware Information messages on CAN 1{}", kBreak);
    }
    if (first.can2) out += i18n::trf("Hardware Information messages on CAN 2{}", kBreak);
    if (first.can3) out += i18n::trf("Hardware Information messages on CAN 3{}", kBreak);
  }
  if (!custom.internal_parameter_messages.empty())
    out += i18n::trf("Device channels ({} items){}", custom.internal_parameter_messages.size(), kBreak);
}

void append_pieces(std::vector<SummaryLine>& group, std::string_view text) {
  while (!text.empty()) {
    // "A\r\nB\r\n" gives the lines A and B: the break after B leaves an empty rest, which ends the
    // loop without a blank line. Text without a closing break is taken whole, since substr accepts
    // npos as its length.
    const std::size_t end = text.find(kBreak);
    const std::string_view piece = text.substr(0, end);
    // Empty pieces are dropped because an empty line serves as the gap push_heading puts before a
    // section.
    if (!piece.empty()) group.push_back({std::string(piece), false});
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + kBreak.size());
  }
}

void sleep_lines(std::vector<SummaryLine>& lines, const haldora_model::project::ProjectGeneral& general) {
  push_heading(lines, i18n::tr("Sleep/Wake Settings:"));
  switch (general.sleep_mode) {
    case haldora_model::project::kNoSleep:
      lines.push_back({std::string(i18n::tr("Sleep Mode: No Sleep")), false});
      // The idle time and the wake-up conditions below describe a logger that sleeps, so they are
      // left out in this mode.
      return;
    case haldora_model::project::kDeepSleep:
      lines.push_back({std::string(i18n::tr("Sleep Mode: Deep Sleep")), false});
      break;
    case haldora_model::project::kNormalSleep:
      lines.push_back({std::string(i18n::tr("Sleep Mode: Normal Sleep")), false});
      break;
    // An unknown mode gets no mode line of its own, but the idle time and wake-up lines still
    // follow.
    default:
      break;
  }
  lines.push_back(
      {i18n::trf("Go to sleep when there is no CAN activity for {} minutes", general.can_sleep_minutes), false});
  // The helper does the translation lookup itself, so it must be given the English text and not
  // one already translated.
  const auto line = [&](const char* english) { lines.push_back({std::string(i18n::tr(english)), false}); };
  if (general.wake_on_can0 != 0) line("Wake up on activity over CAN 0");
  if (general.wake_on_can1 != 0) line("Wake up on activity over CAN 1");
  if (general.wake_on_movement != 0) line("Wake up on movement");
  // Both timed wake-ups read the same wake_time: this one shows its date and time, the daily one
  // the time of day alone.
  if (general.wake_once != 0)
    lines.push_back({i18n::trf("Wake up once at {}", wake_date_time_text(general.wake_time)), false});
  if (general.wake_every_day != 0)
    lines.push_back({i18n::trf("Wake up every day at {}", wake_time_of_day_text(general.wake_time)), false});
  if (general.wake_after_sleep != 0) {
    lines.push_back(
        {i18n::trf("Wake up {} minutes after the logger goes to sleep", general.wake_after_sleep_minutes), false});
  }
}

void downsampling_lines(std::vector<SummaryLine>& lines, const haldora_model::project::ProjectStorage& storage) {
  // The heading is pushed further down, so returning here leaves no empty section behind.
  if (storage.downsampling == 0 || storage.downsampling_delays.empty()) return;
  std::string buses;
  for (std::size_t k = 0; k < storage.downsample_buses.size(); ++k) {
    if (storage.downsample_buses[k] == 0) continue;
    if (!buses.empty()) buses += ", ";
    buses += fmt::format("CAN{}", k);
  }
  push_heading(lines, i18n::tr("Downsampling:"));
  for (std::size_t i = 0; i < storage.downsampling_delays.size(); ++i) {
    // Delays are stored in thousandths of the seconds shown, so 5000 reads "5s". The position in
    // the list names the partition: the first delay belongs to Backup1. The same bus list is
    // repeated for each partition.
    lines.push_back({i18n::trf("All messages (downsample {}s) From {} to Internal Storage Backup{} Partition",
                               storage.downsampling_delays[i] / 1000, buses, i + 1),
                     false});
  }
}

}  // namespace

void push_heading(std::vector<SummaryLine>& lines, std::string_view text) {
  // The gap is skipped for the first line, so a summary that opens with a heading has no blank
  // line on top.
  if (!lines.empty()) lines.push_back({"", false});
  lines.push_back({std::string(text), true});
}

std::string gnss_channel_name(std::uint8_t code) {
  std::string name = haldora_model::project::gnss_item_name(code);
  // The prefix is added only where it is missing, so a name that already starts with "GNSS " does
  // not get it twice.
  if (!name.starts_with("GNSS ")) name.insert(0, "GNSS ");
  return name;
}

std::string wake_date_time_text(const LocalDateTime& at) {
  // Day comes before month, whatever the UI language: 5 March 2024 starts "05/03/2024". The casts
  // are needed because the calendar types do not turn into numbers by themselves.
  return fmt::format("{:02}/{:02}/{:04} {}", static_cast<unsigned>(at.date.day()),
                     static_cast<unsigned>(at.date.month()), static_cast<int>(at.date.year()),
                     wake_time_of_day_text(at));
}

std::string wake_time_of_day_text(const LocalDateTime& at) {
  const std::uint32_t s = at.seconds_of_day;
  // 45296 seconds give 12:34:56. The hours are not wrapped, so 86400 would read 24:00:00.
  return fmt::format("{:02}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
}

std::vector<SummaryLine> summary_lines(const Project& project) {
  std::vector<SummaryLine> lines;
  for (const auto& trigger : project.triggers)
    if (trigger.description && !trigger.description->empty()) lines.push_back({*trigger.description, false});

  // The two groups are collected apart from the result, because interfaces of both sorts may be
  // mixed in the project's list and a heading has to wait until its group is known to have lines.
  std::vector<SummaryLine> logging;
  std::vector<SummaryLine> transmitting;
  for (const ProjectInterface& bus : project.interfaces) {
    std::string text;
    if (const auto* can = std::get_if<BusSettings>(&bus.settings)) {
      bus_text(text, *can, bus.index);
    } else if (const auto* lin = std::get_if<LinSettings>(&bus.settings)) {
      lin_text(text, *lin, project, bus.index);
    } else if (const auto* inputs = std::get_if<InputSettings>(&bus.settings)) {
      inputs_text(text, *inputs);
    } else if (const auto* custom = std::get_if<CustomSettings>(&bus.settings)) {
      custom_text(text, *custom);
    }
    // The settings type decides the wording, but the interface's kind decides the group.
    append_pieces(bus.kind == InterfaceKind::Custom ? transmitting : logging, text);
    // Comes after append_pieces so that the GNSS channels follow the other inputs of their
    // interface. Each is already a single line, so its pattern carries no line break and needs no
    // splitting.
    if (const auto* inputs = std::get_if<InputSettings>(&bus.settings)) {
      for (const auto& item : inputs->gnss_items) {
        logging.push_back({i18n::trf("{} ({} ms) to Internal Storage Master Partition", gnss_channel_name(item.item),
                                     inputs->gnss_sampling_rate),
                           false});
      }
    }
  }
  if (!logging.empty()) {
    push_heading(lines, i18n::tr("Logging:"));
    lines.insert(lines.end(), logging.begin(), logging.end());
  }
  if (!transmitting.empty()) {
    push_heading(lines, i18n::tr("Transmitting:"));
    lines.insert(lines.end(), transmitting.begin(), transmitting.end());
  }
  if (project.general.live_all_can_to_usb != 0) {
    push_heading(lines, i18n::tr("Live Data:"));
    lines.push_back({std::string(i18n::tr("All messages from CAN to USB")), false});
  }
  // Adds its heading for any sleep mode, so the summary never comes out empty.
  sleep_lines(lines, project.general);
  downsampling_lines(lines, project.storage);
  return lines;
}

void summary_text(gui::DrawArea& area, const Project& project) {
  constexpr float kMargin = 12.0f;
  constexpr float kHeadingGap = 6.0f;
  constexpr float kLineGap = 2.0f;
  gui::GuiContext& context = area.context();
  // The title 12 pixels high, the bold of the pages' headings: 9 points.
  const gui::FontId title_font = wf::form_font(context, wf::FormFontFamily::MsSansSerifBold, 9.0f);
  const gui::FontId bold = wf::form_font(context, wf::FormFontFamily::MsSansSerifBold, 8.25f);
  const gui::FontId regular = wf::form_font(context, wf::FormFontFamily::MsSansSerif, 8.25f);
  const ImU32 colour = area.enabled() ? wf::rgb(0x000000) : wf::kDisabledText;
  const ImVec2 origin = area.cursor();

  // Texts from the project are laid out as data, never read as formats.
  auto paint = [&](ImVec2 at, std::string_view text, const gui::FontId& font) {
    const wf::LaidText laid = wf::layout_text(context, text, font, colour, false, 0.0f);
    wf::paint_text(area.painter(), at, laid);
    return laid.size;
  };
  // A blank line has no text to measure, so the height of a space stands in for it; it is also the
  // least height of the other lines.
  const float row = wf::layout_text(context, " ", regular, colour, false, 0.0f).size.y;
  const ImVec2 title = paint({origin.x + kMargin, origin.y + kMargin}, i18n::tr("Summary"), title_font);
  float width = title.x;
  float y = origin.y + kMargin + title.y + kHeadingGap;
  for (const SummaryLine& line : summary_lines(project)) {
    const ImVec2 size = line.text.empty() ? ImVec2{0.0f, row}
                                          : paint({origin.x + kMargin, y}, line.text, line.heading ? bold : regular);
    width = std::max(width, size.x);
    y += std::max(size.y, row) + kLineGap;
  }
  ImGui::SetCursorScreenPos(origin);
  // y already contains the top margin, so only the bottom one is added, while the width needs both
  // sides. Without this item the window's layout would not know how far the painted text reaches.
  ImGui::Dummy({std::max(280.0f, width + 2.0f * kMargin), y - origin.y + kMargin});
}

}  // namespace haldora::bus_editor

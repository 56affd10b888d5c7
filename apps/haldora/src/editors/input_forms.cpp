// What the input forms share, the checks and texts of their fields, and the
// device-channel form.

#include "editors/input_forms.hpp"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>

#include "editors/input_form_frame.hpp"
#include "haldora/bus_editor/widgets.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/choices.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/number_boxes.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/editors/winforms/text_box.hpp"
#include "haldora/i18n.hpp"

namespace haldora::editors {

namespace wf = winforms;
using haldora_model::buses::DeviceParameter;
using haldora_model::buses::Parameter_Type;

// ----- the frame every input form draws in

FormFrame::FormFrame(gui::DrawArea& area, ImVec2 size)
    : outer_(area.child({}, 0)), inner_(area.child({}, 0)) {
  // The empty children from the initialiser list are placeholders, replaced below once the
  // rectangle is known.
  const ImVec2 at = area.cursor();
  rect_ = ImRect(at, {at.x + size.x, at.y + size.y});
  // Moves the cursor past the frame at once, so whatever the caller draws next lands below it,
  // whatever the form itself draws inside.
  area.set_cursor({at.x, rect_.Max.y + area.style().item_spacing.y});
  wf::fill_rect(area, rect_, wf::rgb(0xFFFFFF), 0.0f);
  wf::set_form_back_colour(area.context(), wf::rgb(0xFFFFFF));
  outer_ = area.child(rect_, area.make_id("input-form-outer"));
  wf::apply_form_style(outer_);
  // Shrinking by 1 on each side leaves room for the line that border() draws.
  inner_ = outer_.child(ImRect(rect_.Min.x + 1.0f, rect_.Min.y + 1.0f, rect_.Max.x - 1.0f, rect_.Max.y - 1.0f),
                        area.make_id("input-form-inner"));
  wf::apply_form_style(inner_);
}

// With a frame at (100, 200) the inner corner is (101, 201), so at(11, 48, 121, 21) spans (112,
// 249) to (233, 270).
ImRect FormFrame::at(float x, float y, float w, float h) const {
  const ImVec2 o = inner_.rect().Min;
  return ImRect(o.x + x, o.y + y, o.x + x + w, o.y + y + h);
}

// The text starts one row height of the form font to the right of `x` and 1 below `y`. The box
// runs on to the inner area's far corner, so the given position limits neither width nor height.
void FormFrame::label(float x, float y, std::string_view text) {
  gui::GuiContext& context = inner_.context();
  const gui::FontId font = wf::form_font(context, wf::FormFontFamily::MsSansSerif, 8.25f);
  const float m = triggers::row_height(context, font);
  const ImVec2 o = inner_.rect().Min;
  const ImRect box(o.x + x + m, o.y + y + 1.0f, inner_.rect().Max.x, inner_.rect().Max.y);
  wf::paint_text_aligned(inner_, box, text, font, inner_.enabled() ? wf::rgb(0x000000) : wf::kDisabledText,
                         wf::alignment(wf::kAlignStart, wf::kAlignStart));
}

// Covers the whole inner area, so rectangles from at() stay valid in it. Disabling affects this
// child alone, which lets a form block its OK button while its fields stay editable.
gui::DrawArea FormFrame::scope(bool enabled, std::string_view salt) const {
  gui::DrawArea child = inner_.child(inner_.rect(), inner_.make_id(salt));
  if (!enabled) child.disable();
  return child;
}

// Draws through outer_, because the line lies on the edge that the inner area leaves out.
void FormFrame::border() { wf::stroke_rect(outer_, rect_, wf::rgb(0x41BCB8), 0.0f); }

// Seeding with the area's id keeps two kinds in one area apart, and also the same kind in two
// areas.
ImGuiID form_id(const gui::DrawArea& area, std::string_view kind) {
  return ImHashStr(kind.data(), kind.size(), area.make_id("input-draft"));
}

// Compares pass numbers: a form last seen on pass 10 counts as continued on pass 11 but not on
// pass 12. The first call for an id gives false, and a second call within one pass gives true.
bool fresh_frame(gui::DrawArea& area, ImGuiID id) {
  // A size of 0 tells ImHashStr to read up to the terminating zero. Hashing from `id` gives each
  // draft a stamp of its own.
  const ImGuiID frame_id = ImHashStr("frame", 0, id);
  const auto last = area.memory().read<std::uint64_t>(frame_id);
  const std::uint64_t now = area.pass();
  // Must follow the read above, or the stamp would be compared with itself and every draft would
  // look continued.
  area.memory().insert<std::uint64_t>(frame_id, now);
  return last && *last + 1 >= now;
}

// ----- records and checks

DeviceInput clone_device_input(const DeviceInput& input) {
  // Every list holds values only: the copy shares nothing with its source.
  return input;
}

// Within each message a parameter starts at the bit where the one before it ends. In "Serial" the
// widths 8, 8, 16 and 32 give starts 0, 8, 16 and 32 and fill 64 bits, the whole payload of a
// classic CAN frame.
std::vector<DeviceMessage> default_hw_info_messages() {
  const auto param = [](const char* name, std::uint16_t start, std::uint16_t bits, std::uint8_t value_type,
                        Parameter_Type type) {
    return DeviceParameter{name, start, bits, 0, 1000, value_type, static_cast<std::uint8_t>(type)};
  };
  std::vector<DeviceMessage> list(4);
  list[0].name = "Firmware";
  list[0].parameters = {param("FW_Major", 0, 16, 2, Parameter_Type::FW_Major),
                        param("FW_Minor", 16, 8, 2, Parameter_Type::FW_Minor),
                        param("FW_Branch", 24, 8, 0, Parameter_Type::FW_Branch),
                        param("FW_Type", 32, 8, 0, Parameter_Type::FW_Type)};
  list[1].name = "Config";
  list[1].parameters = {param("ConfigVersion", 0, 32, 4, Parameter_Type::Config_Version_0_3)};
  list[2].name = "Serial";
  list[2].parameters = {param("Product", 0, 8, 0, Parameter_Type::Product_Number),
                        param("Assembly", 8, 8, 0, Parameter_Type::Assembly_Number),
                        param("Batch", 16, 16, 2, Parameter_Type::Batch_Number),
                        param("Serial", 32, 32, 4, Parameter_Type::Serial_Number)};
  list[3].name = "Timestamp";
  list[3].parameters = {param("Timestamp", 0, 32, 4, Parameter_Type::TimeStamp)};
  return list;
}

std::optional<std::string> check_id_ranges(std::vector<DeviceMessage>& messages, std::uint8_t bus, std::uint32_t tx,
                                           std::uint32_t rx) {
  // Comes before the checks, so the default list stays in `messages` even when an error is
  // returned. It also guarantees at least one message, which keeps `n - 1` from wrapping.
  if (messages.empty()) messages = default_hw_info_messages();
  if (rx == 0) return "Please Enter Rx CAN Message ID";
  if (tx == 0) return "Please Enter Tx CAN Message ID";
  const std::uint64_t n = messages.size();
  // The highest 29-bit CAN identifier.
  constexpr std::uint64_t kTop = 0x1FFFFFFF;
  if (n - 1 > kTop) return fmt::format("Identifiers must leave room for {} messages (at most 0x0).", n);
  // The last message uses base + n - 1, which must not pass kTop. Four messages give a limit of
  // 0x1FFFFFFC.
  const std::uint64_t limit = kTop - (n - 1);
  if (tx > limit || rx > limit) {
    return fmt::format("Identifiers must leave room for {} messages (at most 0x{:X}).", n, limit);
  }
  // Two runs of n identifiers overlap when each starts before the other ends. With four messages,
  // tx 0x100 and rx 0x103 collide, while rx 0x104 is accepted. `n` is 64 bits wide, so the sums
  // cannot wrap.
  if (tx < rx + n && rx < tx + n) return "Rx and Tx identifier ranges overlap.";
  for (std::size_t k = 0; k < messages.size(); ++k) {
    messages[k].tx_id = tx + static_cast<std::uint32_t>(k);
    messages[k].rx_id = rx + static_cast<std::uint32_t>(k);
    // Writes all four flags, so a bus chosen earlier is switched off as well.
    for (std::size_t j = 0; j < 4; ++j) messages[k].on_can[j] = j == bus;
  }
  return std::nullopt;
}

// Only flags 0 to 2 need testing, as 3 is the answer both for the last flag and for none. With
// several flags set, the lowest wins.
std::uint8_t first_message_bus(const std::vector<DeviceMessage>& messages) {
  if (messages.empty()) return 0;
  const auto& flags = messages.front().on_can;
  for (std::uint8_t j = 0; j < 3; ++j) {
    if (flags[j]) return j;
  }
  return 3;
}

// ----- the device channels

namespace {

// One check box and the message it stands for. `type` decides whether a channel counts as present,
// and `translated` whether the caption goes through i18n::tr.
struct DeviceChannel {
  const char* caption;
  const char* message;
  const char* parameter;
  std::uint8_t value_type;
  Parameter_Type type;
  bool translated;
};

// The row order is shared with `ticked`, kTops and kWidths in device_channel_form, and the loops
// there run to 3, so a new row needs changes in all of them.
constexpr DeviceChannel kDeviceChannels[] = {
    {"RTC", "RTC", "RTC", 4, Parameter_Type::RTC, false},
    {"IMU_Temperature", "IMU Temperature", "IMU_Temperature", 6, Parameter_Type::IMU_Temperature, true},
    {"MCU_Temperature", "MCU Temperature", "MCU_Temperature", 6, Parameter_Type::MCU_Temperature, true},
};

// Compares parameter types only; a channel under another message or parameter name is still found.
bool has_channel(const std::vector<DeviceMessage>& list, Parameter_Type type) {
  return std::any_of(list.begin(), list.end(), [&](const DeviceMessage& m) {
    return std::any_of(m.parameters.begin(), m.parameters.end(), [&](const DeviceParameter& p) {
      return p.Parameter_Type == static_cast<std::uint8_t>(type);
    });
  });
}

}  // namespace

bool device_channel_form(gui::DrawArea& area, DeviceInput& input) {
  const ImGuiID id = form_id(area, "device");
  InputDraft draft;
  if (auto stored = area.memory().read<InputDraft>(id); fresh_frame(area, id) && stored) {
    draft = std::move(*stored);
  } else {
    draft = {clone_device_input(input), false};
  }

  // The ticks are derived from the draft on every frame, so the draft list is the only state
  // behind the boxes.
  bool ticked[3];
  for (std::size_t i = 0; i < 3; ++i) ticked[i] = has_channel(draft.input.device_channels, kDeviceChannels[i].type);

  FormFrame form(area, {219.0f, 141.0f});
  form.label(11.0f, 12.0f, i18n::tr("Select device channels"));
  static constexpr float kTops[] = {40.0f, 63.0f, 86.0f};
  static constexpr float kWidths[] = {48.0f, 117.0f, 119.0f};
  bool any = false;
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& channel = kDeviceChannels[i];
    const std::string_view caption = channel.translated ? i18n::tr(channel.caption) : channel.caption;
    any |= wf::form_check_box(form.inner(), form.at(14.0f, kTops[i], kWidths[i], 17.0f), ticked[i], caption).changed;
  }
  if (any) {
    // The list is rebuilt from the three boxes alone, always in table order.
    draft.input.device_channels.clear();
    for (std::size_t i = 0; i < 3; ++i) {
      const auto& c = kDeviceChannels[i];
      if (ticked[i]) {
        haldora_model::buses::add_device_channel(draft.input.device_channels, c.message, c.parameter, c.value_type,
                                                 c.type);
      }
    }
    draft.changed = true;
  }
  bus_editor::widgets::ok_button(form.inner(), form.at(132.0f, 106.0f, 75.0f, 23.0f));
  form.border();

  bool result = false;
  if (wf::shared_form_flag(area.context())) {
    // Copies only the channel list back, so the other fields of `input` keep their current values
    // even if the draft holds older ones.
    input.device_channels = draft.input.device_channels;
    result = draft.changed;
    draft.changed = false;
  }
  // The draft is not used after this, so it can be moved into the memory.
  area.memory().insert(id, std::move(draft));
  return result;
}

// ----- IMU texts and checks

std::string_view face_text(std::uint8_t face) {
  static constexpr std::string_view kTexts[] = {"DEFAULT", "FRONT", "BACK", "TOP", "BOTTOM", "LEFT", "RIGHT"};
  return face < 7 ? kTexts[face] : std::string_view{};
}

// Faces pair up as 1-2, 3-4 and 5-6, and (f - 1) / 2 numbers the pairs: 3 and 4 both give 1, while
// 2 and 3 give 0 and 1. False also covers a face out of range, so it does not by itself mean the
// pair is usable.
bool faces_on_one_axis(std::uint8_t x_plus, std::uint8_t z_plus) {
  if (x_plus == 0 || z_plus == 0 || x_plus > 6 || z_plus > 6) return false;
  return (x_plus - 1) / 2 == (z_plus - 1) / 2;
}

// For front (1) and top (3) the vectors are (1, 0, 0) and (0, 1, 0). Their cross product is (0, 0,
// 1), which is left (5).
std::uint8_t y_plus_face(std::uint8_t x_plus, std::uint8_t z_plus) {
  if (x_plus == 0 || z_plus == 0 || x_plus > 6 || z_plus > 6 || faces_on_one_axis(x_plus, z_plus)) return 0;
  // Faces as signed unit vectors of the basis (a, b, c): front/back ±a,
  // top/bottom ±b, left/right ±c.
  const auto vec = [](std::uint8_t f) {
    std::array<int, 3> v{};
    v[static_cast<std::size_t>((f - 1) / 2)] = (f % 2 == 1) ? 1 : -1;
    return v;
  };
  const auto x = vec(x_plus);
  const auto z = vec(z_plus);
  const std::array<int, 3> y{x[1] * z[2] - x[2] * z[1], x[2] * z[0] - x[0] * z[2], x[0] * z[1] - x[1] * z[0]};
  // Two different axes always give a signed unit vector, so one of the six faces matches. Swapping
  // the arguments flips the sign and yields the opposite face.
  for (std::uint8_t f = 1; f <= 6; ++f) {
    if (vec(f) == y) return f;
  }
  return 0;
}

RateCheck check_rate_text(std::string_view text) {
  // Parses the full 32-bit range rather than stopping at 65535, so that 70000 gets the "Max. rate"
  // message instead of being treated as unreadable.
  const auto number = wf::parse_unsigned(text, 0xFFFFFFFFu);
  if (number && *number >= 1 && *number <= 65535) return {static_cast<std::uint16_t>(*number), {}};
  if (number && *number > 65535) return {std::nullopt, "Max. rate is 65535"};
  // Reached for zero and for texts that give no number, including an empty one.
  return {std::nullopt, "Rate must be > 0"};
}

// Maxima must stay distinct within a list, because range_items recognises the current entry by its
// maximum alone.
const std::vector<RangeItem> kGyroscopeRanges = {
    {"-125 +125 dps", -125, 125},    {"-250 +250 dps", -250, 250},    {"-500 +500 dps", -500, 500},
    {"-1000 +1000 dps", -1000, 1000}, {"-2000 +2000 dps", -2000, 2000},
};
const std::vector<RangeItem> kAccelerometerRanges = {
    {"-2 +2G", -2, 2}, {"-4 +4G", -4, 4}, {"-8 +8G", -8, 8}, {"-16 + 16G", -16, 16},
};

std::pair<std::vector<std::string>, std::size_t> range_items(const std::vector<RangeItem>& list, std::int32_t minimum,
                                                             std::int32_t maximum) {
  std::vector<std::string> texts;
  std::optional<std::size_t> current;
  for (std::size_t i = 0; i < list.size(); ++i) {
    texts.emplace_back(list[i].text);
    if (!current && list[i].maximum == maximum) current = i;
  }
  // Gyroscope bounds of -300 and 300 match no entry, so "-300 300 (from logger)" is added at
  // position 5. That equals the list's size, which is how range_combo tells it from a real entry.
  if (!current) {
    texts.push_back(fmt::format("{} {} (from logger)", minimum, maximum));
    current = texts.size() - 1;
  }
  return {std::move(texts), *current};
}

// The flag lives in the context's memory under one fixed id, so raising it twice before it is
// taken still makes a single request.
void raise_imu_mapping_request(gui::GuiContext& context) { context.memory().insert<bool>(kImuMappingRequestId, true); }

bool take_imu_mapping_request(gui::GuiContext& context) {
  return context.memory().take<bool>(kImuMappingRequestId).value_or(false);
}

}  // namespace haldora::editors

#pragma once
// The small input forms of the project window's item editor: the CAN output
// of the hardware-information messages, the device channels, and the IMU
// sensors and mounting. Each edits a draft kept in the toolkit's per-widget
// memory and writes the project only on the frame on which the shared form
// flag is raised (OK); a draft that was not drawn on the previous frame is
// dropped and made again from the project.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bus_editor/widgets/hex_box.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora_model/buses.hpp"
#include "haldora_model/buses/device_input.hpp"

namespace haldora::editors {

using haldora_model::buses::DeviceInput;
using haldora_model::buses::DeviceMessage;

// The draft of one input form.
struct InputDraft {
  DeviceInput input;
  bool changed = false;
};

// An independent copy of every list and text of the input.
DeviceInput clone_device_input(const DeviceInput& input);

// The four hardware-information messages of a new input (identifiers and
// bus flags still zero).
std::vector<DeviceMessage> default_hw_info_messages();

// Creates the default list when `messages` is empty, checks the bases and,
// when they pass, gives message k the identifiers tx + k and rx + k and
// sends it on `bus` only (no bus for 4 and above). The message text when
// the bases fail.
std::optional<std::string> check_id_ranges(std::vector<DeviceMessage>& messages, std::uint8_t bus, std::uint32_t tx,
                                           std::uint32_t rx);

// The bus a message list is shown on: the first bus flag of its first
// message (3 when none is set, 0 for an empty list).
std::uint8_t first_message_bus(const std::vector<DeviceMessage>& messages);

using bus_editor::widgets::normalise_hex_id;

// The bus editor's identifier box with a CAN identifier's length limit.
// True when the text box reported an edit.
inline std::pair<bool, gui::Response> hex_id_box(gui::DrawArea& area, const ImRect& rect, std::string& text) {
  const gui::Response response =
      bus_editor::widgets::hex_text_box(area, rect, text, bus_editor::widgets::kCanIdentifierLength);
  return {response.changed, response};
}

// The hardware-information messages: output bus and identifier bases. True
// when OK was pressed on this frame and the committed draft had changed.
bool can_output_form(gui::DrawArea& area, DeviceInput& input, std::uint8_t can_count);

// The device channels (clock, IMU and MCU temperature) switched on and off.
bool device_channel_form(gui::DrawArea& area, DeviceInput& input);

// The IMU housing faces, 0 (none) and 1..6: front, back, top, bottom,
// left, right.
std::string_view face_text(std::uint8_t face);

// Two chosen faces on one axis (parallel or opposite).
bool faces_on_one_axis(std::uint8_t x_plus, std::uint8_t z_plus);

// The Y+ face that follows from a valid pair of chosen faces: the face in
// the direction X × Z of a right-handed basis; 0 for an invalid pair.
std::uint8_t y_plus_face(std::uint8_t x_plus, std::uint8_t z_plus);

// A sampling-rate text read as an unsigned decimal number (surrounding white
// space and one "+" allowed): the rate when it is 1..65535, otherwise the
// message to show.
struct RateCheck {
  std::optional<std::uint16_t> rate;
  std::string_view message;
};
RateCheck check_rate_text(std::string_view text);

// One entry of a measuring-range list.
struct RangeItem {
  std::string_view text;
  std::int32_t minimum;
  std::int32_t maximum;
};
extern const std::vector<RangeItem> kGyroscopeRanges;
extern const std::vector<RangeItem> kAccelerometerRanges;

// The items a range list shows for the bounds: the list, and, when no item
// has `maximum` as its maximum, an added "{min} {max} (from logger)" item.
// Second: the position of the current item.
std::pair<std::vector<std::string>, std::size_t> range_items(const std::vector<RangeItem>& list, std::int32_t minimum,
                                                             std::int32_t maximum);

// The measuring-range drop-down ("cbRange") over the bounds: choosing an
// item of the list writes its bounds; the added "(from logger)" item
// writes nothing. True when the bounds were written.
bool range_combo(gui::DrawArea& area, const ImRect& rect, const std::vector<RangeItem>& list, std::int32_t& minimum,
                 std::int32_t& maximum);

// The sampling-rate box (digits only, at most 5): a typed rate of 1..65535
// that differs goes into `rate`; other texts show their message under the
// box. True when the rate was written.
bool rate_box(gui::DrawArea& area, const ImRect& rect, std::string& text, std::uint16_t& rate);

// The IMU sensor forms over the Channels interface's optional records; an
// absent record gets its defaults on the first frame (reported as a
// change).
bool gyro_form(gui::DrawArea& area, std::optional<haldora_model::buses::GyroscopeSettings>& record);
bool accel_form(gui::DrawArea& area, std::optional<haldora_model::buses::AccelerometerSettings>& record);
bool orientation_form(gui::DrawArea& area, std::optional<haldora_model::buses::OrientationSettings>& record);

// The IMU mounting: housing faces, coordinate frame, manual offsets and
// gyroscope bias. "Set mounting…" commits like OK and raises the IMU
// Mapping request.
bool imu_mounting_form(gui::DrawArea& area, std::optional<haldora_model::buses::ImuConfiguration>& record);

// The request to show the IMU Mapping pane that the "Set mounting…" button
// raises; the application frame takes it once per frame.
inline constexpr std::uint64_t kImuMappingRequestId = 0x68616c2d696d756dull;
void raise_imu_mapping_request(gui::GuiContext& context);
bool take_imu_mapping_request(gui::GuiContext& context);

}  // namespace haldora::editors

#pragma once
// The controls of the IMU Mapping pane's steps column: the editor grid that
// puts the mounting now in force beside the new values, the vehicle axes
// convention with its warnings, the measurement buttons, the candidate-face
// buttons, the still-stretch rows, the engineering view, the "More options"
// contents, the project mounting step and the small layout pieces the steps
// are made of. Each piece draws at the area's cursor and moves the cursor
// below itself.
//
// Every label and button drawn here is also noted in the active trace, when
// a test has opened one, so that headless frames can tell what was shown.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "haldora/gui/draw_area.hpp"
#include "imu_mapping/mapping_session.hpp"

namespace haldora::imu_mapping::view {

// A button of the pane's family (pane.hpp).
using ImuButton = std::function<gui::Response(gui::DrawArea& area)>;

// ----- What was drawn

struct DrawnItem {
  enum class Kind : std::uint8_t { Label, Button, Check, Combo, Field };
  Kind kind = Kind::Label;
  std::string text;
  ImU32 colour = 0;
  bool enabled = true;
  bool selected = false;
  std::string hover;
  ImRect rect;
};

struct DrawnTrace {
  std::vector<DrawnItem> items;
  // The first item with exactly this text, or none.
  const DrawnItem* find(std::string_view text) const;
  bool has(std::string_view text) const { return find(text) != nullptr; }
  // The first item whose text begins with `prefix`.
  const DrawnItem* find_prefix(std::string_view prefix) const;
};

// Opens a trace for the frames drawn while it lives (one per thread).
class TraceScope {
 public:
  explicit TraceScope(DrawnTrace& trace);
  ~TraceScope();
  TraceScope(const TraceScope&) = delete;
  TraceScope& operator=(const TraceScope&) = delete;

 private:
  DrawnTrace* saved_;
};

void note(DrawnItem item);

// ----- Layout pieces

inline constexpr ImU32 kTeal = IM_COL32(0x1D, 0xA0, 0x99, 0xFF);
inline constexpr ImU32 kDarkGrey = IM_COL32(0x44, 0x44, 0x44, 0xFF);
inline constexpr ImU32 kFrameGrey = IM_COL32(0xDC, 0xDC, 0xDC, 0xFF);

// Vertical space.
void space(gui::DrawArea& area, float points);
// A label in the form font, wrapped at the area's right edge; its hover
// text when one is given. Returns its rectangle.
ImRect label(gui::DrawArea& area, std::string_view text, ImU32 colour = kDarkGrey, std::string_view hover = {});
// A label in the bold family at 12 points.
ImRect bold_label(gui::DrawArea& area, std::string_view text, ImU32 colour);
// A form-look push button of that size, its text translated.
gui::Response push_button(gui::DrawArea& area, std::string_view text, ImVec2 size, bool enabled);
// A button of the pane's family, noted under its label.
gui::Response family_button(gui::DrawArea& area, const ImuButton& button, std::string_view text, bool enabled);

// Items placed left to right from the area's cursor; the cursor goes below
// the tallest when the row ends.
class Row {
 public:
  explicit Row(gui::DrawArea& area, float gap = 6.0f);
  ~Row();
  Row(const Row&) = delete;
  Row& operator=(const Row&) = delete;
  // Moves the area's cursor to the next place of the row.
  void next();

 private:
  gui::DrawArea& area_;
  float gap_;
  ImVec2 start_;
  float x_;
  float bottom_;
};

// "1  Park it level and still, then calibrate" in the bold family at 12
// points: teal when highlighted, dark grey otherwise.
void emphasis_line(gui::DrawArea& area, std::string_view label, std::string_view value, bool highlight);

// ----- The editor grid

// The text of a face in the current column: "—" when the source is not
// known, "none" without a record (face 255), "Not set (DEFAULT)" for 0, else
// the display name with the word in parentheses.
std::string face_label(bool present, std::uint8_t face);

// The current column's texts of the frame, tilt offset and gyro bias rows.
std::string frame_text(bool present, const std::optional<ImuConfiguration>& current);
std::string tilt_text(bool present, const std::optional<ImuConfiguration>& current);
std::string gyro_text(bool present, const std::optional<ImuConfiguration>& current);

// "Y = Left side (LEFT)", "Faces must be at right angles", or nothing when a
// face is not set; with whether it is the red note.
std::optional<std::pair<std::string, bool>> up_face_note(MountingFace forward, MountingFace up);

void new_up_face_cell(gui::DrawArea& area, ImuConfiguration& record);
void new_frame_cell(gui::DrawArea& area, ImuConfiguration& record);
// Returns whether a value changed.
bool new_tilt_cell(gui::DrawArea& area, ImuConfiguration& record, std::span<bool, 6> changed);
bool new_gyro_cell(gui::DrawArea& area, ImuConfiguration& record, std::span<bool, 6> changed);

void editor_grid(gui::DrawArea& area, std::string_view current_title, const std::optional<ImuConfiguration>& current,
                 bool present, ImuConfiguration& record, std::span<bool, 6> changed);

// ----- The vehicle axes

// The direction names, translated: forward, back, left, right, up, down.
std::string_view direction_name(VehicleDirection direction);
// "Axes: X forward, Y left, Z up".
std::string axes_text(const VehicleAxes& axes);
// The axes line with its "Change" button, which flips `expanded`.
void axes_line(gui::DrawArea& area, const VehicleAxes& axes, bool& expanded);
// The radio buttons, the Other row and the warning, on a working pair.
void axes_options(gui::DrawArea& area, VehicleAxes& pair);
void other_axes_row(gui::DrawArea& area, VehicleAxes& pair);
// Two directions at right angles.
bool axes_valid(const VehicleAxes& pair);
// The axes group on a working copy of the settings' pair; a valid pair that
// differs is stored, saved and the mounting recomputed.
void axes_group(ImuMappingSession& session, gui::DrawArea& area, std::uint8_t model);

// ----- Choosing faces in the 3D view

// The faces the user may click in the 3D view now, in code order: those at
// right angles to the forward face while the up face is being picked, to
// the up face otherwise; all six while that reference face is not set.
std::vector<std::uint8_t> pickable_faces(const ImuMappingSession& session);
// The first face from `from` (1..6) on that is at right angles to
// `reference` (every face when the reference is 0), or 255 when none is left.
std::uint8_t next_pickable_face(std::uint8_t reference, std::uint8_t from);

// ----- The face picker

namespace face_picker {

// What the picker shows above the picture for a project: nothing for a
// logger or once poses exist.
enum class Header : std::uint8_t { None, ChooseFaces, Preview };
Header header_of(const ImuMappingSession& session);
// The 3D view's height in a picker `height` high (the pane's height plus 70).
float viewport_height(float height, Header header);

// The housing drawn so that `up` (sensor axes) points up and the chosen
// candidate face, else sensor X or Y, points forward; the identity when
// no such frame exists.
imu3d::viewport::Mat3 gravity_attitude(const haldora_services::imu::maths::Vec3& up, std::uint8_t chosen_candidate);
// The mounting record's faces (with their offsets) turned onto the
// vehicle directions of `axes`; the identity while the faces are not set or
// not at right angles.
imu3d::viewport::Mat3 mounting_attitude(const ImuConfiguration& record, const VehicleAxes& axes);
// The mean of the newest 8 samples at most; none without samples.
std::optional<haldora_services::imu::maths::Vec3> recent_accel(const ImuMappingSession& session);

// The scene the 3D view draws this frame, and whether a click picks among
// the measured candidates.
struct PickerScene {
  imu3d::viewport::FacePickerScene scene;
  Header header = Header::None;
  bool candidate_mode = false;
};
PickerScene picker_scene(const ImuMappingSession& session, std::uint8_t model);
// A face the 3D view returned: a candidate chosen and solved, or the
// project's forward or up face set.
void apply_face_click(ImuMappingSession& session, const PickerScene& scene, std::uint8_t face, std::uint8_t model);

// The toggles, the header, the 3D view and the rows below it, at the area's
// cursor, `width` × `height`.
void show_face_picker(ImuMappingSession& session, gui::DrawArea& area, std::uint8_t model, float width, float height);

}  // namespace face_picker

// ----- Step pieces

// Stores a valid, different axes pair into the settings, saves them and
// lets the measurement recompute. Whether it was stored.
bool store_axes(ImuMappingSession& session, const VehicleAxes& pair, std::uint8_t model);

void measure_buttons_row(ImuMappingSession& session, gui::DrawArea& area, bool measurement_allowed);
void candidate_face_buttons(ImuMappingSession& session, gui::DrawArea& area, std::span<const std::uint8_t> candidates,
                            std::uint8_t model);
// "1:05-1:09 (4 s)".
std::string stretch_text(double start, double end);
// The row of one still stretch; true when "Use" was clicked.
bool still_stretch_row(gui::DrawArea& area, const from_log::StillStretch& stretch);

// The engineering lines, without the channel table.
std::vector<std::string> engineering_lines(const ImuMappingSession& session, std::uint8_t model);
void engineering_view(ImuMappingSession& session, gui::DrawArea& area, std::uint8_t model);

void more_options(ImuMappingSession& session, gui::DrawArea& area, const ImuPaneContext& context, std::uint8_t model);
void project_more_options(ImuMappingSession& session, gui::DrawArea& area, const ImuPaneContext& context,
                          std::uint8_t model);
// The "More options" header: bold, 12 points; true while open.
bool more_options_header(ImuMappingSession& session, gui::DrawArea& area);

// ----- The project mounting

// The hover text of a disabled "Apply to project", or none when enabled.
std::optional<std::string> apply_refusal(const ImuConfiguration& record, bool project_changeable, bool file_job_runs);
void project_buttons_row(gui::DrawArea& area, bool& applied, const ImuConfiguration& record, bool project_changeable,
                         bool file_job_runs, bool& reloaded);
// The apply and reload of the project target.
void apply_to_project(ImuMappingSession& session, const ImuPaneContext& context);
void reload_from_project(ImuMappingSession& session, const ImuPaneContext& context);

void mounting_step(ImuMappingSession& session, gui::DrawArea& area, const ImuPaneContext& context,
                   std::uint8_t model);

// The steps column: a vertical scroll area with its own id over `rect`
// holding the mounting step.
void steps_scroll(ImuMappingSession& session, gui::DrawArea& area, const ImRect& rect, const ImuPaneContext& context,
                  std::uint8_t model);

}  // namespace haldora::imu_mapping::view

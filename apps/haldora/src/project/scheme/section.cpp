/*
 * Lays out and draws one collapsible section of boxes and chips, and turns clicks, drops and menu
 * choices into the state's pending action. The layout and the drawing both take their chips from
 * box_entries, in the same order, so chip rectangles and entries are paired by index. A dropped
 * tool is first mapped to the interface that would hold it, and that interface is then asked
 * whether it takes the kind. The open state is kept between frames in the context's memory, while
 * selection, drag and release input arrive fresh in SchemePaneState.
 */
#include "project/scheme/section.hpp"

#include <imgui_internal.h>

#include <array>
#include <cmath>
#include <cstring>

#include "haldora/editors/winforms.hpp"
#include "haldora/i18n.hpp"
#include "haldora/icons/greyed.hpp"
#include "project/tools.hpp"
#include "project/tree_actions.hpp"
#include "scheme/panes.hpp"

namespace haldora::project::scheme {

namespace {

namespace wf = haldora::editors::winforms;
using haldora_model::buses::BusSettings;
using haldora_model::project::Project;

constexpr ImU32 kBarFill = wf::rgb(0xF5FFFA);
constexpr ImU32 kBoxFill = wf::rgb(0xF5F5F5);
constexpr ImU32 kAcceptFill = wf::rgb(0xE1F2F0);
constexpr ImU32 kAcceptFrame = wf::rgb(0x1DA099);
constexpr ImU32 kDropHintColour = wf::rgb(0x0F6E68);
constexpr ImU32 kBoxTitle = wf::rgb(0x444444);
constexpr ImU32 kBoxTitleRefused = wf::rgb(0xB4B6B5);
constexpr ImU32 kSeparator = wf::rgb(0xBEBEBE);
constexpr ImU32 kBlack = wf::rgb(0x000000);
constexpr float kCaptionSize = 11.0f;

// chip_image appends two digits to this prefix, so the trailing slash is part of the address.
constexpr std::string_view kImageList = "FenwyrApps.Forms.FormConfigScheme/imageList24.ImageStream/";

// The default is what a section without a stored value gets, so a section starts out open.
struct SectionOpen {
  bool open = true;
};

// Null when the project has no such interface. The pointer leads into the project's own list, so
// it holds only as long as that list is not changed.
const ProjectInterface* interface_of(const Project& project, const InterfaceRef& ref) {
  return find_interface(project.interfaces, static_cast<std::uint8_t>(ref.kind), ref.index);
}

bool is_channels0(const SchemeBox& box) {
  return box.interface == InterfaceRef{InterfaceKind::Channels, 0};
}
bool is_output(const SchemeBox& box) { return box.interface == InterfaceRef{InterfaceKind::Custom, 0}; }

constexpr std::uint8_t kDevice = kind_byte(SchemeItemKind::Device);

// Keeps the last two decimal digits with a leading zero: 7 gives "07" and 29 gives "29", while 107
// would give "07" as well.
std::string two_digits(std::uint8_t number) {
  std::string text;
  text += static_cast<char>('0' + number / 10 % 10);
  text += static_cast<char>('0' + number % 10);
  return text;
}

// The longer side of the rectangle is taken as the picture's size, and the display scale is held
// at 1 or more.
void paint_picture(gui::GuiContext& context, std::string_view name, const ImRect& rect) {
  icons::IconImage image;
  image.address = "haldora-icon://" + std::string(name);
  image.size = std::max(rect.GetWidth(), rect.GetHeight());
  icons::paint_image(context, image, rect, std::max(ImGui::GetIO().DisplayFramebufferScale.x, 1.0f));
}

// A chip being dragged stays ImGui's active item, which would normally block hovering elsewhere in
// the window. The flag lifts that, so a box can still notice the pointer during a drag.
bool pointer_over(const ImRect& rect) {
  return ImGui::IsMouseHoveringRect(rect.Min, rect.Max) &&
         ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
}

// Gives nothing when there is no drag, or when the payload has another type or size. The payload
// is raw bytes, so it is copied into a proper object and not read through a cast pointer.
std::optional<haldora::scheme::SchemeItemRef> dragged_module() {
  const ImGuiPayload* payload = ImGui::GetDragDropPayload();
  if (payload == nullptr || !payload->IsDataType(haldora::scheme::kSchemeItemPayload) ||
      payload->DataSize != static_cast<int>(sizeof(haldora::scheme::SchemeItemRef)))
    return std::nullopt;
  haldora::scheme::SchemeItemRef item;
  std::memcpy(&item, payload->Data, sizeof item);
  return item;
}

// A module is identified by its place together with its interface's kind and index. The place is
// an index into a list, so the reference fits only the list as it is now: removing an earlier item
// shifts it.
haldora::scheme::SchemeItemRef item_ref(const SchemeEntry& entry) {
  return {entry.position, static_cast<std::uint8_t>(entry.interface.kind), entry.interface.index};
}

tree::TileRecord chip_tile(const SchemeEntry& entry, ImU32 fill, bool enabled, bool selected) {
  return tree::TileRecord{false,  0,         chip_image(entry), std::string(chip_caption(entry)), fill, kCaptionSize,
                          false, enabled, selected};
}

// Chip pictures, by kind.
constexpr std::array<std::uint8_t, kSchemeItemKindCount> kImages = {
    1,  2,  3,  4,  7,  25, 25, 11, 25, 18, 13, 8,  25, 23, 23, 23, 23, 8,
    9,  12, 14, 15, 16, 17, 18, 19, 19, 24, 21, 1,  22, 14, 24, 26, 27};

}  // namespace

// The byte may come from a stored project, so it is checked against the table before it is used as
// an index.
std::uint8_t module_image(std::uint8_t kind) { return kind < kImages.size() ? kImages[kind] : 0; }

// A byte beyond the known kinds opens nothing, and the LIN form of Log All is left out like the
// bus one.
bool opens_settings(std::uint8_t kind) {
  return kind < kSchemeItemKindCount && kind != kind_byte(SchemeItemKind::LogAll) &&
         kind != kind_byte(SchemeItemKind::Errors) && kind != kind_byte(SchemeItemKind::LinLogAll);
}

// Kinds without a case of their own get their general name and index, the normal width and no Bus
// chip.
SchemeBox scheme_box(const InterfaceRef& interface) {
  const std::string index = std::to_string(interface.index);
  switch (interface.kind) {
    case InterfaceKind::Can: return {"CAN" + index, 234.0f, interface, true};
    case InterfaceKind::Lin: return {"LIN" + index, 234.0f, interface, true};
    case InterfaceKind::Channels: return {"Channels", 474.0f, interface, false};
    case InterfaceKind::Partitions: return {"Partition " + index, 234.0f, interface, false};
    case InterfaceKind::Custom: return {"Output", 234.0f, interface, false};
    default: return {haldora_model::buses::kind_text(interface.kind) + index, 234.0f, interface, false};
  }
}

std::vector<SchemeBox> scheme_boxes_of(std::span<const InterfaceRef> interfaces) {
  std::vector<SchemeBox> boxes;
  for (const InterfaceRef& interface : interfaces) boxes.push_back(scheme_box(interface));
  return boxes;
}

// An entry's position is its index in the holding interface's list, not its place among the chips.
// In a CAN box with two modules the chips are Bus, module 0 and module 1, so chip 1 has position
// 0. Deleting, dragging and selecting all rely on position. A missing interface gives no chips.
std::vector<SchemeEntry> box_entries(const Project& project, const SchemeBox& box) {
  std::vector<SchemeEntry> entries;
  const ProjectInterface* interface = interface_of(project, box.interface);
  if (interface == nullptr) return entries;
  // A bus without modules gets no Bus chip either, so its entry list is empty and scheme_section
  // can show the drop picture and hint there.
  if (box.bus && !interface->databases.empty()) {
    SchemeEntry bus;
    bus.tag = kBusChip;
    bus.interface = box.interface;
    // The filter flag counts only when there are filters to go with it. An interface whose
    // settings are not BusSettings keeps the plain Bus picture.
    if (const auto* settings = std::get_if<BusSettings>(&interface->settings))
      bus.hardware_filter = settings->hardware_filtering != 0 && !settings->hardware_filters.empty();
    entries.push_back(bus);
  }
  // Device modules leave the Output box only if there is a Channels box to show them. Without
  // Channels 0 they stay in Output, so they do not vanish from the scheme.
  const bool channels_exist = interface_of(project, {InterfaceKind::Channels, 0}) != nullptr;
  for (std::size_t i = 0; i < interface->databases.size(); ++i) {
    const std::uint8_t kind = interface->databases[i].flag;
    if (is_output(box) && kind == kDevice && channels_exist) continue;
    entries.push_back({kModuleChip, false, kind, box.interface, i});
  }
  if (is_channels0(box)) {
    const InterfaceRef custom{InterfaceKind::Custom, 0};
    // These entries keep Custom 0 as their interface and their index in its list. A Device third
    // in that list has position 2 here, even if it is the first chip of the Channels box.
    if (const ProjectInterface* output = interface_of(project, custom)) {
      for (std::size_t i = 0; i < output->databases.size(); ++i)
        if (output->databases[i].flag == kDevice) entries.push_back({kModuleChip, false, kDevice, custom, i});
    }
  }
  return entries;
}

// Device is refused by the Output box too, although its modules are stored in that box's
// interface.
std::optional<InterfaceRef> drop_target(const Project& project, const SchemeBox& box, std::uint8_t kind) {
  InterfaceRef target = box.interface;
  if (kind == kDevice) {
    if (!is_channels0(box)) return std::nullopt;
    target = {InterfaceKind::Custom, 0};
  }
  if (interface_of(project, target) == nullptr) return std::nullopt;
  return target;
}

// The question goes to the target interface and not to the box's own: a Device over Channels is
// judged by what Custom 0 already holds. The lookup cannot be null here, since drop_target returns
// only an interface it has found.
bool box_accepts(const Project& project, const SchemeBox& box, std::uint8_t kind) {
  const std::optional<InterfaceRef> target = drop_target(project, box, kind);
  return target && interface_allowed(*interface_of(project, *target), kind);
}

// The module case uses the entry's interface, not the box's, so a Device chip drawn in the
// Channels box selects the item in Custom 0.
bus_editor::BusEditorSelection entry_selection(const SchemeBox& box, const SchemeEntry& entry) {
  if (entry.tag == kBusChip)
    return {bus_editor::kBusSelection, box.interface.index, static_cast<std::uint8_t>(box.interface.kind), 0};
  return {bus_editor::kModuleSelection, entry.interface.index, static_cast<std::uint8_t>(entry.interface.kind),
          entry.position};
}

// A Bus chip takes picture 29 when the interface filters in hardware and 6 when it does not, so
// its address ends in "/29" or "/06".
std::string chip_image(const SchemeEntry& entry) {
  const std::uint8_t number = entry.tag == kBusChip ? (entry.hardware_filter ? 29 : 6) : module_image(entry.kind);
  return std::string(kImageList) + two_digits(number);
}

std::string_view chip_caption(const SchemeEntry& entry) {
  return entry.tag == kBusChip ? std::string_view("Bus") : default_item_name(entry.kind);
}

// The key is the untranslated title, so the open state survives a change of language. Two sections
// with the same title would share one state.
std::uint64_t section_id(std::string_view title) {
  return ImHashStr(title.data(), title.size(), ImHashStr("config_scheme_section"));
}

bool section_open(gui::GuiContext& context, std::string_view title) {
  return context.memory().read<SectionOpen>(section_id(title)).value_or(SectionOpen{}).open;
}

// Without a project the boxes are laid out with no chips.
SectionLayout section_layout(gui::GuiContext& context, const SchemePaneState& state, std::string_view title,
                             float available, float min_height, std::span<const SchemeBox> boxes) {
  std::vector<BoxToLay> lay;
  const ImFontAtlas& fonts = *ImGui::GetIO().Fonts;
  for (const SchemeBox& box : boxes) {
    BoxToLay item{box.width, {}, false};
    if (state.project != nullptr) {
      for (const SchemeEntry& entry : box_entries(*state.project, box)) {
        if (entry.tag == kBusChip) item.bus_chip = true;
        // The translated caption is measured, since its width can differ from the English one. The
        // Bus chip adds a width too, which keeps the widths in step with box_entries.
        item.caption_widths.push_back(text_width(fonts, i18n::tr(chip_caption(entry)), kCaptionSize, false));
      }
    }
    lay.push_back(std::move(item));
  }
  return layout_section(available, lay, !section_open(context, title), min_height);
}

// The popup belongs to the item drawn just before the call, and its name is combined with the IDs
// pushed for the section, box and chip. Chips can therefore share the name without sharing a menu.
void module_context_menu(gui::GuiContext& context, SchemePaneState& state, const SchemeEntry& entry) {
  if (!ImGui::BeginPopupContextItem("module-menu")) return;
  const action::DeleteItem request{entry.interface.index, static_cast<std::uint8_t>(entry.interface.kind),
                                   entry.position};
  if (delete_menu_entry(context, state.pending_action, request)) {
    // A delete opens nothing beside the chip, so an anchor left earlier in the frame must not stay
    // with it.
    state.pending_anchor.reset();
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// Reads the open state and the layout once at the start and draws from those, then gives the
// parent window one item of the section's full size.
float scheme_section(gui::GuiContext& context, SchemePaneState& state, std::string_view title, float min_height,
                     std::span<const SchemeBox> boxes) {
  const ImVec2 cursor = ImGui::GetCursorScreenPos();
  // Whole points keep the 1-point frames sharp.
  const ImVec2 origin{std::floor(cursor.x), std::floor(cursor.y)};
  const SectionLayout laid =
      section_layout(context, state, title, ImGui::GetContentRegionAvail().x, min_height, boxes);
  const bool open = section_open(context, title);
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  // The layout's rectangles are relative to the section's corner; these two helpers move them to
  // screen positions.
  const auto at = [&](ImVec2 offset) { return ImVec2{origin.x + offset.x, origin.y + offset.y}; };
  const auto moved = [&](const ImRect& rect) { return ImRect(at(rect.Min), at(rect.Max)); };

  // The title bar, box and chip IDs repeat in other sections, so the title's hash keeps them
  // apart.
  ImGui::PushID(static_cast<int>(section_id(title)));
  // The title bar, with its open or collapsed picture at the right end.
  const ImRect bar(at({1.0f, 1.0f}), at({laid.width - 1.0f, 17.0f}));
  painter.AddRectFilled(bar.Min, bar.Max, kBarFill);
  paint_caption(painter, at({3.0f, 2.0f}), i18n::tr(title), 1, kBlack);
  paint_picture(context,
                open ? "FenwyrApps.Forms.FormConfigScheme/picUp.Image" : "FenwyrApps.Forms.FormConfigScheme/picDown.Image",
                ImRect({bar.Max.x - 16.0f, bar.Min.y}, bar.Max));
  ImGui::SetCursorScreenPos(bar.Min);
  // The click stores the opposite state for the next frame. This frame goes on with the state its
  // layout was made for, so the boxes and the reserved height still agree.
  if (ImGui::InvisibleButton("title-bar", bar.GetSize()))
    context.memory().insert(section_id(title), SectionOpen{!open});

  const std::optional<haldora::scheme::SchemeItemRef> dragging = dragged_module();
  const ImFontAtlas& fonts = *ImGui::GetIO().Fonts;
  if (open && state.project != nullptr) {
    const Project& project = *state.project;
    for (std::size_t b = 0; b < boxes.size() && b < laid.boxes.size(); ++b) {
      const SchemeBox& box = boxes[b];
      const ImRect rect = moved(laid.boxes[b].rect);
      const std::vector<SchemeEntry> entries = box_entries(project, box);
      // With no tool in play a box is neither lit nor refusing and looks normal. With one, it is
      // lit if it takes the kind and greyed if it does not.
      const bool accepts = !state.dragged_kind || box_accepts(project, box, *state.dragged_kind);
      const bool lit = state.dragged_kind && accepts;
      const bool refuses = !accepts;
      ImGui::PushID(static_cast<int>(b));

      ImRect inset = rect;
      inset.Expand(-1.0f);
      const ImU32 fill = lit ? kAcceptFill : kBoxFill;
      painter.AddRectFilled(inset.Min, inset.Max, fill);
      if (lit) painter.AddRect(inset.Min, inset.Max, kAcceptFrame);
      ImFont* regular = wf::imgui_font(context, wf::form_font(context, wf::FormFontFamily::MsSansSerif, 8.25f));
      painter.AddText(regular, regular->FontSize, {rect.Min.x + 2.0f, rect.Min.y + 2.0f},
                      refuses ? kBoxTitleRefused : kBoxTitle, i18n::tr(box.title.c_str()));
      if (lit && entries.empty()) {
        const char* hint = i18n::tr(kDropHint);
        // The hint is right-aligned by its measured width: a text 60 wide starts 65 left of the
        // inner edge and so ends 5 short of it.
        const float width = text_width(fonts, hint, kCaptionSize, false);
        painter.AddText(regular, regular->FontSize, {inset.Max.x - (width + 5.0f), inset.Max.y - 15.0f},
                        kDropHintColour, hint);
      }
      if (state.editable && entries.empty() && !refuses)
        paint_picture(context, "FenwyrApps.Forms.FormConfigScheme/picDrag1.Image",
                      ImRect({rect.Min.x + 3.0f, rect.Min.y + 19.0f}, {rect.Min.x + 33.0f, rect.Min.y + 61.0f}));

      // A tool released over the box.
      if (state.drop_kind && pointer_over(rect)) {
        // The dropped kind is checked on its own, because the colours above follow dragged_kind,
        // which may be set while nothing is dropped.
        if (box_accepts(project, box, *state.drop_kind)) {
          ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
          if (state.released) {
            // Ends the drag here, so that no other target takes the same release.
            ImGui::ClearDragDrop();
            // The target is present because box_accepts has just required it. A Device released
            // over Channels is added to Custom 0.
            const InterfaceRef target = *drop_target(project, box, *state.drop_kind);
            state.pending_action =
                ProjectAction{action::AddItem{target.index, *state.drop_kind, static_cast<std::uint8_t>(target.kind)}};
            state.pending_anchor.reset();
          }
        } else {
          ImGui::SetMouseCursor(ImGuiMouseCursor_NotAllowed);
        }
      }

      const std::vector<ImRect>& chips = laid.boxes[b].chips;
      for (std::size_t c = 0; c < entries.size() && c < chips.size(); ++c) {
        const SchemeEntry& entry = entries[c];
        const ImRect chip = moved(chips[c]);
        const bool module = entry.tag == kModuleChip;
        const bool drags = module && state.editable && !refuses;
        const bus_editor::BusEditorSelection selection = entry_selection(box, entry);
        const bool selected = selection == state.selection;
        // A module's anchor lies just right of its chip. The Bus chip's lies inside the box near
        // its left edge, under the title.
        const ImVec2 anchor = module ? ImVec2{chip.Max.x + 1.0f, chip.Min.y} : ImVec2{rect.Min.x + 1.0f, rect.Min.y + 15.0f};
        // Set again on each frame that draws the selected chip, so whatever is placed beside it
        // follows when the layout moves.
        if (selected) state.selection_anchor = anchor;
        ImGui::PushID(static_cast<int>(c));
        bool hovered = false, pressed = false, clicked = false, dragged = false;
        // Chips in a refusing box get no button, so they cannot be clicked or dragged. Hovering is
        // still tested, which keeps their tooltip working.
        if (refuses) {
          hovered = pointer_over(chip);
        } else {
          ImGui::SetCursorScreenPos(chip.Min);
          clicked = ImGui::InvisibleButton("chip", chip.GetSize());
          hovered = ImGui::IsItemHovered();
          pressed = ImGui::IsItemActive();
          // This must directly follow the button, because ImGui takes the last item as the source.
          // ImGui's own preview is off since the chip's copy is drawn under the pointer below.
          if (drags && ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceNoPreviewTooltip)) {
            const haldora::scheme::SchemeItemRef ref = item_ref(entry);
            ImGui::SetDragDropPayload(haldora::scheme::kSchemeItemPayload, &ref, sizeof ref);
            ImGui::EndDragDropSource();
          }
          // All three parts are compared, since position 0 exists in several interfaces and would
          // otherwise mark the wrong chips as dragged.
          if (module && dragging) {
            const haldora::scheme::SchemeItemRef ref = item_ref(entry);
            dragged = dragging->sub_index == ref.sub_index && dragging->element == ref.element &&
                      dragging->interface_byte == ref.interface_byte;
          }
        }
        const tree::TileRecord tile = chip_tile(entry, fill, !refuses, selected);
        tree::icon_row(context, painter, chip, tile, hovered || pressed || dragged);
        // The translucent copy is centred on the pointer and goes to the foreground list, so the
        // pane's edges do not cut it off. The repaint keeps it following the pointer.
        if (dragged && ImGui::IsMousePosValid()) {
          const ImVec2 mouse = ImGui::GetIO().MousePos;
          const ImVec2 half{chip.GetWidth() * 0.5f, chip.GetHeight() * 0.5f};
          tree::icon_row(context, *ImGui::GetForegroundDrawList(),
                         ImRect({mouse.x - half.x, mouse.y - half.y}, {mouse.x + half.x, mouse.y + half.y}), tile, true,
                         0.6f);
          context.request_repaint();
        }
        // The Bus chip can be selected at once, while a module must have something to open: a
        // click on Log All or Errors leaves no action.
        if (clicked && (!module || opens_settings(entry.kind))) {
          state.pending_action = ProjectAction{action::SelectItem{selection}};
          state.pending_anchor = anchor;
        }
        if (module && selected && hovered && !dragged) {
          // The chip's own editor is open beside it: a hover box would
          // cover it, so only the status row says what the chip does.
          record_hover_card(context, chip_caption(entry), kDeleteHint, ImGui::GetFrameCount());
        } else if (module) {
          // The Bus chip gets neither text, as the delete hint does not apply to it.
          with_titled_tooltip(context, hovered && !dragged, chip_caption(entry), kDeleteHint);
        }
        // The menu is offered under the same conditions as dragging: a module, an editable project
        // and a box that does not refuse.
        if (drags) module_context_menu(context, state, entry);
        ImGui::PopID();
      }
      // The line between the Bus chip and the modules.
      if (entries.size() > 1 && entries.front().tag == kBusChip && !chips.empty()) {
        const ImRect first = moved(chips.front());
        const float x = first.Max.x + 7.0f;
        painter.AddRectFilled({x, first.Min.y + kSeparatorInset}, {x + 1.0f, first.Max.y - kSeparatorInset},
                              kSeparator);
      }
      ImGui::PopID();
    }
  }
  ImGui::PopID();
  // The buttons have moved the cursor, so it returns to the start and one blank item claims the
  // whole area. The next section then begins right below this one.
  ImGui::SetCursorScreenPos(cursor);
  ImGui::Dummy({laid.width, laid.height});
  return laid.height;
}

}  // namespace haldora::project::scheme

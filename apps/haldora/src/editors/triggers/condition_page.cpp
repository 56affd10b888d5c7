// The trigger condition page.

#include "editors/triggers/condition_page.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "editors/triggers/checks.hpp"
#include "editors/triggers/operands.hpp"
#include "fenwyr_core/unicode.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "haldora/editors/designer/widgets.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/combo_box.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/editors/winforms/text_box.hpp"
#include "haldora/editors/winforms/tool_strip.hpp"
#include "haldora/i18n.hpp"
#include "bus_editor/widgets/signal_table.hpp"
#include "library/labels.hpp"
#include "library/tree/library_tree.hpp"

namespace haldora::editors::triggers {

namespace wf = winforms;
namespace ds = designer;
using dbc::model::DbcDatabase;
using library::tree::NodeKey;

// ----- pure pieces

bool geofence_never_true(TriggerOperator op, double value1, double value2) {
  // A geofence channel takes only these three values, so a condition can never be true when none
  // of them satisfies it. Each case below is the negation of its operator over this set.
  constexpr std::array<double, 3> kValues = {0.0, 1.0, 2.0};
  const auto none_of = [&](auto holds) { return std::none_of(kValues.begin(), kValues.end(), holds); };
  switch (op) {
    // Equality with 1.5 or 3 can never hold.
    case 0: return value1 != 0.0 && value1 != 1.0 && value1 != 2.0;
    // The largest value is 2, so "> 2" never holds while "> 1.5" still holds at 2.
    case 1: return value1 >= 2.0;
    case 2: return value1 <= 0.0;
    case 3: return value1 > 2.0;
    case 4: return value1 < 0.0;
    // The limits are excluded: between 0 and 1 contains none of the values, between 0 and 2
    // contains 1.
    case 11: return none_of([&](double k) { return value1 < k && k < value2; });
    // Outside without the limits needs a value below value 1 or above value 2. With 0 and 2
    // nothing is left on either side.
    case 12: return value1 <= 0.0 && value2 >= 2.0;
    // The limits count here, so 1 to 1 can hold, while 0.2 to 0.8 cannot.
    case 13: return none_of([&](double k) { return value1 <= k && k <= value2; });
    // The limits count as outside, so 0 and 2 would themselves satisfy the condition; only limits
    // beyond both ends rule out every value.
    case 14: return value1 < 0.0 && value2 > 2.0;
    // "Not equal" excludes at most one of the three values and so can always hold. The change
    // operators are not judged, and unknown codes give no warning either.
    default: return false;
  }
}

GeofenceChoice geofence_choice(TriggerOperator op, std::string_view value1_text) {
  // Only equality maps to a zone. "> 1" also holds just at 2, yet it stays Custom so that the
  // user's own wording is shown.
  if (op != kEqual) return GeofenceChoice::Custom;
  const auto value = read_decimal(value1_text);
  // An empty optional equals no number, so unreadable text falls through to Custom. The number is
  // compared rather than the text, so "1.0" counts as Inside too.
  if (value == 1.0) return GeofenceChoice::Inside;
  if (value == 2.0) return GeofenceChoice::Outside;
  return GeofenceChoice::Custom;
}

std::string custom_geofence_text(TriggerOperator op, std::string_view value1_text, std::string_view value2_text) {
  const OperatorTexts* texts = operator_texts(op);
  // The values appear as typed and need not be readable numbers. Code 13 with "0" and "1" gives
  // "Other: In range (inclusive) 0 and 1"; a code outside the table leaves the name empty.
  std::string text = fmt::format("Other: {} {}", texts ? texts->name : std::string_view(),
                                 fenwyr_core::unicode::trim(value1_text));
  if (takes_two_values(op)) text += fmt::format(" and {}", fenwyr_core::unicode::trim(value2_text));
  return text;
}

void apply_pick(ConditionFields& fields, std::span<const DbcDatabase> databases, const NodeKey& node) {
  // A database row carries no message and changes nothing. The indices are checked here and below
  // because they come from the tree's selection, not from the database list itself.
  if (node.database >= databases.size() || !node.message) return;
  const DbcDatabase& database = databases[node.database];
  if (*node.message >= database.Messages.size()) return;
  const auto& message = database.Messages[*node.message];
  const auto type = static_cast<std::uint8_t>(message.MsgType);
  if (fields.trigger_type == TriggerType::ByCANId) {
    // An identifier trigger takes message rows only; a click on a signal leaves the fields as they
    // were.
    if (node.signal) return;
    fields.can_id_text = can_id_text(message.CANID);
    // The reference keeps its own copy of the identifier. If the user then types another one,
    // check_can_id sees the difference and drops the reference.
    fields.picked_message = MessageRef{database.FileNameSerialized, message.CANID, type};
  } else if (fields.trigger_type == TriggerType::ByParameter) {
    // A parameter trigger works the other way round and needs a signal row, so clicking a message
    // changes nothing.
    if (!node.signal || *node.signal >= message.Items.size()) return;
    // Replaces any earlier pick, including a bare name carried over from an edited trigger.
    fields.parameter = SignalRef{database.FileNameSerialized, message.CANID, type, message.Items[*node.signal].Name};
  } else {
    return;
  }
  // Reached only when a pick was taken, so the file names always belong to the same click as the
  // reference.
  fields.picked_file_name = database.FileName;
  fields.picked_file_name_serialized = database.FileNameSerialized;
}

// The returned view points into the database's own text and is valid only while that database
// stays unchanged. No value means that there is no unit to paint.
std::optional<std::string_view> signal_unit(std::span<const DbcDatabase> databases, const SignalRef& ref) {
  for (const DbcDatabase& database : databases) {
    if (database.FileNameSerialized != ref.file_name_serialized) continue;
    // The first message of the identifier, as the trigger names it.
    const auto message = std::ranges::find(database.Messages, ref.can_id, &dbc::model::DbcMessage::CANID);
    // The first database with the right stored name decides; later ones are not searched.
    if (message == database.Messages.end()) return std::nullopt;
    for (const auto& signal : message->Items) {
      if (signal.Name != ref.signal_name) continue;
      if (signal.Units.empty()) return std::nullopt;
      return std::string_view(signal.Units);
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// Called on each frame that shows the tree, so it compares a cheap fingerprint per database: the
// address and length of its message list and its stored name. The result refers to the view's own
// vector and lasts until the next rebuild.
const std::vector<library::LibraryEntry>& tree_entries(LibraryView& view, std::span<const DbcDatabase> databases) {
  const auto from = [](const DbcDatabase& database) {
    return std::tuple<const void*, std::size_t, std::string>(database.Messages.data(), database.Messages.size(),
                                                             database.FileNameSerialized);
  };
  // Compares in order and also by count, so adding, removing or reordering databases leads to a
  // rebuild.
  const bool same = std::ranges::equal(view.entries_from, databases, {}, {}, from);
  if (same) return view.entries;
  // Both lists are refilled in database order. Entry i has to stand for databases[i], because
  // apply_pick uses a row's database index on the database list.
  view.entries.clear();
  view.entries_from.clear();
  for (const DbcDatabase& database : databases) {
    view.entries.push_back({library::LibraryDatabase::dbc(database), database.FileName, {}});
    view.entries_from.push_back(from(database));
  }
  return view.entries;
}

void find_text_changed(LibraryView& view) { view.tree.filter = wf::find_filter(view.tree.filter_text); }

// The button switches the filter on and off. Switching off keeps the text in the box, so the next
// click builds the same filter again, whereas typing always sets the filter anew.
void find_button_clicked(LibraryView& view) {
  if (view.tree.filter) {
    view.tree.filter.reset();
  } else {
    find_text_changed(view);
  }
}

// ----- drawing

namespace {

constexpr ImU32 kBlack = wf::rgb(0x000000);
constexpr ImU32 kCrimson = wf::rgb(0xDC143C);
constexpr ImU32 kPurple = wf::rgb(0x800080);
constexpr ImU32 kBand = wf::rgb(0xF0F0F0);
constexpr float kStripHeight = 31.0f;
constexpr float kBandHeight = 20.0f;

gui::FontId form_font(gui::DrawArea& area) {
  return wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
}

ImRect text_rect_at(gui::DrawArea& area, ImVec2 at, std::string_view text, const gui::FontId& font) {
  const float width = wf::one_line_width(area.context(), text, font);
  return ImRect(at, {at.x + width, at.y + font.size + 2.0f});
}

void paint_line(gui::DrawArea& area, ImVec2 at, std::string_view text, const gui::FontId& font, ImU32 colour) {
  // The line may run to the edge of the clip area. The maximum keeps the rectangle from turning
  // inside out when the text starts beyond that edge.
  wf::paint_text_aligned(area, ImRect(at, {std::max(at.x, area.clip().Max.x), at.y + font.size + 4.0f}), text, font,
                         colour, wf::alignment(wf::kAlignStart, wf::kAlignStart));
}

void hover_hint(const ImRect& rect, std::string_view text) {
  // The hint belongs to a plain rectangle rather than a widget, so a response is made by hand with
  // only its hover flag set.
  gui::Response response;
  response.hovered = ImGui::IsMouseHoveringRect(rect.Min, rect.Max);
  wf::hover_tooltip(response, text);
}

// The face shows the short face text, the open list the list texts of the
// offered operators; the help text is the combo's hover text.
void operator_combo(gui::DrawArea& area, const ds::FormView& form, std::string_view control, TriggerOperator& op) {
  const ImRect rect = ds::control_rect(form, control);
  // Null when no operator is chosen yet; the face is then blank and there is no hint.
  const OperatorTexts* current = operator_texts(op);
  // The index counts the offered operators and is not the code: index 6 is code 11. All offered
  // codes are in the table, so the pointer needs no test here.
  const auto text = [](std::size_t i) { return operator_texts(kOfferedOperators[i])->list; };
  const float natural = wf::combo_natural_width(area, kOfferedOperators.size(), text);
  const ImGuiID id = wf::chained_id(area, wf::combo_look().salt, {form.name, control});
  const auto clicked = wf::drop_down(
      area, rect, id, wf::combo_look(), current ? current->face : std::string_view(), kOfferedOperators.size(), text,
      [&](std::size_t i) { return kOfferedOperators[i] == op; }, std::max(natural, rect.GetWidth()));
  if (clicked && kOfferedOperators[*clicked] != op) op = kOfferedOperators[*clicked];
  // Looked up again because the click above may have changed the operator, and the hint must fit
  // the new one.
  current = operator_texts(op);
  if (current != nullptr) hover_hint(rect, current->help);
}

template <class Value>
bool form_combo(gui::DrawArea& area, const ds::FormView& form, std::string_view control, Value& value,
                std::span<const wf::ComboItem<Value>> items) {
  return wf::combo_box_of(area, ds::control_rect(form, control), wf::ComboKey(form.name, control), value, items);
}

void form_text_box(gui::DrawArea& area, const ds::FormView& form, std::string_view control, std::string& text) {
  ds::text_box(form, area, control, text, false);
}

void paint_unit(gui::DrawArea& area, const ds::FormView& form, std::string_view control, std::string_view unit,
                ConditionPageDrawn* drawn) {
  const ImRect box = ds::control_rect(form, control);
  const ImVec2 at(box.Max.x + 4.0f, box.Min.y + 3.0f);
  const gui::FontId font = form_font(area);
  paint_line(area, at, unit, font, kBlack);
  // A range operator paints the unit beside both value boxes, which adds two rectangles for one
  // frame.
  if (drawn) drawn->units.push_back(text_rect_at(area, at, unit, font));
}

// The library tree's rows in the page's area. The page's panels share their
// space with its other controls, so the rows are painted into the page's
// own area (a window of their own would cover those controls); what they
// show and how clicks select and expand is the library tree's.
bool show_library_rows(LibraryView& view, gui::DrawArea& area, std::span<const library::LibraryEntry> entries) {
  // Brings the tree's state in line with the entries before the rows are taken from it.
  library::tree::reset_on_changed_paths(view.tree, entries);
  const std::vector<NodeKey>& rows = library::tree::cached_rows(view.tree, entries);
  const ImRect rect = area.rect();
  const float content = static_cast<float>(rows.size()) * kTreeRowHeight;
  // Zero when all rows fit. Ten rows in an area four rows high can scroll by six.
  const float max_scroll = std::max(0.0f, content - rect.GetHeight());
  if (ImGui::IsMouseHoveringRect(rect.Min, rect.Max) && ImGui::GetIO().MouseWheel != 0.0f) {
    // A positive wheel value means up, hence the subtraction; one step moves three rows.
    view.scroll -= ImGui::GetIO().MouseWheel * kTreeRowHeight * 3.0f;
  }
  // Applied on every frame, not just after a wheel turn, because collapsing or filtering can
  // shorten the list under the current position.
  view.scroll = std::clamp(view.scroll, 0.0f, max_scroll);

  const gui::FontId font = form_font(area);
  // The first and last rows may lie partly outside the area, so the painting is clipped to it.
  const gui::ClipScope clip(area, rect);
  const float top = rect.Min.y - view.scroll;
  // Rows above the area are skipped: scrolled by 2.5 rows, drawing starts at row 2, half of which
  // shows.
  const auto first = static_cast<std::size_t>(std::max(0.0f, std::floor(view.scroll / kTreeRowHeight)));
  // Clicks are only noted in the loop and carried out after it, so all rows of a frame are drawn
  // from the same tree state and the row list does not change while it is walked.
  std::optional<std::size_t> clicked;
  std::optional<NodeKey> toggle;
  for (std::size_t r = first; r < rows.size(); ++r) {
    const float y = tree_row_top(top, r);
    if (y >= rect.Max.y) break;
    const NodeKey& key = rows[r];
    const auto& entry = entries[key.database];
    const auto cells = bus_editor::widgets::signal_table(entry, key);
    const int depth = key.signal ? 2 : key.message ? 1 : 0;
    const float x = rect.Min.x + 2.0f + static_cast<float>(depth) * kTreeIndent;
    // The box holds the expand arrow and the label takes the rest of the row. They do not overlap,
    // so expanding a row does not also select it.
    const ImRect box(x, y, x + kTreeIndent, y + kTreeRowHeight);
    const ImRect label(box.Max.x, y, rect.Max.x, y + kTreeRowHeight);
    // Packs the three indices into separate bit ranges so that each row has its own widget
    // identity, independent of scrolling. A missing message or signal is filled with ones: message
    // 2 of database 0 without a signal gives 0x2FFFFF.
    const std::uint64_t salt = (key.database << 40) ^ (key.message.value_or(0xFFFFF) << 20) ^ key.signal.value_or(0xFFFFF);
    if (view.tree.selected.contains(key)) wf::fill_rect(area, label, wf::rgb(0xCCE8FF), 0.0f);
    // Databases always get an arrow, messages only if they have signals, and signals never.
    const bool expandable = !key.signal && (!key.message || !library::message_signal_names(entry.kind(), entry.database,
                                                                                           *key.message).empty());
    if (expandable) {
      const ImVec2 c = box.GetCenter();
      const ImU32 grey = wf::rgb(0x606060);
      // While a filter is set, all arrows point down whatever the expanded set holds.
      if (view.tree.filter || view.tree.expanded.contains(key)) {
        area.painter().AddTriangleFilled({c.x - 4, c.y - 2}, {c.x + 4, c.y - 2}, {c.x, c.y + 3}, grey);
      } else {
        area.painter().AddTriangleFilled({c.x - 2, c.y - 4}, {c.x + 3, c.y}, {c.x - 2, c.y + 4}, grey);
      }
      // The arrow and the label share the salt, so the changed seed is what keeps their identities
      // apart.
      const auto response = gui::interact(area, box, ImHashData(&salt, sizeof salt, area.id_seed() ^ 0x7u),
                                          gui::Sense::Click);
      if (response.clicked) toggle = key;
    }
    const std::string text = cells.cells.empty() ? std::string() : cells.cells.front();
    wf::paint_text_aligned(area, ImRect(label.Min.x + 2.0f, label.Min.y, label.Max.x, label.Max.y), text, font, kBlack,
                           wf::alignment(wf::kAlignStart, wf::kAlignCentre));
    const auto response = gui::interact(area, label, ImHashData(&salt, sizeof salt, area.id_seed()), gui::Sense::Click);
    if (response.clicked) clicked = r;
  }
  if (toggle) library::tree::toggle_expanded(view.tree, *toggle);
  // Only a click on a label reports a selection; a toggle alone returns false, so the caller picks
  // nothing.
  if (!clicked) return false;
  const ImGuiIO& io = ImGui::GetIO();
  // The Super key counts as Ctrl, and rows must be the list that the clicked index was counted in.
  library::tree::click_row(view.tree, rows, *clicked, io.KeyCtrl || io.KeySuper, io.KeyShift);
  return true;
}

void library_tree(gui::DrawArea& ui, const ds::FormView& form, ConditionFields& fields, LibraryView& view,
                  std::span<const DbcDatabase> databases, ConditionPageDrawn* drawn) {
  // The form has a separate panel for each of the two trigger types that show the tree.
  const std::string_view panel = fields.trigger_type == TriggerType::ByParameter ? "pnlLibrary" : "pnlLibraryMessage";
  const ImRect rect = ds::control_rect(form, panel);
  gui::DrawArea library = ui.child(rect, ui.make_id("trigger-library"));

  // The tool strip: the two pictures stay inert icons here (importing and
  // deleting databases belong to the library pane).
  const ImRect strip(rect.Min, {rect.Max.x, rect.Min.y + kStripHeight});
  gui::DrawArea tools = library.child(strip, library.make_id("trigger-library-tools"));
  wf::paint_icon(tools, ImRect({strip.Min.x + 3.0f, strip.Min.y + 3.0f}, {strip.Min.x + 27.0f, strip.Min.y + 27.0f}),
                 "FenwyrApps.Forms.FormDbcLibrary/btnImportDBC.Image");
  wf::paint_icon(tools, ImRect({strip.Min.x + 30.0f, strip.Min.y + 3.0f}, {strip.Min.x + 54.0f, strip.Min.y + 27.0f}),
                 "FenwyrApps.Forms.FormDbcLibrary/btnDelete.Image");
  const ImRect find_box({strip.Min.x + 65.0f, strip.Min.y + 5.0f}, {strip.Min.x + 185.0f, strip.Min.y + 26.0f});
  wf::TextBoxStyle find_style;
  find_style.text = &view.tree.filter_text;
  // Each edit sets the filter at once, without waiting for the find button.
  if (wf::text_box(tools, find_style, find_box).changed) find_text_changed(view);
  const ImRect find_button({strip.Min.x + 188.0f, strip.Min.y + 1.0f}, {strip.Min.x + 216.0f, strip.Min.y + 29.0f});
  wf::ButtonStyle button_style;
  button_style.image = "FenwyrApps.Forms.FormDbcLibrary/btnFindText.Image";
  if (wf::button(tools, button_style, find_button).clicked) find_button_clicked(view);

  // The tree with its caption band.
  const ImRect tree_rect({rect.Min.x, strip.Max.y}, rect.Max);
  gui::DrawArea tree = library.child(tree_rect, library.make_id("trigger-library-tree"));
  const ImRect band(tree_rect.Min, {tree_rect.Max.x, std::min(tree_rect.Max.y, tree_rect.Min.y + kBandHeight)});
  wf::fill_rect(tree, band, kBand, 0.0f);
  const gui::FontId verdana = wf::form_font(ui.context(), wf::FormFontFamily::Verdana, 8.0f);
  wf::paint_text_aligned(tree, ImRect({band.Min.x + 3.0f, band.Min.y}, band.Max), i18n::tr("Message/Signal"), verdana,
                         kPurple, wf::alignment(wf::kAlignStart, wf::kAlignCentre));
  const ImRect rows_rect({tree_rect.Min.x, band.Max.y}, tree_rect.Max);
  gui::DrawArea rows = tree.child(rows_rect, tree.make_id("rows"));
  // The pick is applied only in the frame of a click. Applying the standing selection on every
  // frame would overwrite an identifier the user has typed since.
  if (show_library_rows(view, rows, tree_entries(view, databases)) && !view.tree.selected.empty()) {
    // With several rows selected, only the first one in the set's own order is applied.
    apply_pick(fields, databases, *view.tree.selected.begin());
  }
  if (drawn) {
    drawn->tree_area = rows_rect;
    drawn->find_box = find_box;
    drawn->find_button = find_button;
  }
}

void parameter_controls(gui::DrawArea& ui, const ds::FormView& form, ConditionFields& fields,
                        std::span<const DbcDatabase> databases, ConditionPageDrawn* drawn) {
  // Drawn first, so that a newly chosen range operator shows the second value box and its unit in
  // the same frame.
  operator_combo(ui, form, "cbCondition", fields.parameter_operator);
  form_text_box(ui, form, "tbValue1", fields.value1_text);
  const bool two = takes_two_values(fields.parameter_operator);
  if (two) form_text_box(ui, form, "tbValue2", fields.value2_text);
  const auto* ref = std::get_if<SignalRef>(&fields.parameter);
  // A bare name has no database to look the unit up in, and without a pick there is no signal.
  if (ref == nullptr) return;
  const auto unit = signal_unit(databases, *ref);
  if (!unit) return;
  paint_unit(ui, form, "tbValue1", *unit, drawn);
  if (two) paint_unit(ui, form, "tbValue2", *unit, drawn);
}

void dm1_controls(gui::DrawArea& ui, const ds::FormView& form, ConditionFields& fields) {
  static constexpr std::array<wf::ComboItem<TriggerOperator>, 3> kItems = {
      {{kIncreases, "Increases"}, {kDecreases, "Decreases"}, {kChanges, "Changes"}}};
  form_combo<TriggerOperator>(ui, form, "cbConditionDM1", fields.dm1_condition, kItems);
  ds::check_box(form, ui, "chbSourceAddress", fields.source_address_enabled);
  // The typed address is kept while its box is hidden; check_dm1 does not read it then and uses
  // 0xFF, any source.
  if (!fields.source_address_enabled) return;
  wf::TextBoxStyle style;
  style.text = &fields.source_address_text;
  // Four characters are enough for the longest valid form, "0xFF".
  style.max_length = 4;
  wf::text_box(ui, style, ds::control_rect(form, "tbSourceAddress"));
}

void digital_controls(gui::DrawArea& ui, const ds::FormView& form, ConditionFields& fields,
                      const haldora_model::buses::InputSettings* inputs) {
  std::vector<std::string> names;
  std::vector<wf::ComboItem<std::uint8_t>> channels;
  if (inputs != nullptr) {
    // All names are in place before the first item is made from them, and they live until the
    // combo is drawn. Growing the list in between could move the strings.
    names.reserve(inputs->digital.size());
    for (const auto& row : inputs->digital) names.push_back(fmt::format("Channel {}", row.input_number));
    for (std::size_t i = 0; i < names.size(); ++i) channels.push_back({inputs->digital[i].input_number, names[i]});
  }
  form_combo<std::uint8_t>(ui, form, "cbDigitalChannel", fields.digital_channel, channels);
  // The same three codes as for DM1, worded for a digital input: "Rises" stores kIncreases.
  static constexpr std::array<wf::ComboItem<TriggerOperator>, 3> kItems = {
      {{kIncreases, "Rises"}, {kDecreases, "Falls"}, {kChanges, "Changes"}}};
  form_combo<TriggerOperator>(ui, form, "cbConditionDigital", fields.digital_condition, kItems);
}

constexpr std::string_view kGeofenceHint =
    "The logger checks the zone continuously: the trigger is active the whole time the logger is inside (or outside) "
    "the zone. Geofence values: 1 = inside, 2 = outside, 0 = no position yet.";

// "= 1" (inside) or "= 2" (outside). The text is built whole and moved in:
// assigning the short literal in place trips a false overlap warning of the
// compiler once inlined.
void set_zone(ConditionFields& fields, char zone) {
  // Value 2 is left alone, since equality does not read it.
  fields.internal_operator = kEqual;
  fields.internal_value1_text = std::string(1, zone);
}

void geofence_controls(gui::DrawArea& ui, const ds::FormView& form, ConditionFields& fields, std::uint8_t before,
                       ConditionPageDrawn* drawn) {
  // The channel has just become this geofence. A condition left from another channel, such as ">
  // 50", makes no sense for a zone and becomes "= 1", while "= 1" and "= 2" are kept. With the
  // channel unchanged, a custom condition from an edited trigger survives.
  if (fields.internal_channel != before) {
    const GeofenceChoice choice = geofence_choice(fields.internal_operator, fields.internal_value1_text);
    if (choice == GeofenceChoice::Custom) {
      set_zone(fields, '1');
    }
  }
  // Worked out again because set_zone may have just changed the fields.
  GeofenceChoice choice = geofence_choice(fields.internal_operator, fields.internal_value1_text);
  const std::string custom =
      custom_geofence_text(fields.internal_operator, fields.internal_value1_text, fields.internal_value2_text);
  std::vector<wf::ComboItem<GeofenceChoice>> items = {{GeofenceChoice::Inside, "Inside the zone"},
                                                      {GeofenceChoice::Outside, "Outside the zone"}};
  // The custom entry is offered only while it is the current condition; once a zone is chosen it
  // is gone from the next frame on.
  if (choice == GeofenceChoice::Custom) items.push_back({GeofenceChoice::Custom, custom});
  const ImRect combo = ds::control_rect(form, "cbConditionInternal");
  // The combo writes to the local choice, so the fields change only when a zone was really picked.
  // Custom has nothing to write back.
  if (form_combo<GeofenceChoice>(ui, form, "cbConditionInternal", choice, items) &&
      choice != GeofenceChoice::Custom) {
    set_zone(fields, choice == GeofenceChoice::Inside ? '1' : '2');
  }
  hover_hint(combo, kGeofenceHint);
  // Read from the fields once more: a zone picked a moment ago can always be true and needs no
  // warning.
  if (geofence_choice(fields.internal_operator, fields.internal_value1_text) != GeofenceChoice::Custom) return;
  const auto value1 = read_decimal(fields.internal_value1_text);
  if (!value1) return;
  // An unreadable second limit is taken as equal to the first. Between 1 and blank is then judged
  // as 1 to 1, which warns when the limits are excluded but not when they are included. Operators
  // with one value ignore it.
  const double value2 = read_decimal(fields.internal_value2_text).value_or(*value1);
  if (!geofence_never_true(fields.internal_operator, *value1, value2)) return;
  const gui::FontId font = ds::control_font(form, ui, "cbConditionInternal");
  const ImVec2 first(combo.Min.x, combo.Max.y + 4.0f);
  const std::string_view line1 = i18n::tr("This condition can never be true: a geofence is");
  const std::string_view line2 = i18n::tr("1 (inside), 2 (outside) or 0 (no position yet).");
  // Each part wraps at the page's edge, so no language's words run past it.
  const float width = std::max(40.0f, ui.clip().Max.x - first.x - 4.0f);
  float y = first.y;
  for (const std::string_view line : {line1, line2}) {
    // Laid out first to learn the wrapped height, which sizes the caption and moves the next part
    // down by at least 14 points.
    const auto laid = wf::layout_text(ui.context(), line, font, kCrimson, true, width);
    wf::paint_caption(ui, ImRect({first.x, y}, {first.x + width, y + laid.size.y}), line, kCrimson);
    y += std::max(laid.size.y, 14.0f);
  }
  if (drawn) drawn->warning = text_rect_at(ui, first, line1, font);
}

void internal_controls(gui::DrawArea& ui, const ds::FormView& form, ConditionFields& fields,
                       const haldora_model::buses::InputSettings* inputs, ConditionPageDrawn* drawn) {
  std::vector<wf::ComboItem<InternalChannelType>> types;
  for (auto type : kInternalTypes) types.push_back({type, internal_type_text(type)});
  form_combo<InternalChannelType>(ui, form, "cbInternalType", fields.internal_type, types);

  // Taken before the default and the combo below can change the channel, so that geofence_controls
  // notices a change by either of them.
  const std::uint8_t before = fields.internal_channel;
  const auto entries = fields.internal_type == InternalChannelType::None
                           ? std::vector<operands::ChannelEntry>{}
                           : operands::channel_names(inputs, fields.internal_type);
  const bool listed = std::any_of(entries.begin(), entries.end(),
                                  [&](const auto& entry) { return entry.channel == fields.internal_channel; });
  // A number the new type does not list is replaced by the first one it does: channel 7 with a
  // list of 1 and 2 becomes 1. An empty list leaves the number alone, and check_internal then
  // refuses the condition.
  if (!entries.empty() && !listed) fields.internal_channel = entries.front().channel;

  std::vector<wf::ComboItem<std::uint8_t>> channels;
  for (const auto& entry : entries) channels.push_back({entry.channel, entry.name});
  // A child area of the same size, so that disabling it affects the channel combo alone and the
  // type combo stays usable.
  gui::DrawArea channel_scope = ui.child(ui.rect(), ui.make_id("cbInternalChannel-scope"));
  if (entries.empty()) channel_scope.disable();
  form_combo<std::uint8_t>(channel_scope, form, "cbInternalChannel", fields.internal_channel, channels);
  if (drawn) drawn->channel_combo_disabled = entries.empty();

  // Tested after the combo, so picking a geofence swaps the controls in the same frame. The zone
  // choice takes the place of the operator combo and both value boxes.
  if (is_geofence(fields.internal_type, fields.internal_channel)) {
    geofence_controls(ui, form, fields, before, drawn);
    return;
  }
  operator_combo(ui, form, "cbConditionInternal", fields.internal_operator);
  form_text_box(ui, form, "tbInternalValue1", fields.internal_value1_text);
  // Hiding the box does not clear its text, so it returns with the next range operator.
  if (takes_two_values(fields.internal_operator)) form_text_box(ui, form, "tbInternalValue2", fields.internal_value2_text);
}

}  // namespace

void show_condition_page(gui::DrawArea& ui, const ds::FormView& form, ConditionFields& fields, LibraryView& view,
                         std::span<const DbcDatabase> databases, const haldora_model::buses::InputSettings* inputs,
                         ConditionPageDrawn* drawn) {
  // For the first two types the tree comes first, so that a pick made in it already shows in the
  // controls drawn after it in the same frame. Only the fields of the current type are edited; the
  // others keep their values for when the user switches back.
  switch (fields.trigger_type) {
    case TriggerType::ByParameter:
      library_tree(ui, form, fields, view, databases, drawn);
      parameter_controls(ui, form, fields, databases, drawn);
      break;
    case TriggerType::ByCANId:
      library_tree(ui, form, fields, view, databases, drawn);
      form_text_box(ui, form, "tbCANId", fields.can_id_text);
      break;
    case TriggerType::ByDM1: dm1_controls(ui, form, fields); break;
    case TriggerType::ByDigital: digital_controls(ui, form, fields, inputs); break;
    case TriggerType::ByInternalChannel: internal_controls(ui, form, fields, inputs, drawn); break;
  }
}

}  // namespace haldora::editors::triggers

// The periodic messages pane.

#include "editors/messages/periodic_pane.hpp"

#include <imgui.h>

#include <algorithm>
#include <fmt/format.h>
#include <memory>

#include "editors/messages/chains.hpp"
#include "editors/messages/file_formats/file_formats.hpp"
#include "editors/messages/strip.hpp"
#include "haldora/common/closures.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "haldora/editors/designer/stored_buttons.hpp"
#include "haldora/editors/designer/widgets.hpp"
#include "haldora/editors/winforms/modal_window.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/i18n.hpp"
#include "haldora_model/project/periodic_drafts.hpp"

namespace haldora::editors::messages {
namespace {

namespace wf = winforms;
namespace mp = haldora_model::project;
namespace cs = haldora_model::project::channel_source;
using mp::periodic_drafts::input_signal_layout;
using mp::periodic_drafts::signal_bit_positions;

constexpr std::string_view kFormName = "FormMessages";
// Channel rows are laid out as if the message had the longest CAN FD length.
constexpr std::uint8_t kLongestMessage = 64;

bool sent_on(const OutputMessage& m, std::uint8_t bus) {
  switch (bus) {
    case 0: return m.can0;
    case 1: return m.can1;
    case 2: return m.can2;
    case 3: return m.can3;
    default: return false;
  }
}

bool valid_size(const MessageChannel& c) {
  if (c.data_type == 2) return c.bit_count == 32;
  if (c.data_type == 3) return c.bit_count == 64;
  return c.bit_count >= 1 && c.bit_count <= 64;
}

// A non-empty list always has a selected message.
void fix_selection(PeriodicPaneState& state, const std::vector<OutputMessage>& rows) {
  if (rows.empty()) {
    state.selected.reset();
  } else {
    state.selected = state.selected ? std::min(*state.selected, rows.size() - 1) : 0;
  }
}

}  // namespace

bool apply_periodic_job_result(PeriodicPaneState& state, PeriodicMessageSet& set,
                               std::expected<MessageJobResult, std::string> result) {
  if (!result) {
    state.pending_text = std::move(result.error());
    return false;
  }
  if (auto* import = std::get_if<ImportResult>(&*result)) {
    if (auto* read = std::get_if<MessageRows>(import)) {
      set.messages = file_formats::to_output_messages(read->rows);
      set.links.clear();
      relink_messages(set.messages);
      state.selected.reset();
      state.link_panel.reset();
      state.pending_text.reset();
      return true;
    }
    if (auto* error = std::get_if<ImportError>(import)) state.pending_text = std::move(error->text);
    // Nothing chosen, or commands meant for an event pane: no effect.
    return false;
  }
  const auto& exported = std::get<ExportResult>(*result);
  if (std::holds_alternative<ExportWritten>(exported)) state.pending_text.reset();
  if (const auto* failed = std::get_if<ExportFailed>(&exported)) state.pending_text = failed->text;
  return false;
}

std::optional<std::string> check_length_changes(std::vector<OutputMessage>& list,
                                                std::span<const OutputMessage> snapshot,
                                                std::span<const MessageLink> links) {
  std::optional<std::string> text;
  for (std::size_t i = 0; i < list.size(); ++i) {
    OutputMessage& row = list[i];
    // Uids are unique after relinking, so the row at the same place is the
    // one to compare with unless the list moved under it.
    auto before = snapshot.begin() + static_cast<std::ptrdiff_t>(std::min(i, snapshot.size()));
    if (before == snapshot.end() || before->uid != row.uid) {
      before = std::find_if(snapshot.begin(), snapshot.end(), [&](const OutputMessage& m) { return m.uid == row.uid; });
    }
    if (before == snapshot.end() || before->dlc == row.dlc) continue;
    for (const LinkRow& link_row : link_rows_for_message(links, row.uid)) {
      const auto* channel = std::get_if<MessageChannel>(&link_row);
      if (channel == nullptr || signal_bit_positions(*channel, row.dlc)) continue;
      text = fmt::format("{} would not fit in {} data bytes. Change its link first.", link_row_text(link_row), row.dlc);
      row.can_msg_type = before->can_msg_type;
      row.can_id = before->can_id;
      row.brs = before->brs;
      row.dlc = before->dlc;
      row.data = before->data;
      break;
    }
  }
  return text;
}

std::optional<LinkRow> added_link_row(std::span<const LinkRow> rows, std::span<const LinkCandidate> candidates) {
  int highest = -1;
  for (const LinkRow& row : rows) {
    const auto* channel = std::get_if<MessageChannel>(&row);
    if (channel == nullptr) continue;
    if (const auto bits = signal_bit_positions(*channel, kLongestMessage)) {
      for (const std::uint16_t bit : *bits) highest = std::max<int>(highest, bit);
    }
  }
  const auto is_channel = [](const LinkCandidate& c) { return std::holds_alternative<MessageChannel>(c.row); };
  const LinkCandidate* chosen = nullptr;
  for (const LinkCandidate& candidate : candidates) {
    if (!is_channel(candidate)) continue;
    const bool linked = std::any_of(rows.begin(), rows.end(),
                                    [&](const LinkRow& row) { return link_rows_equal(row, candidate.row); });
    if (!linked) {
      chosen = &candidate;
      break;
    }
  }
  if (chosen == nullptr && !candidates.empty() && is_channel(candidates.front())) chosen = &candidates.front();
  if (chosen == nullptr) return std::nullopt;
  const auto& source = std::get<MessageChannel>(chosen->row);
  return input_signal_layout(source.source, source.name, static_cast<std::uint16_t>(highest + 1));
}

std::expected<std::optional<MessageLink>, std::string> checked_link(std::span<const LinkRow> rows,
                                                                    std::span<const OutputMessage> messages,
                                                                    std::uint16_t uid, bool zoz) {
  const auto forwards = [](const LinkRow& row) { return std::holds_alternative<GatewayRange>(row); };
  if (zoz && std::any_of(rows.begin(), rows.end(), forwards)) {
    return std::unexpected(std::string(kZozForwardingRefusal) + " Remove the forwarding row first.");
  }
  const auto message =
      std::find_if(messages.begin(), messages.end(), [&](const OutputMessage& m) { return m.uid == uid; });
  if (message == messages.end()) return std::optional<MessageLink>{};

  MessageLink link;
  link.message_uid = uid;
  struct Taken {
    std::string text;
    std::vector<std::uint16_t> bits;
  };
  std::vector<Taken> taken;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const LinkRow& row = rows[i];
    const std::string text = link_row_text(row);
    for (std::size_t j = 0; j < i; ++j) {
      if (link_rows_equal(rows[j], row)) return std::unexpected(fmt::format("{} is linked twice.", text));
    }
    if (const auto* gateway = std::get_if<GatewayRange>(&row)) {
      if (rows.size() > 1) {
        return std::unexpected(std::string("Forwarded frames replace the whole message: remove the other rows."));
      }
      if (message->is_child) {
        return std::unexpected(std::string("A message linked to the one above cannot forward frames."));
      }
      if (gateway->bus <= 3 && sent_on(*message, gateway->bus)) {
        return std::unexpected(fmt::format(
            "The message is sent on CAN {0}: frames from CAN {0} cannot be forwarded back onto it.", gateway->bus));
      }
      link.gateway = *gateway;
      continue;
    }
    const auto& channel = std::get<MessageChannel>(row);
    if (!valid_size(channel)) {
      return std::unexpected(
          fmt::format("{}: {} bits is not a valid size for its type.", text, channel.bit_count));
    }
    auto bits = signal_bit_positions(channel, message->dlc);
    if (!bits) {
      return std::unexpected(fmt::format("{} (start bit {}, {} bits) does not fit in {} data bytes.", text,
                                         channel.start_bit, channel.bit_count, message->dlc));
    }
    for (const Taken& earlier : taken) {
      const bool overlaps = std::any_of(bits->begin(), bits->end(), [&](std::uint16_t bit) {
        return std::find(earlier.bits.begin(), earlier.bits.end(), bit) != earlier.bits.end();
      });
      if (overlaps) return std::unexpected(fmt::format("{} overlaps {}.", text, earlier.text));
    }
    taken.push_back({text, std::move(*bits)});
    link.channels.push_back(channel);
  }
  return std::optional<MessageLink>(std::move(link));
}

namespace {

// The panel's buttons, while it is open. True when a link was stored.
bool link_panel_buttons(PeriodicPaneState& state, PeriodicMessageSet& set, std::span<const LinkCandidate> candidates,
                        const designer::FormView& view, gui::DrawArea& form, std::optional<std::size_t>& selection) {
  LinkPanel& panel = *state.link_panel;
  (void)link_signals_grid(form, view, panel.rows, candidates, selection);
  if (designer::image_button(view, form, "btnAdd").clicked) {
    if (auto row = added_link_row(panel.rows, candidates)) panel.rows.push_back(std::move(*row));
  }
  const bool can_delete = selection && *selection < panel.rows.size();
  if (look::strip_button(view, form, "btnDel", can_delete).clicked && can_delete) {
    panel.rows.erase(panel.rows.begin() + static_cast<std::ptrdiff_t>(*selection));
  }
  if (designer::button(view, form, "btnOk", false).clicked) {
    auto checked = checked_link(panel.rows, set.messages, panel.uid, zoz_connected());
    if (!checked) {
      state.pending_text = std::move(checked.error());
      return false;
    }
    const bool stored = checked->has_value();
    if (stored) store_message_link(set, std::move(**checked));
    state.link_panel.reset();
    return stored;
  }
  if (designer::button(view, form, "btnCancel", false).clicked) state.link_panel.reset();
  return false;
}

// The tool strip, the message grid and the link panel (step 6 of a frame).
void periodic_message_form(PeriodicPaneState& state, PeriodicMessageSet& set,
                           std::span<const LinkCandidate> candidates, const designer::FormView& view,
                           gui::DrawArea& area, const gui::GuiContextHandle& context, std::uint64_t key,
                           bool& changed) {
  gui::DrawArea form = area;
  if (!state.job.empty()) form.disable();
  const gui::AreaInputScope input(form);
  designer::static_controls(view, form, std::nullopt);

  auto& messages = set.messages;
  const std::string load_popup = fmt::format("periodic-load##{}", key);
  const std::string export_popup = fmt::format("periodic-export##{}", key);
  const chains::StripEnables enables = chains::strip_enables(messages, state.selected);

  if (look::strip_button(view, form, "toolStripButton1", true).clicked) {
    state.selected = chains::add_message(messages);
    changed = true;
  }
  if (look::strip_button(view, form, "btnDelete", enables.remove).clicked && enables.remove) {
    state.remove_requested = true;
  }
  if (look::strip_button(view, form, "btnLink", enables.link_up).clicked && enables.link_up) {
    changed |= chains::link_message_up(messages, *state.selected);
  }
  if (look::strip_button(view, form, "btnUnlink", enables.unlink).clicked && enables.unlink) {
    changed |= chains::unlink_message(messages, *state.selected);
  }
  if (look::strip_button(view, form, "btnUp", enables.move_up).clicked && enables.move_up) {
    if (const auto moved = chains::move_up(messages, *state.selected)) {
      state.selected = moved;
      changed = true;
    }
  }
  if (look::strip_button(view, form, "btnDown", enables.move_down).clicked && enables.move_down) {
    if (const auto moved = chains::move_down(messages, *state.selected)) {
      state.selected = moved;
      changed = true;
    }
  }
  const gui::Response load = look::strip_button(view, form, "toolStripDropDownButton1", true);
  look::toggle_menu_under(load_popup.c_str(), load);
  const gui::Response save = look::strip_button(view, form, "toolStripButton3", true);
  if (save.clicked) {
    // The list of this moment: edits made while the export runs stay out.
    file_picker::spawn_export_job(state.job, context,
                                  fenwyr_files::uds_file::KvaserCsv{file_formats::to_message_rows(messages)},
                                  &export_message_list<MessageJobResult>);
  }
  if (save.secondary_clicked) ImGui::OpenPopup(export_popup.c_str());

  ImGui::SetNextWindowPos({load.rect.Min.x, load.rect.Max.y});
  const std::string_view load_entries[] = {i18n::tr("Load CSV"), i18n::tr("Import Kvaser Log")};
  if (const auto chosen = look::strip_menu(load_popup.c_str(), load_entries)) {
    const auto kind = *chosen == 0 ? file_picker::MessageFileKind::Csv : file_picker::MessageFileKind::KvaserLog;
    file_picker::spawn_import_job(state.job, context, static_cast<std::uint8_t>(kind),
                                  ImportMessageListJob{std::make_shared<const MessageParsers>(
                                      file_formats::message_parsers())});
  }
  const std::string_view export_entries[] = {i18n::tr("Export Kvaser Log")};
  if (look::strip_menu(export_popup.c_str(), export_entries)) {
    file_picker::spawn_export_job(state.job, context,
                                  fenwyr_files::uds_file::MemoratorLog{file_formats::to_message_rows(messages)},
                                  &export_message_list<MessageJobResult>);
  }

  std::optional<std::uint16_t> link_request;
  look::PeriodicGrid grid{messages, set.links, link_request};
  changed |= look::periodic_message_grid(form, view, grid, state.selected).changed;

  const std::uint64_t selection_key = form.make_id("periodic-link-rows", key);
  std::optional<std::size_t> selection =
      form.context().memory().read<std::optional<std::size_t>>(selection_key).value_or(std::nullopt);
  if (state.link_panel) changed |= link_panel_buttons(state, set, candidates, view, form, selection);
  form.context().memory().insert(selection_key, selection);

  if (link_request) state.link_panel = LinkPanel{*link_request, link_rows_for_message(set.links, *link_request)};
}

// The confirmation of Remove, and the removal on Yes (step 10).
bool handle_removal(PeriodicPaneState& state, PeriodicMessageSet& set, gui::DrawArea& area, std::uint64_t key) {
  if (!state.remove_requested) return false;
  const auto buttons = wf::message_box_buttons(wf::MessageButtons::YesNo);
  wf::MessageBoxSpec box;
  box.text = i18n::tr(kRemoveQuestion);
  box.icon = wf::MessageIcon::Question;
  box.buttons = wf::MessageButtons::YesNo;
  box.close_result = buttons[1].code;
  const std::uint8_t answer = wf::modal_message_box(area.context(), area.make_id("periodic-messages-remove", key), box);
  if (answer == wf::kNoMessageResult) return false;
  state.remove_requested = false;
  if (answer != buttons[0].code || !state.selected) return false;
  const bool removed = chains::remove_message(set.messages, set.links, *state.selected);
  state.selected.reset();
  return removed;
}

}  // namespace

bool periodic_pane_frame(gui::DrawArea& area, PeriodicMessageSet& set, const PeriodicFormFn& form) {
  gui::GuiContext& gui = area.context();
  const std::uint64_t key = area.make_id("periodic-messages-pane");
  PeriodicPaneState state = gui.memory().take<PeriodicPaneState>(key).value_or(PeriodicPaneState{});
  relink_messages(set.messages);
  bool replaced = false;
  if (auto result = file_picker::poll_message_job(state.job, gui)) {
    replaced = apply_periodic_job_result(state, set, std::move(*result));
  }
  bool changed = replaced;
  const std::vector<OutputMessage> snapshot = set.messages;
  fix_selection(state, set.messages);

  form(state, set, changed);

  std::optional<std::string> type_text = check_type_changes(set.messages, snapshot);
  std::optional<std::string> length_text = check_length_changes(set.messages, snapshot, set.links);
  if (type_text || length_text) {
    state.pending_text = type_text ? std::move(type_text) : std::move(length_text);
    changed = replaced || set.messages != snapshot;
  }
  changed |= handle_removal(state, set, area, key);
  show_pending_message(gui, area.make_id("periodic-messages-message", key), state.pending_text);
  gui.memory().insert(key, std::move(state));
  return changed;
}

bool periodic_messages_pane(gui::DrawArea& area, const gui::GuiContextHandle& context, PeriodicMessageSet& set,
                            std::span<const LinkCandidate> candidates) {
  const std::uint64_t key = area.make_id("periodic-messages-form");
  return periodic_pane_frame(area, set, [&](PeriodicPaneState& state, PeriodicMessageSet& edited, bool& changed) {
    const auto [width, height] = common::stored_form_size(kFormName);
    wf::apply_form_style(area);
    const designer::FormView view = look::periodic_form_view(
        designer::form(kFormName, area.rect(), {width, height}), area, state.link_panel.has_value());
    periodic_message_form(state, edited, candidates, view, area, context, key, changed);
  });
}

std::vector<LinkCandidate> periodic_link_candidates(const mp::Project& project) {
  using haldora_model::buses::InterfaceKind;
  std::vector<LinkCandidate> out;
  const auto add = [&](const mp::ChannelSource& source) {
    std::string text = source_label(source);
    MessageChannel row = input_signal_layout(source, text, 0);
    out.push_back({std::move(text), std::move(row)});
  };
  for (const auto& interface : project.interfaces) {
    const auto* inputs = std::get_if<haldora_model::buses::InputSettings>(&interface.settings);
    if (interface.kind != InterfaceKind::Channels || inputs == nullptr) continue;
    for (const auto& a : inputs->analog) add(cs::Analog{a.input_number});
    for (const auto& d : inputs->digital) add(cs::Digital{d.input_number});
    for (const auto& t : inputs->thermocouples) add(cs::Thermocouple{t.input_number});
    if (inputs->accelerometer) {
      for (std::uint8_t axis = 0; axis < 3; ++axis) add(cs::Axis{0, axis});
      if (inputs->accelerometer->impact == 1) add(cs::Axis{0, 3});
    }
    if (inputs->gyroscope) {
      for (std::uint8_t axis = 0; axis < 3; ++axis) add(cs::Axis{1, axis});
    }
    if (inputs->orientation) {
      for (std::uint8_t axis = 0; axis < 3; ++axis) add(cs::Axis{2, axis});
    }
    std::vector<bool> listed(256, false);
    for (const auto& item : inputs->gnss_items) {
      if (listed[item.item]) continue;
      listed[item.item] = true;
      add(cs::Gnss{item.item});
    }
    break;
  }
  const auto is_can = [](const mp::ProjectInterface& i) {
    return i.kind == InterfaceKind::Can || i.kind == InterfaceKind::CANFD;
  };
  for (const auto& interface : project.interfaces) {
    if (!is_can(interface)) continue;
    for (const auto& slot : interface.databases) {
      if (!slot.database) continue;
      for (const auto& message : slot.database->Messages) {
        using dbc::model::DbcMsgType;
        const bool extended = message.MsgType == DbcMsgType::Extended || message.MsgType == DbcMsgType::CanFDExtended ||
                              message.MsgType == DbcMsgType::J1939PG;
        for (const auto& signal : message.Items) {
          mp::CanSignalSource source;
          source.bus = interface.index;
          source.ident = message.CANID;
          source.extended = extended;
          source.name = signal.Name;
          source.start_bit = signal.StartBit;
          source.bit_count = signal.BitCount;
          source.intel = signal.ByteOrder == dbc::model::DbcByteOrder::Intel;
          const auto type = static_cast<std::uint8_t>(signal.ValueType);
          source.data_type = type <= 3 ? type : std::uint8_t{0};
          if (const auto& f = signal.Conversion.Formula; f && f->CoeffF != 0.0) {
            source.factor = f->CoeffB / f->CoeffF;
            source.offset = f->CoeffC / f->CoeffF;
          }
          out.push_back({fmt::format("CAN {} {}.{}", interface.index, message.Name, signal.Name),
                         input_signal_layout(source, signal.Name, source.start_bit)});
        }
      }
    }
  }
  for (const auto& interface : project.interfaces) {
    if (!is_can(interface)) continue;
    const GatewayRange all{interface.index, 0, 0xFFFFFFFFu, false};
    out.push_back({link_row_text(LinkRow(all)), all});
  }
  return out;
}

bool periodic_messages_host(gui::DrawArea& area, const gui::GuiContextHandle& context, mp::Project& project) {
  using haldora_model::buses::InterfaceKind;
  for (auto& interface : project.interfaces) {
    if (interface.kind != InterfaceKind::Custom) continue;
    auto* set = std::get_if<PeriodicMessageSet>(&interface.settings);
    if (set == nullptr) break;
    const std::vector<LinkCandidate> candidates = periodic_link_candidates(project);
    return periodic_messages_pane(area, context, *set, candidates);
  }
  common::project_has_no_notice("Custom bus");
  return false;
}

}  // namespace haldora::editors::messages

namespace haldora::editors::messages::look {
namespace {

// Texts as the stored form writes them, in quotes.
struct Override {
  std::string_view control;
  std::string_view property;
  std::string_view text;
};
constexpr Override kOverrides[] = {
    {"colPeriod", "HeaderText", "\"Period (ms)\""},
    {"colPeriod", "Width", "66"},
    {"colDelay", "HeaderText", "\"Delay (ms)\""},
    {"colDelay", "Width", "62"},
    {"colLinked", "Width", "44"},
    {"colCan0", "Width", "43"},
    {"colCan1", "Width", "43"},
    {"colCAN2", "Width", "43"},
    {"colCAN3", "Width", "43"},
    {"toolStripButton1", "Text", "\"Add\""},
    {"btnDelete", "Text", "\"Remove\""},
    {"btnLink", "Text", "\"Link Message Up\""},
    {"btnUnlink", "Text", "\"Unlink\""},
    {"btnUp", "Text", "\"Move Up\""},
    {"btnDown", "Text", "\"Move Down\""},
    {"toolStripDropDownButton1", "Text", "\"Load\""},
    {"toolStripButton3", "Text", "\"Save CSV\""},
    {"lblCaption", "Text", "\"Link signals to the selected message\""},
};

constexpr std::string_view kStripItems[] = {
    "toolStripButton1", "btnDelete", "toolStripSeparator1", "btnUp",     "btnDown",
    "toolStripSeparator2", "btnLink", "btnUnlink", "toolStripSeparator3", "toolStripDropDownButton1",
    "toolStripButton3",
};

// The link panel's width beside the message grid: the linked-source grid's
// columns, never more than half the pane.
constexpr float kPanelWidth = 330.0f;
constexpr float kCaptionHeight = 24.0f;
constexpr float kSideHeight = 30.0f;
constexpr float kButtonsHeight = 36.0f;

}  // namespace

designer::FormView periodic_form_view(const designer::FormView& stored, gui::DrawArea& area, bool panel_open) {
  designer::FormView view = stored;
  for (const auto& o : kOverrides) view = designer::with_property_text(std::move(view), o.control, o.property, o.text);
  view = with_type_column_fitted(std::move(view), area);
  // The strip container puts its content under the strip panel; the stored
  // positions of both start at its top.
  const ImRect container = designer::control_rect(view, "toolStripContainer1");
  const ImRect strip_panel = designer::control_rect(view, "TopToolStripPanel");
  const ImRect content({container.Min.x, strip_panel.Max.y}, container.Max);
  view.rect_overrides["ContentPanel"] = content;
  fit_strip_captions(view, area, kStripItems);

  constexpr std::string_view kPanelParts[] = {"pnlAdvanced", "pnlCaption", "pnlSide", "pnlButtons"};
  for (const auto part : kPanelParts) view.visible_overrides[std::string(part)] = panel_open;
  if (!panel_open) {
    view.rect_overrides["gridMessages"] = content;
    return view;
  }
  const float width = std::min(kPanelWidth, content.GetWidth() * 0.5f);
  const ImRect panel({content.Max.x - width, content.Min.y}, content.Max);
  const float left = panel.Min.x;
  const float right = panel.Max.x;
  const float buttons_top = std::max(panel.Min.y, panel.Max.y - kButtonsHeight);
  const float side_top = std::max(panel.Min.y, buttons_top - kSideHeight);
  const float grid_top = std::min(side_top, panel.Min.y + kCaptionHeight);
  view.rect_overrides["pnlAdvanced"] = panel;
  view.rect_overrides["pnlCaption"] = ImRect({left, panel.Min.y}, {right, grid_top});
  view.rect_overrides["gridSignals"] = ImRect({left, grid_top}, {right, side_top});
  view.rect_overrides["pnlSide"] = ImRect({left, side_top}, {right, buttons_top});
  view.rect_overrides["pnlButtons"] = ImRect({left, buttons_top}, panel.Max);
  view.rect_overrides["gridMessages"] = ImRect(content.Min, {left, content.Max.y});
  return view;
}

}  // namespace haldora::editors::messages::look

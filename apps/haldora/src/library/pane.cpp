/*
 * Draws the database pane and runs the imports behind it. A path from the dialog or a drop goes to
 * start_import, which runs the job on a worker and leaves a pending row holding the receiving end
 * of a channel. poll_imports later turns each answer into an entry or a failure report.
 * library_pane draws strip, notice box, tree and hints from top to bottom and reaches the
 * changeable parts through hooks, any of which may be unset. The state is changed on the caller's
 * side of the channel; workers only send answers.
 */
#include "library/pane.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "haldora/editors/winforms.hpp"
#include "haldora/i18n.hpp"
#include "haldora/editors/winforms/tool_strip.hpp"
#include "haldora/icons/greyed.hpp"
#include "library/labels.hpp"
#include "library/missing.hpp"
#include "library/tree/library_view.hpp"
#include "platform/worker.hpp"
#include "haldora/gui/hover.hpp"

namespace haldora::library {

namespace wf = haldora::editors::winforms;

namespace {

constexpr float kStripHeight = 31.0f;
constexpr float kButtonHeight = 28.0f;
constexpr float kIconSize = 24.0f;
constexpr float kFindBoxWidth = 160.0f;

float full_button_width(const std::string& caption) {
  // Icon, a 4 px gap, the caption and 8 px of padding: a caption 70 px wide gives 24 + 4 + 70 + 8
  // = 106. The size depends on the current font, so it has to be measured inside a frame.
  return kIconSize + 4.0f + ImGui::CalcTextSize(caption.c_str()).x + 8.0f;
}

// A tool-strip button: the icon, and the caption beside it unless the strip
// shows icons only. The form kit has no tool strip yet; this is the least
// the pane needs.
bool strip_button(gui::GuiContext& context, const char* id, const std::string& icon, const std::string& caption,
                  bool enabled, bool icons_only) {
  const float width = icons_only ? kButtonHeight : full_button_width(caption);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::PushID(id);
  ImGui::BeginDisabled(!enabled);
  // The invisible button supplies layout, hover and click; everything visible is painted by hand
  // over the same rectangle, starting from the cursor position saved before the button moved it.
  const bool clicked = ImGui::InvisibleButton("##strip_button", {width, kButtonHeight});
  const bool hovered = ImGui::IsItemHovered();
  ImGui::EndDisabled();
  ImGui::PopID();
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  const ImRect rect(at, {at.x + width, at.y + kButtonHeight});
  if (hovered && enabled) {
    painter.AddRectFilled(rect.Min, rect.Max, wf::rgb(0xE5F1FB));
    wf::stroke_rect(painter, rect, wf::rgb(0x0078D7), 0.0f);
  }
  const ImRect icon_rect({at.x + 2.0f, at.y + 2.0f}, {at.x + 2.0f + kIconSize, at.y + 2.0f + kIconSize});
  icons::IconImage image;
  image.address = icon;
  image.size = kIconSize;
  icons::paint_image(context, image, icon_rect, ImGui::GetIO().DisplayFramebufferScale.x);
  if (!icons_only) {
    painter.AddText({icon_rect.Max.x + 4.0f, at.y + (kButtonHeight - ImGui::GetFontSize()) * 0.5f},
                    enabled ? wf::rgb(0x000000) : wf::kDisabledText, caption.c_str());
  }
  // Without a caption beside the icon, the hover box is the only place that names the button.
  if (icons_only && hovered) gui::hover_box(caption);
  return clicked && enabled;
}

void centred_text(ImDrawList& painter, const ImRect& area, const char* text, float size, ImU32 colour) {
  ImFont* font = ImGui::GetFont();
  // The area's width serves as the wrap width both here and in the drawing call; if the two
  // differed, the measured extent would no longer centre the text.
  const ImVec2 extent = font->CalcTextSizeA(size, area.GetWidth(), area.GetWidth(), text);
  const ImVec2 at{area.GetCenter().x - extent.x * 0.5f, area.GetCenter().y - extent.y * 0.5f};
  painter.AddText(font, size, at, colour, text, nullptr, area.GetWidth());
}

}  // namespace

file_picker::FileDialog import_dialog(gui::GuiContext& context) {
  file_picker::FileDialog dialog = file_picker::new_dialog(context);
  // The first filter takes all four formats together; the ones after it narrow the choice to one
  // format each.
  dialog.add_filter("DBC, LDF, ARXML, A2L", {"dbc", "ldf", "a2l", "arxml"});
  dialog.add_filter(std::string(i18n::tr("CAN database (*.dbc)")), {"dbc"});
  dialog.add_filter(std::string(i18n::tr("LIN description (*.ldf)")), {"ldf"});
  dialog.add_filter(std::string(i18n::tr("ASAM A2L (*.a2l)")), {"a2l"});
  dialog.add_filter(std::string(i18n::tr("AUTOSAR (*.arxml)")), {"arxml"});
  return dialog;
}

void run_file_dialog(const gui::GuiContextHandle& context, LibraryState& library) {
  file_picker::spawn_job(library.file_dialog, context, std::string("Import DBC"), false,
                         import_dialog(*context), file_picker::open_files_job);
}

void start_import(LibraryState& library, const std::filesystem::path& path) {
  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<LibraryImportAnswer>();
  // An import that cannot start or throws answers with its reason, so the
  // pending row never waits for ever.
  platform::worker::start_worker(
      "Import", [job = library.import_job, sender, path]() mutable { job(std::move(sender), path); },
      [sender](std::string text) { sender.send(std::unexpected(i18n::Text::verbatim(std::move(text)))); });
  library.pending.push_back({path, std::move(receiver)});
}

void start_dropped_imports(LibraryState& library, std::vector<std::filesystem::path>& dropped) {
  for (const auto& path : dropped) start_import(library, path);
  dropped.clear();
}

void poll_imports(LibraryState& library, gui::GuiContext& context) {
  if (auto outcome = file_picker::poll_job_text(library.file_dialog, context)) {
    // The result has layers: no outcome yet, an outcome with an error, or a choice that is itself
    // empty when the user cancelled.
    if (!*outcome) {
      library.notices.push_back(std::move(outcome->error()));
    } else if (const file_picker::ChosenFiles& chosen = **outcome) {
      // Cancelled: nothing was chosen.
      for (const auto& path : *chosen) start_import(library, path);
    }
  }
  std::vector<PendingLibraryImport> still;
  // Imports marked in_order join in their start order even when a later one finishes first. If A
  // and B are both in order and only B has answered, A stays pending and B is kept without being
  // read. Once A answers, B can follow in the same pass. Imports without the mark never wait.
  bool earlier_in_order = false;
  for (PendingLibraryImport& import : library.pending) {
    // This test has to come before try_recv, which would take the answer out of the channel and
    // leave nothing for the next pass.
    if (import.in_order && earlier_in_order) {
      still.push_back(std::move(import));
      continue;
    }
    if (auto answer = import.answer.try_recv()) {
      if (*answer) {
        // What was said about this file before is over now.
        forget_file(context, library, import.path);
        merge_entry(library.entries, std::move(**answer));
      } else {
        i18n::Text reason = std::move(answer->error());
        note_failed_import(context, library, import, i18n::Text::trf("{}: {}", path_text(import.path), reason),
                           reason);
      }
    } else if (import.answer.drained()) {
      note_failed_import(context, library, import, i18n::Text::trf("{}: import failed", path_text(import.path)),
                         i18n::Text::tr("import failed"));
    } else {
      // Only an import that is still waiting blocks the later ones; a failed one has been dealt
      // with and lets them pass.
      earlier_in_order = earlier_in_order || import.in_order;
      still.push_back(std::move(import));
    }
  }
  library.pending = std::move(still);
  // Asks for another frame while answers are outstanding, so that polling goes on even when no
  // user input causes a redraw.
  if (!library.pending.empty()) context.request_repaint_after(std::chrono::milliseconds(100));
}

const LibraryEntry* selected_database(const LibraryState& library) {
  for (const tree::NodeKey& key : library.tree.selected) {
    // Selected message rows are skipped, and so is an index past the end of the entries. The
    // pointer leads into the entries vector and is good only until that vector changes.
    if (!key.message && key.database < library.entries.size()) return &library.entries[key.database];
  }
  return nullptr;
}

bool delete_selected(LibraryState& library) {
  const LibraryEntry* selected = selected_database(library);
  if (selected == nullptr) return false;
  // The pointer's distance from the start of the vector is the index to erase; after this line the
  // pointer must not be used.
  library.entries.erase(library.entries.begin() + (selected - library.entries.data()));
  // Left in place, the index would select the database that moved up into
  // the deleted one's row, and a second click would delete it unasked.
  library.tree.selected.clear();
  library.tree.selection_order.clear();
  library.tree.anchor.reset();
  return true;
}

LibraryHooks default_hooks(const gui::GuiContextHandle& context) {
  // The lambdas hold their own copies of the context handle, so they can be stored and called
  // after this function returns.
  LibraryHooks hooks;
  hooks.poll_imports = poll_imports;
  hooks.find_box = [context](LibraryState& library) {
    // The find box works on a temporary state; the text and the active filter are moved back
    // afterwards, or typing would have no effect on the tree.
    wf::FindBoxState find{library.tree.filter_text, library.tree.filter};
    gui::DrawArea area = gui::DrawArea::current(*context);
    wf::find_box(find, area);
    library.tree.filter_text = std::move(find.find_text);
    library.tree.filter = std::move(find.active_filter);
  };
  hooks.notice_box = [context](LibraryState& library, const LibraryEntry* selected) {
    for (const i18n::Text& notice : library.notices) {
      const std::string shown = notice.str();
      ImGui::TextUnformatted(shown.c_str());
    }
    missing_rows(*context, library);
    if (selected != nullptr) {
      const std::string path = path_text(selected->path);
      ImGui::TextUnformatted(path.c_str());
      for (const std::string& warning : selected->warnings) ImGui::TextUnformatted(warning.c_str());
    }
  };
  hooks.show_tree = [context](LibraryState& library) {
    tree::show_tree(library.tree, *context, ImGui::GetID("databases-tree"), library.entries, library.columns);
    tree::draw_drag_preview(*context, library.entries);
  };
  return hooks;
}

bool strip_icons_only(float strip_width, const std::vector<float>& full_widths, float after_buttons) {
  // The 6 px are the 3 px at both ends. Buttons of 106 and 110 px with 168 px after them need 6 +
  // 168 + 107 + 111 = 392, so a strip of 392 px keeps its captions and one of 391 px shows icons
  // only.
  float needed = 6.0f + after_buttons;
  for (float width : full_widths) needed += width + 1.0f;
  return needed > strip_width;
}

void library_pane(const gui::GuiContextHandle& context, LibraryState& library, const LibraryHooks& hooks,
                  const LibraryPaneInput& input, LibraryPaneDrawn* drawn) {
  // Polling comes first, so an import that has just been answered is already in this frame's tree
  // and notices.
  if (hooks.poll_imports) hooks.poll_imports(library, *context);
  LibraryPaneDrawn result;
  // No vertical spacing, so that strip, notice box and tree meet without gaps; it stays in force
  // until the end of the function.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 0.0f});

  // Tool strip.
  const ImVec2 strip_min = ImGui::GetCursorScreenPos();
  const float strip_width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  painter.AddRectFilled(strip_min, {strip_min.x + strip_width, strip_min.y + kStripHeight}, wf::rgb(0xFFFFFF));
  painter.AddLine({strip_min.x, strip_min.y + kStripHeight - 0.5f}, {strip_min.x + strip_width, strip_min.y + kStripHeight - 0.5f},
                  wf::rgb(0xE6E6E6));
  const std::string import_caption(i18n::tr("Import DBC"));
  const std::string delete_caption(i18n::tr("Delete DBC"));
  result.icons_only = strip_icons_only(strip_width, {full_button_width(import_caption), full_button_width(delete_caption)},
                                       kFindBoxWidth + 8.0f);
  // A dialog that is still open occupies the slot and greys the button until poll_imports has
  // collected its outcome.
  result.import_enabled = library.file_dialog.empty();
  result.delete_enabled = selected_database(library) != nullptr;
  // One pixel between the buttons, matching the pixel per button that strip_icons_only counts.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {1.0f, 0.0f});
  ImGui::SetCursorScreenPos({strip_min.x + 3.0f, strip_min.y + (kStripHeight - kButtonHeight) * 0.5f});
  const bool import_clicked = strip_button(*context, "import", "haldora-icon://Haldora-rs/library-import", import_caption,
                                           result.import_enabled, result.icons_only);
  ImGui::SameLine();
  const bool delete_clicked = strip_button(*context, "delete", "haldora-icon://Haldora-rs/library-remove", delete_caption,
                                           result.delete_enabled, result.icons_only);
  ImGui::SameLine();
  const ImVec2 separator = ImGui::GetCursorScreenPos();
  painter.AddLine({separator.x + 3.5f, strip_min.y + 4.0f}, {separator.x + 3.5f, strip_min.y + kStripHeight - 4.0f},
                  wf::rgb(0xBDBDBD));
  painter.AddLine({separator.x + 4.5f, strip_min.y + 4.0f}, {separator.x + 4.5f, strip_min.y + kStripHeight - 4.0f},
                  wf::rgb(0xFFFFFF));
  // The separator is a grey line with a white one beside it, inside an 8 px gap. That gap is the 8
  // added to kFindBoxWidth in the width check above, so the two must change together.
  ImGui::SetCursorScreenPos({separator.x + 8.0f, separator.y});
  if (hooks.find_box) hooks.find_box(library);
  ImGui::PopStyleVar();
  ImGui::SetCursorScreenPos({strip_min.x, strip_min.y + kStripHeight});
  // Setting the cursor alone does not register any space with ImGui; the empty item does.
  ImGui::Dummy({strip_width, 0.0f});

  if (import_clicked) run_file_dialog(context, library);
  // Has to run before the selection is read for the notice box, since erasing an entry would leave
  // that pointer dangling.
  if (delete_clicked) delete_selected(library);

  // Notice box.
  const LibraryEntry* selected = selected_database(library);
  if ((selected != nullptr || !library.notices.empty() || !library_aside(*context, library).missing.empty()) &&
      hooks.notice_box) {
    // As tall as its lines: a box that filled the rest of the pane would
    // push the tree out of sight. The fill goes under the lines once their
    // height is known.
    ImDrawList& box_painter = *ImGui::GetWindowDrawList();
    const ImVec2 box_top = ImGui::GetCursorScreenPos();
    const float box_width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    // Channel 1 takes the lines and channel 0 the fill. Merging puts channel 0 underneath,
    // although it is drawn last.
    box_painter.ChannelsSplit(2);
    box_painter.ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos({box_top.x + 6.0f, box_top.y + 3.0f});
    // The wrap position counts from the window's left edge, not the screen's. With the window at
    // 100, the box at 108 and a width of 300, it is 8 + 300 - 6 = 302.
    ImGui::PushTextWrapPos(box_top.x - ImGui::GetWindowPos().x + box_width - 6.0f);
    // The group makes all the hook's lines one item, so the rectangle read after it spans the
    // whole text and not just the last line.
    ImGui::BeginGroup();
    hooks.notice_box(library, selected);
    ImGui::EndGroup();
    ImGui::PopTextWrapPos();
    const float box_bottom = ImGui::GetItemRectMax().y + 3.0f;
    box_painter.ChannelsSetCurrent(0);
    box_painter.AddRectFilled(box_top, {box_top.x + box_width, box_bottom}, wf::rgb(0xFFFAE6));
    box_painter.ChannelsMerge();
    ImGui::SetCursorScreenPos({box_top.x, box_bottom});
    ImGui::Dummy({box_width, 0.0f});
  }

  // Tree, then the hints over the area it used.
  const ImVec2 tree_top = ImGui::GetCursorScreenPos();
  ImGui::PushID("library_tree");
  if (hooks.show_tree) hooks.show_tree(library);
  ImGui::PopID();
  const ImVec2 content_max = ImGui::GetWindowContentRegionMax();
  const ImVec2 window_pos = ImGui::GetWindowPos();
  // Takes the larger of the window's content area and what the tree used, so that the hints cover
  // a short tree's empty space as well as a tree longer than the window.
  const ImVec2 bottom_right{std::max(window_pos.x + content_max.x, ImGui::GetItemRectMax().x),
                            std::max(window_pos.y + content_max.y, ImGui::GetCursorScreenPos().y)};
  result.tree_area = ImRect(tree_top, bottom_right);

  // Hovering files win over the empty-library hint, so at most one hint is drawn.
  if (input.files_hovering) {
    ImRect zone = result.tree_area;
    // Shrinks the zone by 2 px on each side to keep its border inside the tree area.
    zone.Expand(-2.0f);
    painter.AddRectFilled(zone.Min, zone.Max, IM_COL32(180, 222, 219, 128));
    painter.AddRect(zone.Min, zone.Max, wf::rgb(0x1DA099), 0.0f, 0, 2.0f);
    centred_text(painter, result.tree_area, i18n::tr("Drop DBC, LDF, ARXML or A2L files to import them"), 14.0f,
                 wf::rgb(0x191970));
    result.hint = LibraryPaneDrawn::Hint::DropZone;
  } else if (library.entries.empty()) {
    centred_text(painter, result.tree_area,
                 i18n::tr("No databases. Use Import DBC or drop DBC, LDF, ARXML or A2L files here."), 12.0f,
                 wf::rgb(0x6D6D6D));
    result.hint = LibraryPaneDrawn::Hint::Empty;
  }
  ImGui::PopStyleVar();
  if (drawn != nullptr) *drawn = result;
}

}  // namespace haldora::library

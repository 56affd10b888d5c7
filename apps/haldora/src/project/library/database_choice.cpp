/*
 * Builds the list of databases that fit one bus and draws it as an ImGui combo box. Nothing is
 * kept between calls: the list is made anew from the caller's choice and the library entries, once
 * for the closed box's preview and again for the open popup. A click writes straight into the
 * caller's choice, and the returned flag tells whether that altered it.
 */
#include "project/library/database_choice.hpp"

#include <imgui.h>

#include <algorithm>

#include "fenwyr_core/utf8.hpp"
#include "haldora/i18n.hpp"

namespace haldora::project::library {

namespace fs = std::filesystem;
using haldora::library::DatabaseKind;

namespace {

// Component by component, so that doubled or trailing separators make no
// difference.
bool same_components(const fs::path& a, const fs::path& b) {
  auto ai = a.begin();
  auto bi = b.begin();
  const auto skip_empty = [](fs::path::iterator& it, const fs::path::iterator& end) {
    while (it != end && it->empty()) ++it;
  };
  // The paths are compared as text, without asking the file system: "db/can/" equals "db/can", but
  // "db/./can" does not.
  for (;;) {
    skip_empty(ai, a.end());
    skip_empty(bi, b.end());
    // Both must end together: "db" against "db/can" ends only the first, so they differ.
    if (ai == a.end() || bi == b.end()) return ai == a.end() && bi == b.end();
    if (*ai != *bi) return false;
    ++ai;
    ++bi;
  }
}

// An A2L database fits neither kind of bus.
bool fits(DatabaseKind kind, bool lin) {
  return lin ? kind == DatabaseKind::Ldf : kind == DatabaseKind::Dbc || kind == DatabaseKind::Arxml;
}

}  // namespace

std::vector<ChoiceEntry> database_choice_entries(const std::optional<fs::path>& choice,
                                                 const std::vector<haldora::library::LibraryEntry>& entries,
                                                 bool lin) {
  std::vector<ChoiceEntry> list;
  // Added unconditionally, so the list is never empty and its front can serve as the fallback
  // preview.
  list.push_back({std::string(i18n::tr("No database")), std::nullopt, !choice.has_value()});
  for (const haldora::library::LibraryEntry& entry : entries) {
    if (!fits(entry.kind(), lin)) continue;
    list.push_back({fenwyr_core::utf8::repair(entry.path.filename().native()), entry.path,
                    choice && same_components(*choice, entry.path)});
  }
  return list;
}

bool database_choice(std::optional<fs::path>& choice, const std::vector<haldora::library::LibraryEntry>& entries,
                     bool lin) {
  bool changed = false;
  const std::vector<ChoiceEntry> list = database_choice_entries(choice, entries, lin);
  for (std::size_t i = 0; i < list.size(); ++i) {
    // The index keeps entries apart that show the same file name from different folders.
    ImGui::PushID(static_cast<int>(i));
    if (ImGui::Selectable(list[i].text.c_str(), list[i].selected)) {
      // Must come before the assignment. This is the path's own comparison, so picking the marked
      // entry still counts as a change when the choice had a trailing separator.
      changed = choice != list[i].path;
      choice = list[i].path;
    }
    if (list[i].selected) ImGui::SetItemDefaultFocus();
    ImGui::PopID();
  }
  return changed;
}

bool database_drag_row(std::string_view label, std::size_t row, std::optional<fs::path>& choice,
                       const std::vector<haldora::library::LibraryEntry>& entries, bool lin) {
  ImGui::AlignTextToFramePadding();
  // The view need not end in a null character, so its end is passed too.
  ImGui::TextUnformatted(label.data(), label.data() + label.size());
  ImGui::SameLine();
  const std::vector<ChoiceEntry> list = database_choice_entries(choice, entries, lin);
  // A choice that matches no listed entry previews as "No database", yet stays set until the user
  // picks something.
  const auto shown = std::ranges::find_if(list, [](const ChoiceEntry& e) { return e.selected; });
  const std::string preview = shown != list.end() ? shown->text : list.front().text;
  ImGui::PushID("log_database");
  ImGui::PushID(static_cast<int>(row));
  bool changed = false;
  ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x, 60.0f));
  if (ImGui::BeginCombo("##database", preview.c_str())) {
    changed = database_choice(choice, entries, lin);
    ImGui::EndCombo();
  }
  ImGui::PopID();
  ImGui::PopID();
  return changed;
}

}  // namespace haldora::project::library

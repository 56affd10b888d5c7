/*
 * Keeps a side record for each library in the GUI context's memory: the files that failed to load
 * at start and the notices tied to one file. Changes follow one pattern: take a copy of the
 * record, edit it, store it back whole. An edit that is not stored is lost, and a copy taken
 * before another function stores is out of date.
 */
#include "library/missing.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "haldora/i18n.hpp"
#include "library/labels.hpp"

namespace haldora::library {

namespace {

// One record per library: the library's address picks it.
std::uint64_t aside_key(const LibraryState& library) {
  // The key holds only while the library stays at its address; a moved or copied LibraryState
  // would look up a different record.
  return 0x6c69'6272'6173'6964ULL ^ static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&library));
}

}  // namespace

LibraryAside library_aside(gui::GuiContext& context, const LibraryState& library) {
  // A library with nothing stored yet reads as an empty record, so callers need no separate
  // first-time case.
  return context.memory().read<LibraryAside>(aside_key(library)).value_or(LibraryAside{});
}

void store_library_aside(gui::GuiContext& context, const LibraryState& library, LibraryAside aside) {
  context.memory().insert(aside_key(library), std::move(aside));
}

void forget_file(gui::GuiContext& context, LibraryState& library, const std::filesystem::path& path) {
  LibraryAside aside = library_aside(context, library);
  const auto about = [&](const std::filesystem::path& file) { return same_library_path(file, path); };
  // The visible notice list holds bare texts, so the record's copy of the text is what finds the
  // line to take down. This must run before the record's own notices are erased. A text no longer
  // on show is skipped.
  for (const FileNotice& notice : aside.notices) {
    if (!about(notice.about)) continue;
    const auto shown = std::find(library.notices.begin(), library.notices.end(), notice.text);
    if (shown != library.notices.end()) library.notices.erase(shown);
  }
  std::erase_if(aside.notices, [&](const FileNotice& notice) { return about(notice.about); });
  std::erase_if(aside.missing, [&](const MissingLibraryFile& file) { return about(file.path); });
  store_library_aside(context, library, std::move(aside));
}

void note_failed_import(gui::GuiContext& context, LibraryState& library, const PendingLibraryImport& import,
                        i18n::Text notice, i18n::Text reason) {
  forget_file(context, library, import.path);
  // Read only after forget_file has stored its result; an earlier copy would bring the forgotten
  // rows back.
  LibraryAside aside = library_aside(context, library);
  if (import.in_order) {
    // A database of the last session whose file is away this time.
    std::error_code error;
    const bool present = std::filesystem::exists(import.path, error);
    // The place is the number of entries loaded so far: with two databases already in, the missing
    // file gets position 2. A failing existence check does not throw and counts as not present.
    aside.missing.push_back({import.path, std::move(reason), library.entries.size(), present});
  } else {
    // The same text goes into both lists, which lets forget_file match them later.
    aside.notices.push_back({import.path, notice});
    library.notices.push_back(std::move(notice));
  }
  store_library_aside(context, library, std::move(aside));
}

void remove_missing(gui::GuiContext& context, const LibraryState& library, const std::filesystem::path& path) {
  LibraryAside aside = library_aside(context, library);
  std::erase_if(aside.missing, [&](const MissingLibraryFile& file) { return same_library_path(file.path, path); });
  store_library_aside(context, library, std::move(aside));
}

void missing_rows(gui::GuiContext& context, const LibraryState& library) {
  const LibraryAside aside = library_aside(context, library);
  std::optional<std::filesystem::path> removed;
  for (std::size_t i = 0; i < aside.missing.size(); ++i) {
    const MissingLibraryFile& file = aside.missing[i];
    const std::string shown =
        (file.present ? i18n::Text::trf("{} no longer reads: {}. It stays in the library until you remove it.",
                                        path_text(file.path), file.reason)
                      : i18n::Text::trf("{} is missing: {}. It stays in the library until you remove it.",
                                        path_text(file.path), file.reason))
            .str();
    ImGui::TextUnformatted(shown.c_str());
    // The buttons share one caption, so the row number keeps their ImGui identifiers apart.
    ImGui::PushID(static_cast<int>(i));
    if (ImGui::SmallButton(i18n::tr("Remove from library"))) removed = file.path;
    ImGui::PopID();
  }
  // Removal waits until the loop is done and changes the stored record, not the copy being drawn,
  // so the row disappears on the next drawing.
  if (removed) remove_missing(context, library, *removed);
}

}  // namespace haldora::library

#pragma once
// What the library says about single files beside its databases: the files
// of the last session that could not be read again at start, and the
// notices that report on one file. A file away for one start (moved, on a
// drive not there this time) stays in the library, listed as missing and
// kept for the next start, until the user removes it or it is imported
// again; a good import of a file ends every word said about it before.
// Kept in the GUI context's memory, one record per library.

#include <cstddef>
#include <filesystem>
#include <vector>

#include "haldora/gui/context.hpp"
#include "haldora/i18n_text.hpp"
#include "library/pane.hpp"

namespace haldora::library {

struct MissingLibraryFile {
  std::filesystem::path path;
  i18n::Text reason;
  // Its place among the entries when it was found missing.
  std::size_t position = 0;
  // The file is there but no longer reads (rather than gone).
  bool present = false;
};

// A notice of the library's notice list that reports on one file.
struct FileNotice {
  std::filesystem::path about;
  i18n::Text text;
};

struct LibraryAside {
  std::vector<MissingLibraryFile> missing;
  std::vector<FileNotice> notices;
};

LibraryAside library_aside(gui::GuiContext& context, const LibraryState& library);
void store_library_aside(gui::GuiContext& context, const LibraryState& library, LibraryAside aside);

// A failed import: a file read again at start is listed as missing, any
// other gets a notice naming it and why. What was said before about the
// file goes first.
void note_failed_import(gui::GuiContext& context, LibraryState& library, const PendingLibraryImport& import,
                        i18n::Text notice, i18n::Text reason);
// A good import of the file: its missing row and its notices go.
void forget_file(gui::GuiContext& context, LibraryState& library, const std::filesystem::path& path);
// The user's Remove on a missing file: it leaves the library for good.
void remove_missing(gui::GuiContext& context, const LibraryState& library, const std::filesystem::path& path);

// The missing files, each with its Remove button, in the notice box.
void missing_rows(gui::GuiContext& context, const LibraryState& library);

}  // namespace haldora::library

#pragma once
// The library pane's one selection, shared by its lists and the file
// browser, and the requests those lists hand to the pane.

#include <cstdint>
#include <filesystem>
#include <string>

namespace haldora::library {

enum class SelectionKind : std::uint8_t { Nothing, Database, Entry, Path };

struct LibrarySelection {
  SelectionKind kind = SelectionKind::Nothing;
  std::string text;            // the Database and Entry kinds
  std::filesystem::path path;  // the Path kind (the file browser's)

  static LibrarySelection of_path(std::filesystem::path p) { return {SelectionKind::Path, {}, std::move(p)}; }
};

// Equal kinds, and equal texts byte for byte or paths by components.
bool operator==(const LibrarySelection& a, const LibrarySelection& b);

enum class LibraryActionKind : std::uint8_t { Open, RunConfiguration, ShowInExplorer, OpenInLogViewer, ImportConfigFromLog };

struct LibraryAction {
  LibraryActionKind kind = LibraryActionKind::Open;
  std::filesystem::path path;
  friend bool operator==(const LibraryAction&, const LibraryAction&) = default;
};

}  // namespace haldora::library

#pragma once
// The library panel's message list kept across frames: the panel of a page
// over 60,000 messages must not make its list and search its labels anew
// in every frame.

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bus_editor/widgets/library.hpp"
#include "haldora/gui/context.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora_model/project.hpp"

namespace haldora::bus_editor::widgets {

// The message list with its labels lower-cased for the search and the rows
// of the last search. The list is made anew when the project's databases
// change: another project (its identity or where it holds its databases),
// a database replaced under its name (the project's database revision), or
// other file names or message counts. The rows are made anew when the
// list, the trimmed lower-cased search or the collapsed databases change.
// A copy starts empty: the rows point into the list they were made from.
struct LibraryCache {
  LibraryCache() = default;
  LibraryCache(const LibraryCache&) noexcept {}
  LibraryCache& operator=(const LibraryCache&) noexcept {
    *this = LibraryCache{};
    return *this;
  }
  LibraryCache(LibraryCache&&) noexcept = default;
  LibraryCache& operator=(LibraryCache&&) noexcept = default;
  ~LibraryCache() = default;

  struct Source {
    std::string file_name;
    std::size_t messages = 0;
    // Where the record holds its messages: a database imported again under
    // its name holds them elsewhere, whether or not anyone raised the
    // project's revision.
    const void* messages_at = nullptr;
    friend bool operator==(const Source&, const Source&) = default;
  };
  // What the list was made from; no revision until it is first made.
  std::optional<std::uint64_t> revision;
  std::array<std::uint8_t, 16> project{};
  const void* held_at = nullptr;
  std::vector<Source> sources;
  std::vector<LibraryMessage> messages;
  std::vector<std::string> lowered;  // the labels lower-cased, in the list's order
  std::uint64_t list_made = 0;       // raised each time the list is made

  // What the rows were made from.
  std::optional<std::uint64_t> rows_list;
  std::string rows_filter;
  std::vector<std::string> rows_collapsed;
  std::vector<LibraryRow> rows;
};

// The names of the library panels of the J1939 page and the CAN bus form's
// hardware filters tab, and of the lists kept for them.
inline constexpr std::string_view kJ1939LibraryName = "j1939-lib";
inline constexpr std::string_view kHwLibraryName = "can-hw-lib";

// The cache a panel named `name` keeps in the context memory, made empty
// the first time.
std::shared_ptr<LibraryCache> library_cache(gui::GuiContext& context, std::string_view name);

// The list of the project's databases out of the cache, made anew only
// when they changed.
std::span<const LibraryMessage> library_messages(LibraryCache& cache, const haldora_model::project::Project& project);
// A cache over a list made elsewhere (taken as it is).
LibraryCache library_cache_of(std::span<const LibraryMessage> messages);
// The rows of `library_rows` over the cache's list, made anew only when
// the list, the search or the collapsed databases changed.
std::span<const LibraryRow> library_rows(LibraryCache& cache, std::string_view search,
                                         std::span<const std::string> collapsed);

// `library_panel` over the cache's list and its kept rows.
std::optional<LibraryMessage> library_panel(gui::DrawArea& area, const ImRect& rect, std::optional<ImU32> accent,
                                            std::string_view name, std::string& search, LibraryCache& library);
// `library_panel` named `name` over `messages`: when they are the list
// kept in the cache of that name (`library_messages` of that cache), with
// the rows kept there too; another list is searched as it is.
std::optional<LibraryMessage> kept_library_panel(gui::DrawArea& area, const ImRect& rect, std::optional<ImU32> accent,
                                                 std::string_view name, std::string& search,
                                                 std::span<const LibraryMessage> messages);

}  // namespace haldora::bus_editor::widgets

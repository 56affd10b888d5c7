#pragma once
// The chooser of the database that decodes one bus of a log: a row with the
// bus's label and a combo box of the library's databases that fit the bus.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/entry.hpp"

namespace haldora::project::library {

// One entry of the chooser's list: "No database" (no path) first, then each
// fitting library database by its file name.
struct ChoiceEntry {
  std::string text;
  std::optional<std::filesystem::path> path;
  bool selected = false;
  friend bool operator==(const ChoiceEntry&, const ChoiceEntry&) = default;
};

// The list: with `lin` only LDF databases, otherwise DBC and ARXML ones. An
// entry is selected when its path is the choice compared component by
// component; "No database" when there is no choice.
std::vector<ChoiceEntry> database_choice_entries(const std::optional<std::filesystem::path>& choice,
                                                 const std::vector<haldora::library::LibraryEntry>& entries,
                                                 bool lin);

// The combo box's popup contents: choosing "No database" clears the
// choice, another entry stores a copy of its path. True when the choice
// changed.
bool database_choice(std::optional<std::filesystem::path>& choice,
                     const std::vector<haldora::library::LibraryEntry>& entries, bool lin);

// One bus row: its label, then the combo box identified by "log_database"
// and the row. True when the choice changed.
bool database_drag_row(std::string_view label, std::size_t row, std::optional<std::filesystem::path>& choice,
                       const std::vector<haldora::library::LibraryEntry>& entries, bool lin);

}  // namespace haldora::project::library

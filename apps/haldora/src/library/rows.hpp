#pragma once
// The project's own databases as rows next to the database library, with
// labels that tell apart databases read from files of the same name.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "dbc/model.hpp"
#include "haldora_model/project.hpp"

namespace haldora::common {

// The kind of a library row. Not the kind of a bus link (see LinkKind):
// use link_kind to go from one to the other.
enum class LibraryRowKind : std::uint8_t {
  Dbc = 0,    // a CAN database read from a DBC file
  Ldf = 1,    // a LIN database
  Arxml = 3,  // a CAN database imported from an ARXML file
};

// A project database as it was when its row was made; shared between the
// rows of consecutive rebuilds, never changed.
using RowDatabase = std::variant<dbc::model::DbcDatabase, dbc::model::LdfFile>;

struct LibraryRow {
  LibraryRowKind kind = LibraryRowKind::Dbc;
  std::string name;
  std::string label;
  std::shared_ptr<const RowDatabase> content;
  friend bool operator==(const LibraryRow&, const LibraryRow&) = default;
};

// Kept by the project window between frames; starts empty.
struct LibraryRowsCache {
  std::vector<std::string> key;
  std::vector<LibraryRow> rows;
  std::unordered_map<std::string, LibraryRow> entries;
};

// One entry of the program-wide database library, as the change key sees it.
struct LibraryListing {
  std::string kind_text;
  std::string name;
};

// The labels given during one rebuild, each with its flag.
using UsedLabels = std::vector<std::pair<std::string, bool>>;

// "<file> (project)", or "<file> (project, <name>)" when an earlier label of
// `used` is the same path ("/" and "\" alike); <file> is the last component
// of `path`, or `name` when it has none. The label is appended to `used`.
std::string project_database_label(UsedLabels& used, std::string_view path, std::string_view name);

// The row kind of a CAN database file: Arxml when the last component's
// extension is "arxml" in any letter case, else Dbc.
LibraryRowKind can_database_kind(std::string_view path);

// The rows of the project's CAN databases, then its LIN databases. Rebuilt
// only when the library's names and kinds, the project's database names or
// its database revision changed; a database is copied only when its name is
// new to the cache or the project's databases were replaced since.
const std::vector<LibraryRow>& build_library_rows(LibraryRowsCache& cache, const std::vector<LibraryListing>& library,
                                                  const haldora_model::project::Project& project);

}  // namespace haldora::common

#pragma once
// The decoding set of a conversion, made from the databases assigned to
// each bus of the log.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "dbc/model.hpp"
#include "fenwyr_files/export/selection.hpp"

namespace haldora::common {

// A database read for the conversion: kind 0 a CAN database, 1 a LIN
// database; other kinds are ignored.
struct LoadedDatabase {
  std::uint8_t kind = 0;
  std::variant<std::shared_ptr<const dbc::model::DbcDatabase>, std::shared_ptr<const dbc::model::LdfFile>> database;
  std::string path;
};

// Bus number -> the path of the database file assigned to it, if any.
using BusAssignment = std::map<std::uint8_t, std::optional<std::string>>;

// Every signal of every message of the CAN databases assigned to each CAN
// bus, then every signal of every frame of the LIN databases assigned to
// each LIN bus, buses in number order; a database belongs to a bus when its
// path is the assigned one component by component ("/" and "\" alike).
fenwyr_files::export_::ExportSelection prepare_export_items(const std::vector<LoadedDatabase>& databases,
                                                            const BusAssignment& can, const BusAssignment& lin);

}  // namespace haldora::common

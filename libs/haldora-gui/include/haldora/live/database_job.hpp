#pragma once
// Loading one bus database for live decoding, on a plain thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fenwyr_core/channel.hpp"

namespace haldora::live {

// One entry of the database library (a message or frame of the file).
struct LibraryEntry {
  std::string name;
  std::uint32_t identifier = 0;
};
using DatabaseLoad = std::expected<std::vector<LibraryEntry>, std::string>;

// The library's reader of database files ("dbc", "arxml", "a2l", "ldf").
using DatabaseImporter = std::function<DatabaseLoad(const std::filesystem::path&, std::uint8_t)>;

struct LoadDatabaseInputs {
  fenwyr_core::channel::Sender<DatabaseLoad> sender;
  std::filesystem::path path;
  std::uint8_t value = 0;  // handed to the reader unchanged
  DatabaseImporter import_database_file;
};

inline void load_database_job(LoadDatabaseInputs inputs) {
  inputs.sender.send(inputs.import_database_file(inputs.path, inputs.value));
}

}  // namespace haldora::live

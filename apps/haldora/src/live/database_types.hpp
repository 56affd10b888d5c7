#pragma once
// The plain records of the live databases per bus: one row per logger bus
// with the databases that decode it, a change waiting for the frame logic,
// the running database load, the outcome message, the rows' drop areas and
// the per-bus match status the databases window shows.

#include <imgui.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "fenwyr_core/channel.hpp"
#include "haldora/i18n_text.hpp"
#include "haldora/live/database_job.hpp"
#include "library/imports.hpp"

namespace haldora::live {

inline constexpr std::uint8_t kCanBus = 0;
inline constexpr std::uint8_t kLinBus = 1;

// A project database the Change… menu offers.
struct DatabaseCandidate {
  std::string name;
  std::string label;
  friend bool operator==(const DatabaseCandidate&, const DatabaseCandidate&) = default;
};

struct BusDatabaseRow {
  std::vector<std::string> databases;         // labels of the regular databases
  std::vector<std::string> module_databases;  // labels of the UDS/XCP modules' own
  std::vector<DatabaseCandidate> candidates;
  std::uint8_t kind = kCanBus;
  bool conflict = false;
  std::uint8_t number = 0;
  friend bool operator==(const BusDatabaseRow&, const BusDatabaseRow&) = default;
};

using DatabaseImport = library::ImportBatch;
using DatabaseLoadMessage = DatabaseLoadMessageOf<DatabaseImport>;
using ImportDone = ImportDoneOf<DatabaseImport>;
using DatabaseImporter = DatabaseImporterOf<DatabaseImport>;

// Use the project database of that name on the bus.
struct UseProjectDatabase {
  std::string name;
};
// Unlink the bus's regular databases.
struct RemoveBusDatabases {};
// A database read from a file, to join the library and decode the bus.
struct ImportedBusDatabase {
  DatabaseImport import;
};
using BusChange = std::variant<UseProjectDatabase, RemoveBusDatabases, ImportedBusDatabase>;

struct PendingBusChange {
  std::uint64_t generation = 0;  // the project generation it was made for
  BusChange change;
  std::uint8_t kind = kCanBus;
  std::uint8_t number = 0;
};

// The running database load: what it sends, the file's name once known,
// the generation it started under and the bus it is for.
struct DecoderJob {
  fenwyr_core::channel::Receiver<DatabaseLoadMessage> events;
  std::optional<std::string> file_name;
  std::uint64_t generation = 0;
  std::uint8_t kind = kCanBus;
  std::uint8_t number = 0;
};

// Written out in the language shown each time it is drawn, so a switch of
// language also changes a message already shown.
struct DatabaseMessage {
  i18n::Text text;
  bool failure = false;
  // Equal when they read the same in English.
  friend bool operator==(const DatabaseMessage& a, const DatabaseMessage& b) {
    return a.failure == b.failure && a.text.english() == b.text.english();
  }
};

// Where a row of the databases window lies on screen, for dropped files.
struct BusDropArea {
  std::uint8_t kind = kCanBus;
  std::uint8_t number = 0;
  ImVec2 min;
  ImVec2 max;
  bool contains(ImVec2 p) const { return p.x >= min.x && p.x < max.x && p.y >= min.y && p.y < max.y; }
};

// What the databases window tells about one bus: a text and its colour.
struct BusMatchStatus {
  std::string text;
  ImU32 colour = 0;
  friend bool operator==(const BusMatchStatus&, const BusMatchStatus&) = default;
};

// The rows last made for the databases window and the key they were made
// under.
struct BusDatabaseCache {
  std::vector<BusDatabaseRow> rows;
  std::uint64_t key = 0;
  bool filled = false;
};

}  // namespace haldora::live

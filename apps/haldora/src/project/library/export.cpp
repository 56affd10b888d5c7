/*
 * Converts between the project's flat list of signal refs and the export settings' rows of buses,
 * databases, messages and signals, and reports databases on one bus that describe the same
 * identifier. refresh_export_state builds the rows with export_bus_rows and keeps them until their
 * inputs change. apply_bus_rows goes the other way: it builds the rows again from the current
 * refs, compares them with the edited ones and links or unlinks the differences. Those edits share
 * one RefIndex and one MessageLookup, and code that changes the refs without going through the
 * index must call changed_elsewhere afterwards.
 */
#include "project/library/export.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ranges>
#include <unordered_map>
#include <unordered_set>

#include "fenwyr_files/common.hpp"
#include "fenwyr_files/export/selection.hpp"
#include "haldora/i18n.hpp"
#include "haldora_model/library.hpp"
#include "project/bus_links.hpp"
#include "project/library/rules.hpp"
#include "scope/bus_config.hpp"

namespace haldora::project::library {

using haldora::library::DatabaseKind;
using haldora::library::LibraryEntry;
using haldora_model::project::Project;
using logs::AssignedDatabase;
using logs::MessageSelection;

namespace {

// Bit 31 marks an extended frame in a ref's identifier. CAN identifiers have at most 29 bits, so
// it is free for this.
constexpr std::uint32_t kExtendedBit = 0x8000'0000u;

bool extended(dbc::model::DbcMsgType type) {
  using dbc::model::DbcMsgType;
  return type == DbcMsgType::Extended || type == DbcMsgType::CanFDExtended || type == DbcMsgType::J1939PG;
}

// A standard and an extended message with the same number stay apart: CANID 0x123 gives 0x123 for
// the one and 0x8000'0123 for the other.
std::uint32_t message_identifier(const dbc::model::DbcMessage& message) {
  return extended(message.MsgType) ? (message.CANID | kExtendedBit) : message.CANID;
}

bool suits_bus(DatabaseKind kind, bool lin) {
  return lin ? kind == DatabaseKind::Ldf : (kind == DatabaseKind::Dbc || kind == DatabaseKind::Arxml);
}

// Paths compared component by component, so that "a//b.dbc" and "a/b.dbc"
// name one file.
bool same_path(std::string_view a, std::string_view b) {
  return std::filesystem::path(a) == std::filesystem::path(b);
}

// The first row of a kind that fits the bus with this path.
std::optional<std::size_t> row_of_path(const DatabaseRows& databases, std::string_view path, bool lin) {
  // Rows and keys belong together by index. Taking the shorter length keeps the returned position
  // valid in both lists.
  const std::size_t paired = std::min(databases.rows.size(), databases.keys.size());
  for (std::size_t i = 0; i < paired; ++i) {
    const LibraryEntry& row = databases.rows[i];
    if (suits_bus(row.kind(), lin) && same_path(row.path.native(), path)) return i;
  }
  return std::nullopt;
}

const AssignedDatabase* database_of_path(const ExportBusRow& bus, std::string_view path) {
  for (const AssignedDatabase& database : bus.databases)
    if (same_path(database.path, path)) return &database;
  return nullptr;
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::ranges::find(names, name) != names.end();
}

struct RefHash {
  std::size_t operator()(const ExportChannelRef& ref) const {
    std::size_t h = std::hash<std::string_view>{}(ref.file_name);
    h ^= std::hash<std::string_view>{}(ref.signal_name) + 0x9E37'79B9'7F4A'7C15ULL + (h << 6) + (h >> 2);
    // The three small fields share one word without overlapping: the identifier in bits 0 to 31,
    // the bus from bit 32 and the kind from bit 40. Kind 1, bus 2, identifier 0x10 gives
    // 0x102'0000'0010.
    const std::uint64_t small = (std::uint64_t{ref.ref_kind} << 40) | (std::uint64_t{ref.bus_index} << 32) | ref.message_id;
    h ^= std::hash<std::uint64_t>{}(small) + 0x9E37'79B9'7F4A'7C15ULL + (h << 6) + (h >> 2);
    return h;
  }
};

// The project's refs with a hash set of their positions for the test of an
// equal entry; the list keeps its order. Made on the first append and again
// after a removal.
class RefIndex {
 public:
  // The functors hold a pointer to the vector object, not to its elements, so they stay valid when
  // the vector grows. The list itself must outlive the index.
  explicit RefIndex(std::vector<ExportChannelRef>& refs)
      : refs_(refs), present_(0, Hash{&refs}, Equal{&refs}) {}

  void append_unless_present(ExportChannelRef ref) {
    if (!valid_) rebuild();
    // The candidate is hashed and compared as a ref, so it needs no position in the list yet.
    if (present_.find(ref) != present_.end()) return;
    // The ref has to be in the list before its position goes into the set, because hashing the
    // position reads the ref there.
    refs_.push_back(std::move(ref));
    present_.insert(refs_.size() - 1);
  }
  template <class Pred>
  void erase_if(Pred pred) {
    // A removal shifts the later refs, so stored positions would name other refs. The set is only
    // marked stale, and a run of removals costs no rebuild until the next append.
    if (std::erase_if(refs_, pred) > 0) valid_ = false;
  }
  void changed_elsewhere() { valid_ = false; }

 private:
  // Positions hash and compare as the refs they name; a ref itself can be
  // looked up without being stored.
  struct Hash {
    using is_transparent = void;
    const std::vector<ExportChannelRef>* refs;
    std::size_t operator()(std::size_t at) const { return RefHash{}((*refs)[at]); }
    std::size_t operator()(const ExportChannelRef& ref) const { return RefHash{}(ref); }
  };
  struct Equal {
    using is_transparent = void;
    const std::vector<ExportChannelRef>* refs;
    const ExportChannelRef& of(std::size_t at) const { return (*refs)[at]; }
    const ExportChannelRef& of(const ExportChannelRef& ref) const { return ref; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      return of(a) == of(b);
    }
  };
  void rebuild() {
    // The old positions go first: growing the table may hash its elements, and stale ones could
    // lie past the end of a shortened list.
    present_.clear();
    present_.reserve(refs_.size() * 2 + 64);
    for (std::size_t at = 0; at < refs_.size(); ++at) present_.insert(at);
    valid_ = true;
  }

  std::vector<ExportChannelRef>& refs_;
  std::unordered_set<std::size_t, Hash, Equal> present_;
  bool valid_ = false;
};

// The messages of the databases one apply reads, by identifier; made once
// per database. Without one, the messages are searched in order.
class MessageLookup {
 public:
  const dbc::model::DbcMessage* can(const Project& project, std::string_view database, std::uint32_t identifier) {
    // The returned pointers lead into the project's own messages, so the lookup may live only as
    // long as the DBC and LDF lists stay unchanged; the edits here touch just the signal refs. An
    // unknown database leaves an empty map, so it is not searched for again.
    auto [entry, made] = can_.try_emplace(std::string(database));
    if (made) {
      if (const auto* held = haldora_model::library::find_dbc(std::as_const(project.dbc_databases), database)) {
        // try_emplace keeps the first message when two have the same identifier, which is what a
        // search in order would find.
        for (const auto& message : held->record.Messages) entry->second.try_emplace(message_identifier(message), &message);
      }
    }
    const auto found = entry->second.find(identifier);
    return found == entry->second.end() ? nullptr : found->second;
  }
  const dbc::model::LdfMessage* lin(const Project& project, std::string_view database, std::uint32_t identifier) {
    auto [entry, made] = lin_.try_emplace(std::string(database));
    if (made) {
      if (const auto* file = haldora_model::library::find_ldf(std::as_const(project.ldf_files), database)) {
        for (const auto& frame : file->record.Messages)
          entry->second.try_emplace(static_cast<std::uint32_t>(frame.ID), &frame);
      }
    }
    const auto found = entry->second.find(identifier);
    return found == entry->second.end() ? nullptr : found->second;
  }

 private:
  std::unordered_map<std::string, std::unordered_map<std::uint32_t, const dbc::model::DbcMessage*>> can_;
  std::unordered_map<std::string, std::unordered_map<std::uint32_t, const dbc::model::LdfMessage*>> lin_;
};

// Links or unlinks one signal of a message, or all of them when the selector names none. An
// unknown message or signal changes nothing, and neither does an A2L description.
void select_signals(Project& project, RefIndex& index, MessageLookup& messages, std::string_view database,
                    ProjectDatabaseKind kind, std::uint8_t bus, const SignalSelector& selector, bool link) {
  if (kind == ProjectDatabaseKind::A2l) return;
  const bool lin = kind == ProjectDatabaseKind::Ldf;
  std::vector<std::string> chosen;
  std::uint32_t identifier = selector.identifier;
  if (lin) {
    const dbc::model::LdfMessage* frame = messages.lin(project, database, selector.identifier);
    if (frame == nullptr) return;
    for (const auto& signal : frame->Items)
      if (!selector.signal || signal.Name == *selector.signal) chosen.push_back(signal.Name);
  } else {
    const dbc::model::DbcMessage* message = messages.can(project, database, selector.identifier);
    if (message == nullptr) return;
    using dbc::model::DbcSignalType;
    const auto& items = message->Items;
    std::vector<bool> picked(items.size(), false);
    for (std::size_t i = 0; i < items.size(); ++i)
      picked[i] = !selector.signal || items[i].Name == *selector.signal;
    // The model keeps one multiplexing group per message: a multiplexed
    // signal needs every multiplexor of the message, and a multiplexor takes
    // every multiplexed signal with it.
    const DbcSignalType takes_along = link ? DbcSignalType::ModeDependent : DbcSignalType::Mode;
    const DbcSignalType taken = link ? DbcSignalType::Mode : DbcSignalType::ModeDependent;
    const bool group_chosen = std::ranges::any_of(
        std::views::iota(std::size_t{0}, items.size()), [&](std::size_t i) { return picked[i] && items[i].Type == takes_along; });
    for (std::size_t i = 0; i < items.size(); ++i)
      if (picked[i]) chosen.push_back(items[i].Name);
    if (group_chosen) {
      // Signals picked already are passed over so that they are not chosen twice.
      for (std::size_t i = 0; i < items.size(); ++i)
        if (!picked[i] && items[i].Type == taken) chosen.push_back(items[i].Name);
    }
  }
  if (chosen.empty()) return;
  const std::uint8_t ref_kind = lin ? 1 : 0;
  if (link) {
    for (std::string& signal : chosen) {
      ExportChannelRef ref;
      ref.ref_kind = ref_kind;
      ref.bus_index = bus;
      ref.message_id = identifier;
      ref.file_name = std::string(database);
      ref.signal_name = std::move(signal);
      index.append_unless_present(std::move(ref));
    }
    return;
  }
  const std::uint8_t bus_kind = lin ? kRemovalLin : kRemovalCan;
  // The predicate is negated because the rule tells which refs stay, while erase_if wants those to
  // remove.
  index.erase_if([&](const ExportChannelRef& ref) {
    return !keeps_channel_reference(ref, chosen, database, bus_kind, bus, identifier);
  });
}

// The signal count of the database's message of this identifier; none
// without one.
std::optional<std::size_t> message_signal_count(const Project& project, MessageLookup& messages,
                                                const ProjectDatabaseKey& key, std::uint32_t identifier) {
  if (key.kind == ProjectDatabaseKind::Ldf) {
    const auto* frame = messages.lin(project, key.name, identifier);
    return frame ? std::optional(frame->Items.size()) : std::nullopt;
  }
  const auto* message = messages.can(project, key.name, identifier);
  return message ? std::optional(message->Items.size()) : std::nullopt;
}

// The messages of a project database (frames for an LDF).
std::size_t database_message_count(const Project& project, const ProjectDatabaseKey& key) {
  if (key.kind == ProjectDatabaseKind::Ldf) {
    const auto* file = haldora_model::library::find_ldf(std::as_const(project.ldf_files), key.name);
    return file ? file->record.Messages.size() : 0;
  }
  const auto* held = haldora_model::library::find_dbc(std::as_const(project.dbc_databases), key.name);
  return held ? held->record.Messages.size() : 0;
}

// A message that only the edited side has: all of it in one step when every
// signal is picked, else the picked signals one by one.
void link_edited_message(Project& project, RefIndex& index, MessageLookup& messages, const ProjectDatabaseKey& key,
                         std::uint8_t bus, const MessageSelection& message) {
  const std::optional<std::size_t> count = message_signal_count(project, messages, key, message.identifier);
  // The number of picked names is compared with the number of signals: 3 of 3 takes the one step,
  // 2 of 3 goes name by name. A missing message has no count, and select_signals then finds
  // nothing to link.
  if (count && message.signal_names.size() == *count) {
    select_signals(project, index, messages, key.name, key.kind, bus, {message.identifier, std::nullopt}, true);
    return;
  }
  for (const std::string& signal : message.signal_names)
    select_signals(project, index, messages, key.name, key.kind, bus, {message.identifier, signal}, true);
}

// Every message of the database picked with all of its signals.
bool everything_picked(const Project& project, MessageLookup& messages, const ProjectDatabaseKey& key,
                       const AssignedDatabase& edited) {
  // Counts are compared here as well, first the messages and then the signals of each one. A
  // database without messages and an empty pick match, and link_whole_database then adds nothing.
  if (edited.messages.size() != database_message_count(project, key)) return false;
  return std::ranges::all_of(edited.messages, [&](const MessageSelection& message) {
    const std::optional<std::size_t> count = message_signal_count(project, messages, key, message.identifier);
    return count && message.signal_names.size() == *count;
  });
}

struct IdentifiedName {
  std::uint32_t identifier;
  std::string_view name;
  friend bool operator==(const IdentifiedName&, const IdentifiedName&) = default;
};
struct IdentifiedNameHash {
  std::size_t operator()(const IdentifiedName& key) const {
    return std::hash<std::string_view>{}(key.name) ^ (std::hash<std::uint32_t>{}(key.identifier) * 0x9E37'79B9'7F4A'7C15ULL);
  }
};

// All signals of all messages of a database on a bus where it has no refs
// yet, in one step: one ref per signal, in message and signal order. A
// signal name twice in one message, or a ref of it already there (one the
// bus rows could not show), is not added twice.
void link_whole_database(Project& project, RefIndex& index, const ProjectDatabaseKey& key, std::uint8_t bus) {
  auto& refs = project.signal_refs;
  const bool lin = key.kind == ProjectDatabaseKind::Ldf;
  const std::uint8_t ref_kind = lin ? 1 : 0;
  // Views into refs that stay put: nothing is appended while they are used.
  std::unordered_set<IdentifiedName, IdentifiedNameHash> there;
  for (const ExportChannelRef& ref : refs) {
    if (ref.ref_kind == ref_kind && ref.bus_index == bus && ref.file_name == key.name)
      there.insert({ref.message_id, ref.signal_name});
  }
  std::vector<ExportChannelRef> added;
  const auto add_message = [&](std::uint32_t identifier, const auto& items) {
    // The search for a repeated name starts at this message's first ref, because the same signal
    // name in another message is a separate ref.
    const std::size_t first = added.size();
    for (const auto& signal : items) {
      const auto same = [&](const ExportChannelRef& ref) { return ref.signal_name == signal.Name; };
      if (std::any_of(added.begin() + static_cast<std::ptrdiff_t>(first), added.end(), same)) continue;
      if (!there.empty() && there.contains({identifier, signal.Name})) continue;
      added.push_back({ref_kind, bus, identifier, key.name, signal.Name});
    }
  };
  if (lin) {
    const auto* file = haldora_model::library::find_ldf(std::as_const(project.ldf_files), key.name);
    if (file == nullptr) return;
    for (const auto& frame : file->record.Messages) add_message(static_cast<std::uint32_t>(frame.ID), frame.Items);
  } else {
    const auto* held = haldora_model::library::find_dbc(std::as_const(project.dbc_databases), key.name);
    if (held == nullptr) return;
    for (const auto& message : held->record.Messages) add_message(message_identifier(message), message.Items);
  }
  // The set's views point into the refs' strings, which the insert below may move, so they are
  // dropped first.
  there.clear();
  refs.insert(refs.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
  // The refs were added past the index, whose set does not know them; without this call a later
  // append could add one of them again.
  index.changed_elsewhere();
}

// The picked messages of a bus database by identifier.
std::unordered_map<std::uint32_t, const MessageSelection*> by_identifier(const AssignedDatabase& database) {
  std::unordered_map<std::uint32_t, const MessageSelection*> map;
  for (const MessageSelection& message : database.messages) map.try_emplace(message.identifier, &message);
  return map;
}

// Changes the refs from `fresh` to `edited` for one database on one bus, touching only what
// differs. If message 0x10 had signals A and B and now has B and C, A is unlinked, C is linked and
// the ref of B stays.
void apply_database(Project& project, RefIndex& index, MessageLookup& messages, const ProjectDatabaseKey& key,
                    std::uint8_t bus, const AssignedDatabase& fresh, const AssignedDatabase& edited) {
  const auto edited_messages = by_identifier(edited);
  const auto fresh_messages = by_identifier(fresh);
  for (const MessageSelection& before : fresh.messages) {
    const auto found = edited_messages.find(before.identifier);
    if (found == edited_messages.end()) {
      select_signals(project, index, messages, key.name, key.kind, bus, {before.identifier, std::nullopt}, false);
      continue;
    }
    const MessageSelection* after = found->second;
    // Unlinking comes before linking because of the multiplexing groups. When the pick goes from
    // multiplexor M to its signal A, unlinking M clears the group and linking A then brings back A
    // and M; the other way round, removing M would take the new A with it.
    for (const std::string& signal : before.signal_names)
      if (!contains(after->signal_names, signal))
        select_signals(project, index, messages, key.name, key.kind, bus, {before.identifier, signal}, false);
    for (const std::string& signal : after->signal_names)
      if (!contains(before.signal_names, signal))
        select_signals(project, index, messages, key.name, key.kind, bus, {before.identifier, signal}, true);
  }
  // Messages in both rows were settled above, so this pass takes those that only the edited side
  // has.
  for (const MessageSelection& after : edited.messages)
    if (!fresh_messages.contains(after.identifier)) link_edited_message(project, index, messages, key, bus, after);
}

}  // namespace

// Buses come from the default bus map; databases, messages and signals appear in the order in
// which the refs first name them. A ref without a fitting row, bus, message or signal is left out
// of the rows but stays in the project.
std::vector<ExportBusRow> export_bus_rows(const std::vector<ExportChannelRef>& refs, const DatabaseRows& databases) {
  std::vector<ExportBusRow> buses = logs::new_bus_database_map({}, {}).entries;
  const std::size_t paired = std::min(databases.rows.size(), databases.keys.size());
  // Per ref kind and name, the first row of a fitting kind; and per row the
  // position of each identifier among its messages, made when first needed.
  std::unordered_map<std::string, std::optional<std::size_t>> row_by_name[2];
  std::vector<std::optional<std::unordered_map<std::uint32_t, std::size_t>>> messages_by_id(paired);
  // Per bus and row, the database entry; per entry the position of each
  // picked message.
  std::vector<std::unordered_map<std::size_t, std::size_t>> entry_of_row(buses.size());
  std::vector<std::vector<std::unordered_map<std::uint32_t, std::size_t>>> picked_of_entry(buses.size());

  for (const ExportChannelRef& ref : refs) {
    // Beyond skipping A2L items, this keeps the index into the two-element `row_by_name` in range.
    if (ref.ref_kind > 1) continue;
    const bool lin = ref.ref_kind == 1;
    // A name without a fitting row is remembered as an empty optional, so its other refs skip the
    // search over the rows.
    auto [named, fresh_name] = row_by_name[ref.ref_kind].try_emplace(ref.file_name);
    if (fresh_name) {
      for (std::size_t i = 0; i < paired; ++i) {
        if (databases.keys[i].name == ref.file_name && suits_bus(databases.rows[i].kind(), lin)) {
          named->second = i;
          break;
        }
      }
    }
    if (!named->second) continue;
    const std::size_t row = *named->second;
    const auto bus = std::ranges::find_if(
        buses, [&](const ExportBusRow& b) { return b.is_lin == lin && b.bus_number == ref.bus_index; });
    if (bus == buses.end()) continue;
    const auto bus_at = static_cast<std::size_t>(bus - buses.begin());

    // The identifier table is built on a row's first ref, and rows without refs cost nothing. Its
    // positions index the database's Messages below, so message_count and message_identifier must
    // number the messages in that same order.
    auto& ids = messages_by_id[row];
    if (!ids) {
      ids.emplace();
      const LibraryEntry& entry = databases.rows[row];
      const std::size_t count = scope::bus_config::message_count(entry);
      for (std::size_t m = 0; m < count; ++m) {
        if (const auto id = scope::bus_config::message_identifier(entry, m)) ids->try_emplace(*id, m);
      }
    }
    const auto message = ids->find(ref.message_id);
    if (message == ids->end()) continue;
    const LibraryEntry& entry = databases.rows[row];
    bool known = false;
    if (const auto* can = entry.database.can()) {
      for (const auto& signal : can->Messages[message->second].Items) known = known || signal.Name == ref.signal_name;
    } else if (const auto* ldf = entry.database.lin()) {
      for (const auto& signal : ldf->Messages[message->second].Items) known = known || signal.Name == ref.signal_name;
    }
    if (!known) continue;

    // The size before the push is the position the new entry will get: the first row seen on a bus
    // gets slot 0, the next new row slot 1. `picked_of_entry` grows in the same step and stays
    // parallel to the bus's databases.
    auto [slot, new_entry] = entry_of_row[bus_at].try_emplace(row, bus->databases.size());
    if (new_entry) {
      AssignedDatabase assigned;
      assigned.path = entry.path.native();
      bus->databases.push_back(std::move(assigned));
      picked_of_entry[bus_at].emplace_back();
    }
    // The reference is taken after the push, which may move the vector's elements.
    AssignedDatabase& assigned = bus->databases[slot->second];
    auto [picked, new_message] = picked_of_entry[bus_at][slot->second].try_emplace(ref.message_id, assigned.messages.size());
    if (new_message) assigned.messages.push_back({{}, ref.message_id});
    std::vector<std::string>& names = assigned.messages[picked->second].signal_names;
    if (!contains(names, ref.signal_name)) names.push_back(ref.signal_name);
  }
  return buses;
}

// Brings the rows, the view and the warnings up to date. The database rows have to be refreshed
// first, since both the cache test and export_bus_rows read them.
void refresh_export_state(ExportSettingsState& state, const Project& project) {
  library_rows(state.databases, project);
  const std::size_t rows = state.databases.rows.size();
  const i18n::UiLanguage language = i18n::current_language();
  // The row count is compared before the longer list of refs. The language belongs to the key
  // because the warnings are stored as translated text.
  if (state.cache_key && state.cache_key->rows == rows && state.cache_key->refs == project.signal_refs &&
      state.cache_key->language == language) {
    return;
  }
  std::vector<ExportBusRow> fresh = export_bus_rows(project.signal_refs, state.databases);
  logs::BusDatabaseMap& view = state.view;
  // Equal rows leave the view alone, so the user's selection survives a refresh that changes
  // nothing visible.
  if (fresh != view.entries) {
    view.entries = std::move(fresh);
    // A selected bus keeps its meaning while its index is in range. A selection inside a database
    // is dropped, because the entries below the bus may have moved.
    const bool plain_bus = view.selected_node && !view.selected_node->database &&
                           view.selected_node->bus < view.entries.size();
    if (!plain_bus) view.selected_node.reset();
  }
  state.warnings = haldora::library::export_warnings(project);
  state.cache_key = ExportCacheKey{project.signal_refs, rows, language};
}

void apply_bus_rows(Project& project, const DatabaseRows& databases, const std::vector<ExportBusRow>& edited) {
  // This copy of the rows is made before the first edit, so the comparison is not disturbed while
  // the refs change.
  const std::vector<ExportBusRow> fresh = export_bus_rows(project.signal_refs, databases);
  RefIndex index(project.signal_refs);
  MessageLookup messages;
  // Buses are paired by position, so `edited` must keep the bus order of export_bus_rows.
  const std::size_t count = std::min(fresh.size(), edited.size());
  for (std::size_t i = 0; i < count; ++i) {
    const bool lin = fresh[i].is_lin;
    const std::uint8_t bus = fresh[i].bus_number;
    for (const AssignedDatabase& before : fresh[i].databases) {
      const std::optional<std::size_t> row = row_of_path(databases, before.path, lin);
      if (!row) continue;
      const ProjectDatabaseKey& key = databases.keys[*row];
      const AssignedDatabase* after = database_of_path(edited[i], before.path);
      // A database gone from the edited bus is unlinked as a whole instead of message by message.
      // That call changes the refs directly, so the index has to be told.
      if (after == nullptr) {
        unlink_database(project, key.name, key.kind, bus);
        index.changed_elsewhere();
        continue;
      }
      apply_database(project, index, messages, key, bus, before, *after);
    }
    // The second pass handles databases that only the edited side has; those on both sides were
    // compared above. A path without a fitting row is ignored.
    for (const AssignedDatabase& after : edited[i].databases) {
      if (database_of_path(fresh[i], after.path) != nullptr) continue;
      const std::optional<std::size_t> row = row_of_path(databases, after.path, lin);
      if (!row) continue;
      const ProjectDatabaseKey& key = databases.keys[*row];
      // The bus had no shown refs of this database, which is what link_whole_database builds on; a
      // partial pick goes through the index message by message.
      if (everything_picked(project, messages, key, after)) {
        link_whole_database(project, index, key, bus);
        continue;
      }
      for (const MessageSelection& message : after.messages)
        link_edited_message(project, index, messages, key, bus, message);
    }
  }
}

// Makes its own index and lookup for a single change. The index builds its set on the first
// append, so unlinking does not pay for it.
void set_signal_selection(Project& project, std::string_view database, ProjectDatabaseKind kind, std::uint8_t bus,
                          const SignalSelector& selector, bool link) {
  RefIndex index(project.signal_refs);
  MessageLookup messages;
  select_signals(project, index, messages, database, kind, bus, selector, link);
}

}  // namespace haldora::project::library

namespace haldora::library {

using haldora_model::project::Project;

namespace {

// LDF frames have no message type, so this value fills the type half of their keys.
constexpr std::uint8_t kFrameType = 255;

struct BusId {
  bool lin;
  std::uint8_t bus;
};
// Four CAN buses, 0 to 3, then two LIN buses, 0 and 1. The order here is the order of the warnings
// and of the buses in a summary.
constexpr BusId kExportBuses[] = {{false, 0}, {false, 1}, {false, 2}, {false, 3}, {true, 0}, {true, 1}};

std::string bus_text(const BusId& bus) { return fmt::format("{} {}", bus.lin ? "LIN" : "CAN", bus.bus); }

}  // namespace

// A CAN key is the message type together with the plain CANID, without bit 31. Two messages with
// one CANID but different types therefore do not count as shared. An unknown database gives an
// empty set.
std::set<std::pair<std::uint8_t, std::uint32_t>> database_message_keys(const Project& project,
                                                                        std::string_view database, bool lin) {
  std::set<std::pair<std::uint8_t, std::uint32_t>> keys;
  if (lin) {
    if (const auto* file = haldora_model::library::find_ldf(project.ldf_files, database)) {
      for (const auto& frame : file->record.Messages) keys.emplace(kFrameType, static_cast<std::uint32_t>(frame.ID));
    }
  } else if (const auto* held = haldora_model::library::find_dbc(project.dbc_databases, database)) {
    for (const auto& message : held->record.Messages)
      keys.emplace(static_cast<std::uint8_t>(message.MsgType), message.CANID);
  }
  return keys;
}

std::optional<std::uint32_t> smallest_shared_identifier(const Project& project, std::string_view first,
                                                        std::string_view second, bool lin) {
  const auto a = database_message_keys(project, first, lin);
  const auto b = database_message_keys(project, second, lin);
  std::optional<std::uint32_t> smallest;
  // The set is sorted by type first, so the first match need not be the smallest identifier: with
  // (0, 0x200) and (1, 0x100) shared, the answer is 0x100. All keys have to be looked at.
  for (const auto& key : a) {
    if (b.contains(key) && (!smallest || key.second < *smallest)) smallest = key.second;
  }
  return smallest;
}

std::vector<std::string> export_warnings(const Project& project) {
  using project::library::project_database_name;
  std::vector<std::string> warnings;
  for (const BusId& bus : kExportBuses) {
    const std::vector<std::string> names = database_names_for_bus(project, bus.lin, bus.bus, false);
    for (std::size_t a = 0; a < names.size(); ++a) {
      // Starting at a + 1 gives each pair once and never pairs a database with itself: three names
      // give (0,1), (0,2) and (1,2). A pair sharing several identifiers gets one warning, for the
      // smallest.
      for (std::size_t b = a + 1; b < names.size(); ++b) {
        const auto shared = smallest_shared_identifier(project, names[a], names[b], bus.lin);
        if (!shared) continue;
        const std::string first = project_database_name(project, names[a], bus.lin);
        // The format is a translation known only at run time, hence fmt::runtime. A translation
        // has to fit the order of the arguments: bus, first name, second name, identifier, first
        // name again. A placeholder that does not suit its argument makes fmt throw.
        warnings.push_back(fmt::format(fmt::runtime(i18n::tr("{}: {} and {} both describe 0x{:X}; {}'s signals are used")),
                                       bus_text(bus), first, project_database_name(project, names[b], bus.lin), *shared,
                                       first));
      }
    }
  }
  return warnings;
}

// Lists the other databases that share an identifier with `imported`, each with its buses, for
// example "a.dbc on CAN 0, CAN 2; b.dbc on CAN 1". The text is empty when there are none or the
// name is unknown.
std::string bus_database_summary(const Project& project, std::string_view imported) {
  bool lin = false;
  // The DBC list is asked first, so a name stored in both lists is treated as a DBC.
  if (haldora_model::library::find_dbc(project.dbc_databases, imported) == nullptr) {
    if (haldora_model::library::find_ldf(project.ldf_files, imported) == nullptr) return {};
    lin = true;
  }
  // A vector instead of a map keeps the databases in the order in which the buses first name them.
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
  for (const BusId& bus : kExportBuses) {
    if (bus.lin != lin) continue;
    for (const std::string& other : database_names_for_bus(project, lin, bus.bus, false)) {
      if (other == imported || !databases_share_identifier(project, imported, other, lin)) continue;
      std::string shown = project::library::project_database_name(project, other, lin);
      auto group = std::ranges::find_if(groups, [&](const auto& g) { return g.first == shown; });
      // insert returns the new group's position, which stays right even when the vector had to
      // move its elements.
      if (group == groups.end()) group = groups.insert(groups.end(), {std::move(shown), {}});
      group->second.push_back(bus_text(bus));
    }
  }
  std::string text;
  for (const auto& [shown, buses] : groups) {
    if (!text.empty()) text += "; ";
    text += shown + " on " + fmt::format("{}", fmt::join(buses, ", "));
  }
  return text;
}

}  // namespace haldora::library

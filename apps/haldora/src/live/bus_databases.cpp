/*
 * Works out which databases decode each logger bus and changes those links when the user picks,
 * drops or removes one. A file is read on a worker that reports through a channel:
 * poll_decoder_job drains it frame by frame and leaves a PendingBusChange in the view, which
 * apply_pending_bus_change then carries out on the project, so the worker itself never touches the
 * project. The project generation noted when a load starts travels with the job and the change, so
 * a late result is refused once another project is open. Outcomes go to view.database_message,
 * where a newer one replaces the older.
 */
#include "live/bus_databases.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "haldora/common/files.hpp"
#include "haldora/common/path_text.hpp"
#include "haldora/i18n.hpp"
#include "haldora_model/library.hpp"
#include "haldora_model/project.hpp"
#include "library/labels.hpp"
#include "live/texts.hpp"
#include "project/bus_links.hpp"
#include "platform/worker.hpp"

namespace haldora::live {

using haldora_model::project::Project;
using project::library::LinkKind;

namespace {

// Counting starts at 2, so the suffixes tried run from -2 to -10001.
constexpr std::uint64_t kFreeNameAttempts = 10'000;

// Any kind other than kLinBus counts as CAN throughout this code.
bool is_lin(std::uint8_t kind) { return kind == kLinBus; }

LinkKind link_kind_of(std::uint8_t kind) { return is_lin(kind) ? LinkKind::Ldf : LinkKind::Can; }

// Every database of the kind as (name, path) in list order.
std::vector<std::pair<std::string, std::string>> databases_of(const Project& project, std::uint8_t kind) {
  // Names and paths are copied, so a caller may change the project's lists while it still holds
  // the result.
  std::vector<std::pair<std::string, std::string>> out;
  if (is_lin(kind)) {
    for (const auto& file : project.ldf_files) out.emplace_back(file.record.FileNameSerialized, file.record.FileName);
  } else {
    for (const auto& database : project.dbc_databases)
      out.emplace_back(database.record.FileNameSerialized, database.record.FileName);
  }
  return out;
}

bool has_database(const Project& project, std::uint8_t kind, std::string_view name) {
  return is_lin(kind) ? haldora_model::library::find_ldf(project.ldf_files, name) != nullptr
                      : haldora_model::library::find_dbc(project.dbc_databases, name) != nullptr;
}

// The file name of a database's path; the name itself when it has no path.
std::string file_name_of(std::string_view name, std::string_view path) {
  // A record without a path falls back to its project name, which may itself look like a path;
  // both go through the same last-component cut.
  const std::string_view from = path.empty() ? name : path;
  return std::string(common::last_path_component(from));
}

// The names come back as a copy. Callers rely on that when they unlink databases while looping
// over the result.
std::vector<std::string> regular_names_on_bus(const Project& project, std::uint8_t kind, std::uint8_t number) {
  std::vector<std::string> names = library::database_names_for_bus(project, is_lin(kind), number, true);
  std::erase_if(names, [](const std::string& name) { return is_module_database_name(name); });
  return names;
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += ", ";
    out += item;
  }
  return out;
}

// The flag true marks the message as an error; messages about finished changes are stored with
// false.
void fail(LiveView& view, i18n::Text text) { view.database_message = DatabaseMessage{std::move(text), true}; }

// The labels the databases window shows for `names` (their file names, not
// the names the project keeps them under).
std::vector<std::string> labels_of(const Project& project, std::uint8_t kind, const std::vector<std::string>& names) {
  std::vector<std::string> labels;
  labels.reserve(names.size());
  for (const std::string& name : names) labels.push_back(database_label(project, kind, name));
  return labels;
}

// Makes `name` the bus's regular database: the other regular databases are
// unlinked (module databases stay), the new one linked. The message names
// what was unlinked, each database by its label.
i18n::Text use_on_bus(Project& project, std::uint8_t kind, std::uint8_t number, const std::string& name) {
  std::vector<std::string> unlinked;
  // Picking the database the bus already uses skips it here, so it is not unlinked and does not
  // turn up in the message. With a.dbc on CAN 0 and b.dbc picked, the text becomes "CAN 0 now
  // decodes b.dbc. Unlinked a.dbc (still in the project)."
  for (const std::string& other : regular_names_on_bus(project, kind, number)) {
    if (other == name) continue;
    unlinked.push_back(database_label(project, kind, other));
    project::library::unlink_database(project, other, link_kind_of(kind), number);
  }
  common::link_database_rows(project, name, link_kind_of(kind), number);
  // The suffix is a Text of its own, so its sentence is translated separately from the one it is
  // put into. It brings its own leading space, as the outer pattern has none after the full stop.
  i18n::Text suffix = unlinked.empty() ? i18n::Text::verbatim(std::string())
                                       : i18n::Text::trf(" Unlinked {} (still in the project).", joined(unlinked));
  return i18n::Text::trf("{} now decodes {}.{}", bus_text(kind, number), database_label(project, kind, name),
                         std::move(suffix));
}

}  // namespace

bool is_module_database_name(std::string_view name) {
  const std::string_view last = common::last_path_component(name);
  constexpr std::string_view kPrefix = "modulexml_can";
  constexpr std::string_view kSuffix = ".dbc";
  // The prefix has 13 characters and the suffix 4, so the shortest match has 18:
  // "modulexml_can1.dbc" passes this test, "modulexml_can.dbc" with 17 does not. The check also
  // keeps the substr arithmetic below from wrapping, and makes sure there is a digit to test,
  // since all_of is true for an empty range.
  if (last.size() < kPrefix.size() + 1 + kSuffix.size()) return false;
  const auto same = [](std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
      // The casts matter: std::tolower is undefined for negative values, which a plain char can
      // hold for non-ASCII bytes.
      return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
  };
  if (!same(last.substr(0, kPrefix.size()), kPrefix)) return false;
  if (!same(last.substr(last.size() - kSuffix.size()), kSuffix)) return false;
  const std::string_view digits = last.substr(kPrefix.size(), last.size() - kPrefix.size() - kSuffix.size());
  return std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
}

bool databases_share_message(const Project& project, std::string_view first, std::string_view second,
                             std::uint8_t kind) {
  return library::databases_conflict(project, first, second, is_lin(kind));
}

std::optional<std::uint8_t> find_conflicting_bus(std::span<const std::uint8_t> buses, const Project& project,
                                                 std::uint8_t kind, std::string_view name) {
  // The order of `buses` decides which conflict is reported. The name itself is skipped, because a
  // database that is already on the bus would otherwise conflict with itself.
  for (const std::uint8_t bus : buses) {
    for (const std::string& other : regular_names_on_bus(project, kind, bus)) {
      if (other != name && databases_share_message(project, name, other, kind)) return bus;
    }
  }
  return std::nullopt;
}

std::expected<std::string, i18n::Text> free_database_name(const Project& project, std::string_view name) {
  std::string_view base = name;
  // Without this cut "engine.wsf" would give "engine.wsf-2.wsf" instead of "engine-2.wsf". A
  // number already in the name is not recognised: "engine-2.wsf" leads to "engine-2-2.wsf".
  if (base.ends_with(".wsf")) base.remove_suffix(4);
  // DBC, LDF and A2L names are taken together, so the new name is unique over all three lists and
  // not just within its own kind.
  const std::vector<std::string> taken =
      haldora_model::library::database_names(project.dbc_databases, project.ldf_files, project.a2l_files);
  // The set holds views into `taken`, which must stay alive and unchanged as long as the set is
  // used.
  const std::set<std::string_view> used(taken.begin(), taken.end());
  for (std::uint64_t n = 2; n < 2 + kFreeNameAttempts; ++n) {
    std::string candidate = fmt::format("{}-{}.wsf", base, n);
    if (!used.contains(candidate)) return candidate;
  }
  return std::unexpected(i18n::Text::trf("No free database name for {}", name));
}

std::vector<std::string> bus_database_lines(std::span<const BusDatabaseRow> rows) {
  std::vector<std::string> lines;
  for (const BusDatabaseRow& row : rows) {
    // A bus that has module databases but no regular one gives no line either.
    if (row.databases.empty()) continue;
    lines.push_back(fmt::format("{}: {}", bus_text(row.kind, row.number), joined(row.databases)));
  }
  return lines;
}

std::vector<std::string> names_with_file_name(const Project& project, std::uint8_t kind, std::string_view file_name) {
  std::vector<std::string> names;
  for (const auto& [name, path] : databases_of(project, kind)) {
    if (file_name_of(name, path) == file_name) names.push_back(name);
  }
  return names;
}

std::string database_label(const Project& project, std::uint8_t kind, std::string_view name) {
  std::string path;
  // A name the project does not hold leaves the path empty, and the label is then made from the
  // name itself.
  for (const auto& [held, held_path] : databases_of(project, kind)) {
    if (held == name) {
      path = held_path;
      break;
    }
  }
  const std::string file_name = file_name_of(name, path);
  std::vector<std::string> same = names_with_file_name(project, kind, file_name);
  // The number is the position in name order, so it does not depend on the order of the project's
  // lists. Sorting has to come before unique, which removes just neighbouring duplicates; a name
  // held twice would otherwise push up the numbers after it.
  std::ranges::sort(same);
  same.erase(std::ranges::unique(same).begin(), same.end());
  const auto at = std::ranges::find(same, name);
  // If "engine" and "engine-2.wsf" both come from files called engine.dbc, the first is labelled
  // "engine.dbc" and the second, at index 1, "engine.dbc (2)". A name that is not found gets the
  // plain file name.
  if (at == same.end() || at == same.begin()) return file_name;
  return fmt::format("{} ({})", file_name, at - same.begin() + 1);
}

std::string bus_text(std::uint8_t kind, std::uint8_t number) {
  return fmt::format("{} {}", is_lin(kind) ? "LIN" : "CAN", number);
}

std::vector<BusDatabaseRow> bus_database_rows(const LiveView& view, const Project* project) {
  constexpr std::array<PhysicalBus, 6> kDefaultBuses = {
      {{kCanBus, 0}, {kCanBus, 1}, {kCanBus, 2}, {kCanBus, 3}, {kLinBus, 0}, {kLinBus, 1}}};
  std::vector<PhysicalBus> buses;
  // A reported list that is empty still counts as a report: the six default buses stand in just
  // while the worker has reported nothing.
  if (view.physical_buses) {
    buses = *view.physical_buses;
  } else {
    buses.assign(kDefaultBuses.begin(), kDefaultBuses.end());
  }
  if (project != nullptr) {
    for (const PhysicalBus& bus : kDefaultBuses) {
      if (std::ranges::find(buses, bus) != buses.end()) continue;
      // This adds a bus the logger did not report but the project's references use, so that its
      // links stay visible and can be changed.
      if (!library::database_names_for_bus(*project, is_lin(bus.kind), bus.number, true).empty()) buses.push_back(bus);
    }
  }
  // Sorting comes first because unique drops neighbouring duplicates only.
  std::ranges::sort(buses);
  buses.erase(std::ranges::unique(buses).begin(), buses.end());

  std::vector<BusDatabaseRow> rows;
  rows.reserve(buses.size());
  for (const PhysicalBus& bus : buses) {
    BusDatabaseRow row;
    row.kind = bus.kind;
    row.number = bus.number;
    if (project != nullptr) {
      // The candidates are all databases of the bus's kind, whether or not this bus uses them;
      // module databases are not offered.
      for (const auto& [name, path] : databases_of(*project, bus.kind)) {
        if (is_module_database_name(file_name_of(name, path))) continue;
        row.candidates.push_back({name, database_label(*project, bus.kind, name)});
      }
      const std::vector<std::string> regular = regular_names_on_bus(*project, bus.kind, bus.number);
      for (const std::string& name : library::database_names_for_bus(*project, is_lin(bus.kind), bus.number, true)) {
        // A reference can name a database the project does not hold. Such a name gets no label in
        // the row.
        if (!has_database(*project, bus.kind, name)) continue;
        const bool is_regular = std::ranges::find(regular, name) != regular.end();
        (is_regular ? row.databases : row.module_databases).push_back(database_label(*project, bus.kind, name));
      }
      // The pairs i < j are compared until one shares a message; three databases take at most
      // three comparisons.
      for (std::size_t i = 0; i < regular.size() && !row.conflict; ++i) {
        for (std::size_t j = i + 1; j < regular.size() && !row.conflict; ++j) {
          row.conflict = databases_share_message(*project, regular[i], regular[j], bus.kind);
        }
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

DatabaseImporter library_importer() {
  return [](const std::filesystem::path& path, std::uint8_t option) -> std::expected<DatabaseImport, std::string> {
    auto batch = library::import_database_file(path, option != 0);
    if (batch) return std::move(*batch);
    // The reader names the path; the message names the file itself.
    std::string text = std::move(batch.error());
    // poll_decoder_job puts the file name in front of the error, so the reader's own path prefix
    // is cut: "/data/a.dbc: bad line" is passed on as "bad line" and shown as "a.dbc: bad line".
    const std::string prefix = library::path_text(path) + ": ";
    if (text.starts_with(prefix)) text.erase(0, prefix.size());
    return std::unexpected(std::move(text));
  };
}

namespace {

DatabaseImporter importer_of(const LiveView& view) {
  // An importer set in the view takes precedence. Either way the caller gets a copy, which the
  // worker can keep without reaching into the view from its thread.
  return view.database_importer ? view.database_importer : library_importer();
}

// A guarded worker; when the system refuses one or the body throws, the
// sending end goes with the body and the poll reports the load as
// unreadable.
template <class Body>
void run_detached(Body body) {
  platform::worker::start_worker("Database load", std::move(body), nullptr);
}

}  // namespace

void start_decoder_load(LiveView& view, std::uint8_t kind, std::uint8_t number, const std::filesystem::path& path,
                        std::uint8_t import_option) {
  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<DatabaseLoadMessage>();
  LoadDatabaseInputs<DatabaseImport> inputs{std::move(sender), path, import_option, importer_of(view)};
  view.database_message.reset();
  view.waiting_file.reset();
  // Replacing the job destroys the receiver of an earlier one, so that job's result can no longer
  // reach the view. The file name is known here and goes in at once, whereas a dialog job starts
  // without one.
  view.decoder_job = DecoderJob{std::move(receiver), file_name_text(path), view.project_generation, kind, number};
  // The language is read on the calling thread and set again inside the body, so texts made by the
  // worker come out in the language in force when the load began.
  const i18n::UiLanguage language = i18n::current_language();
  run_detached([inputs = std::move(inputs), language]() mutable {
    const i18n::LanguageGuard speak(language);
    load_database_job(std::move(inputs));
  });
}

void pick_and_load_database(file_picker::FileDialog dialog, std::optional<file_picker::BusyGuard> busy,
                            fenwyr_core::channel::Sender<DatabaseLoadMessage> sender, std::uint8_t import_option,
                            const DatabaseImporter& importer) {
  const std::optional<std::filesystem::path> chosen = file_picker::pick_file(std::move(dialog));
  // The window is usable again while the file is read.
  if (busy) busy->release();
  if (!chosen) {
    sender.send(Cancelled{});
    return;
  }
  // The name goes out before the import starts, so a failure, or a worker that ends early, can
  // still be reported with the file's name.
  sender.send(FileChosen{file_name_text(*chosen)});
  sender.send(ImportDone{importer(*chosen, import_option)});
}

void start_database_dialog(LiveView& view, const gui::GuiContextHandle& context, std::uint8_t kind,
                           std::uint8_t number, std::uint8_t import_option) {
  if (!context) return;
  const bool lin = is_lin(kind);
  const std::string label = lin ? std::string(i18n::tr("LIN description (*.ldf)")) : std::string("DBC, ARXML");
  std::optional<file_picker::BusyGuard> busy = file_picker::begin_job(context, label);
  // With the busy slot taken, this returns before the view is touched, so a running job and its
  // message stay as they are.
  if (!busy) return;
  file_picker::FileDialog dialog = file_picker::new_dialog(*context);
  if (lin) {
    dialog.add_filter(label, {"ldf"});
  } else {
    dialog.add_filter(label, {"dbc", "arxml"});
  }
  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<DatabaseLoadMessage>();
  view.database_message.reset();
  view.decoder_job = DecoderJob{std::move(receiver), std::nullopt, view.project_generation, kind, number};
  const i18n::UiLanguage language = i18n::current_language();
  // The body owns the dialog, the busy guard and the sender. It is mutable because they are moved
  // on into pick_and_load_database, which releases the guard early.
  run_detached([dialog = std::move(dialog), busy = std::move(busy), sender = std::move(sender), import_option,
                importer = importer_of(view), language]() mutable {
    const i18n::LanguageGuard speak(language);
    pick_and_load_database(std::move(dialog), std::move(busy), std::move(sender), import_option, importer);
  });
}

void poll_decoder_job(LiveView& view) {
  // The loop takes all messages waiting in this frame and tests the job again each round, because
  // the branches below may reset it. `job` refers into that optional and must not be used after a
  // reset.
  while (view.decoder_job) {
    DecoderJob& job = *view.decoder_job;
    std::optional<DatabaseLoadMessage> message = job.events.try_recv();
    if (!message) {
      // An empty channel alone means the worker is still busy. Once it is drained as well, no
      // result can come any more and the load is reported as unreadable.
      if (job.events.drained()) {
        fail(view, i18n::Text::trf("{}: {}", job.file_name.value_or(std::string()), i18n::Text::tr("could not be read")));
        view.decoder_job.reset();
      }
      return;
    }
    if (auto* chosen = std::get_if<FileChosen>(&*message)) {
      job.file_name = std::move(chosen->name);
    } else if (std::holds_alternative<Cancelled>(*message)) {
      view.decoder_job.reset();
    } else if (auto* done = std::get_if<ImportDone>(&*message)) {
      if (done->result) {
        // The bus and generation are copied out of the job before the reset below destroys it. The
        // project itself is changed later, by apply_pending_bus_change.
        view.pending_bus_change =
            PendingBusChange{job.generation, ImportedBusDatabase{std::move(*done->result)}, job.kind, job.number};
      } else {
        fail(view, i18n::Text::trf("{}: {}", job.file_name.value_or(std::string()), done->result.error()));
      }
      view.decoder_job.reset();
    }
  }
}

bool apply_pending_bus_change(LiveView& view, Project& project) {
  if (!view.pending_bus_change) return false;
  // The change is taken out of the view before any check, so it is tried once and a refused one
  // does not come back in the next frame.
  PendingBusChange change = std::move(*view.pending_bus_change);
  view.pending_bus_change.reset();
  // A change made for another project never touches this one.
  if (change.generation != view.project_generation) {
    fail(view, i18n::Text::tr("Another project was opened, so the change was not made."));
    return false;
  }
  if (view.edit_block) {
    fail(view, i18n::Text::known(*view.edit_block));
    return false;
  }
  const std::uint8_t kind = change.kind;
  const std::uint8_t number = change.number;
  if (const auto* use = std::get_if<UseProjectDatabase>(&change.change)) {
    // The project may have lost the database between the user's choice and this frame, so the name
    // is looked up again before any link changes.
    if (!has_database(project, kind, use->name)) {
      fail(view, i18n::Text::tr("That database is no longer in the project."));
      return false;
    }
    view.database_message = DatabaseMessage{use_on_bus(project, kind, number, use->name), false};
    return true;
  }
  if (std::holds_alternative<RemoveBusDatabases>(change.change)) {
    // Module databases are not in this list and keep their links; the unlinked ones stay in the
    // project.
    const std::vector<std::string> regular = regular_names_on_bus(project, kind, number);
    if (regular.empty()) {
      view.database_message = DatabaseMessage{i18n::Text::trf("{}: no database.", bus_text(kind, number)), false};
      return false;
    }
    const std::vector<std::string> labels = labels_of(project, kind, regular);
    for (const std::string& name : regular) project::library::unlink_database(project, name, link_kind_of(kind), number);
    view.database_message =
        DatabaseMessage{i18n::Text::trf("{}: unlinked {}.", bus_text(kind, number), joined(labels)), false};
    return true;
  }
  DatabaseImport& import = std::get<ImportedBusDatabase>(change.change).import;
  if (is_lin(kind) && import.kind != library::ImportFileKind::Ldf) {
    fail(view, i18n::Text::tr("A LIN bus needs an LDF file"));
    return false;
  }
  if (!is_lin(kind) && import.kind != library::ImportFileKind::Dbc && import.kind != library::ImportFileKind::Arxml) {
    fail(view, i18n::Text::tr("A CAN bus needs a DBC or ARXML file"));
    return false;
  }
  // `place` below calls front() on this list, which is undefined for an empty vector.
  const bool empty = is_lin(kind) ? import.ldf_files.empty() : import.dbc_databases.empty();
  if (empty) {
    fail(view, i18n::Text::tr("nothing was imported"));
    return false;
  }
  // Shared by both record types, which name their fields alike. Each refusal returns before the
  // push_back, so the project is unchanged when the result is false.
  auto place = [&](auto& record, auto& list) -> bool {
    std::string name = record.FileNameSerialized.empty() ? file_name_of({}, record.FileName) : record.FileNameSerialized;
    const std::vector<std::string> taken =
        haldora_model::library::database_names(project.dbc_databases, project.ldf_files, project.a2l_files);
    // A taken name such as "engine.dbc" becomes "engine.dbc-2.wsf"; a record with neither name nor
    // path is numbered from "database".
    if (name.empty() || std::ranges::find(taken, name) != taken.end()) {
      auto free = free_database_name(project, name.empty() ? std::string_view("database") : std::string_view(name));
      if (!free) {
        fail(view, std::move(free.error()));
        return false;
      }
      name = std::move(*free);
    }
    // The final name has to be in the record, and the record in the list, before use_on_bus runs,
    // because linking and labelling go by that name.
    record.FileNameSerialized = name;
    list.push_back({std::move(record), std::nullopt});
    view.database_message = DatabaseMessage{use_on_bus(project, kind, number, name), false};
    return true;
  };
  // The first record of an import is the one placed; further ones are not added to the project.
  return is_lin(kind) ? place(import.ldf_files.front(), project.ldf_files)
                      : place(import.dbc_databases.front(), project.dbc_databases);
}

std::optional<std::filesystem::path> take_dropped_database(LiveView& view, std::span<const std::filesystem::path> paths,
                                                           ImVec2 pointer, bool on_live, std::uint8_t import_option) {
  if (!on_live) return std::nullopt;
  std::vector<std::filesystem::path> databases;
  for (const std::filesystem::path& path : paths) {
    const std::string text = library::path_text(path);
    if (common::is_bus_database_file(text, false) || common::is_bus_database_file(text, true)) databases.push_back(path);
  }
  if (databases.empty()) return std::nullopt;
  const std::filesystem::path& path = databases.front();
  const std::string text = library::path_text(path);
  // While editing is blocked or a load is running, no bus is chosen, and the file ends up as the
  // waiting file instead.
  const bool changeable = !view.edit_block && !view.decoder_job;
  std::optional<PhysicalBus> target;
  if (changeable) {
    for (const BusDropArea& area : view.bus_drop_areas) {
      // The area must suit the file as well as the pointer: an LDF dropped on a CAN row does not
      // pick that row.
      if (area.contains(pointer) && common::is_bus_database_file(text, is_lin(area.kind))) {
        target = PhysicalBus{area.kind, area.number};
        break;
      }
    }
  }
  // Away from a fitting row, the bus is clear only if the logger has exactly one of that kind.
  // With one CAN and two LIN buses, a DBC file goes to the CAN bus, while an LDF file waits for a
  // choice.
  if (!target && changeable && view.run && view.physical_buses) {
    const std::uint8_t kind = common::is_bus_database_file(text, true) ? kLinBus : kCanBus;
    std::optional<PhysicalBus> only;
    std::size_t count = 0;
    for (const PhysicalBus& bus : *view.physical_buses) {
      if (bus.kind != kind) continue;
      ++count;
      only = bus;
    }
    if (count == 1) target = only;
  }
  if (target) {
    start_decoder_load(view, target->kind, target->number, path, import_option);
  } else {
    view.database_message.reset();
    view.waiting_file = path;
  }
  // This has to follow the branches above, since both clear the message. Three dropped databases
  // give "the other 2".
  if (databases.size() > 1) {
    view.database_message =
        DatabaseMessage{i18n::Text::trf("Only {} is used here; the other {} went to the Database Library.",
                                  file_name_text(path), databases.size() - 1),
                        false};
  }
  return path;
}

}  // namespace haldora::live

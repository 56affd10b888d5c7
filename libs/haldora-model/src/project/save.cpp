// Saving a project as an archive or as a configuration file. The archive is
// built whole in memory from the project's entries, its databases and its
// reference lists, then moved over the target in one step.

#include "haldora_model/project/save.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "fenwyr_core/common.hpp"
#include "fenwyr_core/unicode.hpp"
#include "fenwyr_core/utf8.hpp"
#include "grobuf/records/database.hpp"
#include "grobuf/records/ldf.hpp"
#include "grobuf/records/list.hpp"
#include "haldora_model/accounts/files.hpp"
#include "haldora_model/library.hpp"
#include "haldora_model/project/lin_schedules.hpp"
#include "haldora_model/project/open.hpp"
#include "haldora_model/project/periodic_drafts.hpp"
#include "haldora_model/project/scheme_items.hpp"
#include "haldora_model/project/xcp.hpp"

namespace haldora_model::project {

namespace {

using Kind = ProjectFileError::Kind;
namespace gc = grobuf::codec;
namespace gr = grobuf::records;
using fenwyr_core::common::equals_ignore_ascii_case;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// A member the save writes in its own right.
struct NewMember {
  std::string name;
  std::vector<std::uint8_t> content;
  bool placed = false;  // an existing entry of that name took it
};

// The archive index is not set here; save_project_archive numbers all members once the file has
// been written.
ProjectEntry new_entry(std::string name, std::vector<std::uint8_t> content) {
  ProjectEntry entry;
  entry.name = std::move(name);
  entry.content = std::move(content);
  return entry;
}

// The kept entry when nothing changed, else the new name and content with a
// fresh stamp; the entry keeps its place either way.
void replace_entry(ProjectEntry& entry, const std::string& name, const std::vector<std::uint8_t>& content) {
  // Names are compared exactly, so a change of letter case alone counts as a change. Leaving early
  // preserves the stored stamp of an untouched member.
  if (entry.content == content && entry.name == name) return;
  entry.name = name;
  entry.content = content;
  entry.has_stored_time = 0;
  entry.stored_date = 0;
  entry.stored_time = 0;
}

// The pointer refers into the vector and lasts only until that vector grows. archive_members
// therefore looks up members in lists that are already complete.
NewMember* find_member_named(std::vector<NewMember>& members, std::string_view name) {
  for (NewMember& m : members) {
    if (equals_ignore_ascii_case(m.name, name)) return &m;
  }
  return nullptr;
}

// A database is stored under its FileNameSerialized, and the open finds it by
// that member's file name: a name the open would refuse, change or not take
// as a database would lose the database.
std::expected<void, ProjectFileError> check_database_name(const std::string& name) {
  // A separator is refused because archive_members passes nested names through unexamined:
  // "db/engine.isf" would never be matched to its database on the next save.
  const bool safe = is_enclosed_name(name) && name.find_first_of("/\\") == std::string::npos &&
                    fenwyr_core::unicode::to_lower(name).ends_with(".isf");
  // The name is repaired to valid UTF-8 because it goes into an error text.
  if (!safe) return std::unexpected(ProjectFileError(Kind::UnsafeEntryName, fenwyr_core::utf8::repair(name)));
  return {};
}

// Serializes DBC, LDF and A2L databases into one list. The first bad or duplicate name ends the
// work with an error, before anything is written to disk.
std::expected<std::vector<NewMember>, ProjectFileError> database_members(const Project& project) {
  std::vector<NewMember> out;
  const auto add = [&](const std::string& name, const gc::GroValue& value) -> std::expected<void, ProjectFileError> {
    if (auto safe = check_database_name(name); !safe) return safe;
    // The open would take only one of two names that differ in letter case.
    if (find_member_named(out, name) != nullptr) {
      return std::unexpected(ProjectFileError(Kind::Zip, "Duplicate filename: " + name));
    }
    // All three kinds share this list, so a DBC and an LDF whose names differ only in case clash
    // just as two DBC files do.
    out.push_back({name, gc::to_bytes(value)});
    return {};
  };
  // Gives the writers the value the record was read from, or null for a record that has none. The
  // pointer refers into the project, which outlives the call.
  const auto kept = [](const auto& v) -> const gc::GroValue* { return v ? &*v : nullptr; };
  for (const LibraryDbc& d : project.dbc_databases) {
    if (auto r = add(d.record.FileNameSerialized, gr::write_dbc_file(d.record, kept(d.kept))); !r) {
      return std::unexpected(r.error());
    }
  }
  for (const LibraryLdf& l : project.ldf_files) {
    if (auto r = add(l.record.FileNameSerialized, gr::write_ldf_file(l.record, kept(l.kept))); !r) {
      return std::unexpected(r.error());
    }
  }
  for (const LibraryA2l& a : project.a2l_files) {
    // An A2L record without a stored name has nothing to be filed under and yields no member,
    // without failing the save.
    if (!a.record.FileNameSerialized) continue;
    if (auto r = add(*a.record.FileNameSerialized, gr::write_a2l_file(a.record, kept(a.kept))); !r) {
      return std::unexpected(r.error());
    }
  }
  return out;
}

// A reference list over the array it was read from. Elements are paired with
// stored ones by key, not by place, so that removing one reference does not
// hand its stored members to the next.
template <class T, class Read, class Write, class Key>
std::vector<std::uint8_t> relation_member(const std::vector<T>& items, const std::optional<gc::GroValue>& kept,
                                          Read read, Write write, Key key) {
  // A missing stored value and one that is not an array are treated alike: every element is
  // written with nothing to build on.
  const gc::Array* earlier = kept ? kept->get<gc::Array>() : nullptr;
  gc::Array out;
  out.items.reserve(items.size());
  if (earlier == nullptr) {
    for (const T& item : items) out.items.push_back(write(item, nullptr));
  } else {
    std::vector<std::optional<T>> stored;
    // pairs[i] holds the stored index for item i, or nothing. With A, B, C stored and B removed, C
    // still pairs with index 2 rather than taking over B's element at index 1.
    const auto pairs = gr::list_detail::pair_elements(items, *earlier, stored, read, key);
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (!pairs[i]) {
        out.items.push_back(write(items[i], nullptr));
        continue;
      }
      const std::size_t j = *pairs[i];
      // An item equal to what was read gets its stored element back as it was. A changed one is
      // written over that element, which hands the writer the stored members.
      out.items.push_back(stored[j] && *stored[j] == items[i] ? earlier->items[j]
                                                              : write(items[i], &earlier->items[j]));
    }
  }
  return gc::to_bytes(gc::GroValue(std::move(out)));
}

// Reduces a trigger to the short form kept in the triggers member. CanID is set only for CAN
// message and CAN signal sources, and ParamName only for signals.
TriggerRef trigger_reference(const ProjectTrigger& trigger) {
  TriggerRef ref;
  ref.Name = trigger.name;
  ref.FileNameSerialized = trigger.text_3;
  using T = gr::TriggerRefType;
  std::visit(
      [&](const auto& source) {
        using S = std::decay_t<decltype(source)>;
        if constexpr (std::is_same_v<S, trigger_source::CanMessage>) {
          ref.Type = T::ByCANId;
          ref.CanID = source.can_id;
        } else if constexpr (std::is_same_v<S, trigger_source::CanSignal>) {
          ref.Type = T::ByParameter;
          ref.CanID = source.can_id;
          ref.ParamName = source.signal_name;
        } else if constexpr (std::is_same_v<S, trigger_source::Dm1>) {
          ref.Type = T::ByDM1;
        } else if constexpr (std::is_same_v<S, trigger_source::Digital>) {
          ref.Type = T::ByDigital;
        } else if constexpr (std::is_same_v<S, trigger_source::Internal>) {
          ref.Type = T::ByInternalChannel;
        } else {
          // Any source type not named above is filed as ByParameter, with neither CanID nor
          // ParamName set here. A new alternative in TriggerSource lands here unless it gets its
          // own branch.
          ref.Type = T::ByParameter;
        }
      },
      trigger.source);
  return ref;
}

template <class R>
auto channel_key(const R& r) {
  // These are the same four fields by which current_refs tells references apart, so pairing with
  // stored elements and removing duplicates agree on what one reference is.
  return std::tuple(r.MessageID, r.SignalName, r.BusChannelIndex, r.FileName);
}

// A database the opening of a module builds for its bus: its references are
// made again from the module each time the project opens.
bool module_database_name(const Project& project, std::string_view stored_name) {
  // The database is found by its stored name, but the test is made on its original file name,
  // without directory or case: "C:\cfg\ModuleXML_CAN1.dbc" passes as "modulexml_can1.dbc".
  return std::any_of(project.dbc_databases.begin(), project.dbc_databases.end(), [&](const LibraryDbc& d) {
    if (d.record.FileNameSerialized != stored_name) return false;
    std::string file = fenwyr_core::unicode::to_lower(d.record.FileName);
    if (const auto slash = file.find_last_of("/\\"); slash != std::string::npos) file.erase(0, slash + 1);
    return file.starts_with("modulexml_can") && file.ends_with(".dbc");
  });
}

// The references a save writes are the project's current ones: the editors
// link and unlink databases through `signal_refs`, so the lists read from
// the file only lend their elements, written as they were read, to the
// references that still stand. Each reference is written once; those a
// module makes are left to the module unless the file held them.
template <class Ref>
std::vector<Ref> current_refs(const Project& project, std::uint8_t kind, const std::vector<Ref>& read) {
  using Id = decltype(Ref{}.MessageID);
  // The result follows the order of signal_refs, not that of the list read from the file.
  std::vector<Ref> out;
  std::vector<bool> lent(read.size(), false);
  std::set<std::tuple<std::uint8_t, std::uint32_t, std::string_view, std::string_view>> written;
  for (const SignalRef& ref : project.signal_refs) {
    if (ref.ref_kind != kind) continue;
    // The set holds views of the strings in project.signal_refs, which stay put during the loop. A
    // failed insert means the same bus, message, file and signal was already written.
    if (!written.emplace(ref.bus_index, ref.message_id, ref.file_name, ref.signal_name).second) continue;
    const auto stands_for = [&](const Ref& r) {
      // A name absent from a read element compares as empty, so it still matches a reference whose
      // file or signal name is empty.
      return r.BusChannelIndex == ref.bus_index && static_cast<std::uint32_t>(r.MessageID) == ref.message_id &&
             r.FileName.value_or("") == ref.file_name && r.SignalName.value_or("") == ref.signal_name;
    };
    std::size_t i = 0;
    while (i < read.size() && (lent[i] || !stands_for(read[i]))) ++i;
    if (i < read.size()) {
      lent[i] = true;
      // The read element goes out whole, which keeps an absent name absent instead of turning it
      // into an empty one.
      out.push_back(read[i]);
      continue;
    }
    // The test follows the search above, so a module's reference that the file already held has
    // been written by now. Only kind 0, the DBC references, can come from a module.
    if (kind == 0 && module_database_name(project, ref.file_name)) continue;
    Ref fresh;
    fresh.MessageID = static_cast<Id>(ref.message_id);
    fresh.SignalName = ref.signal_name;
    fresh.BusChannelIndex = ref.bus_index;
    fresh.FileName = ref.file_name;
    out.push_back(std::move(fresh));
  }
  return out;
}

// All three lists are produced on every call, even when empty, so the removal of the last
// reference reaches the archive as an empty list.
std::vector<NewMember> relation_members(const Project& project) {
  std::vector<TriggerRef> triggers;
  // An empty trigger list means "no triggers" only once the configuration has been loaded. Before
  // that, the references read from the file are all that is known and are carried over, or they
  // would be lost.
  if (!project.triggers.empty() || project.configuration_loaded != 0) {
    for (const ProjectTrigger& t : project.triggers) triggers.push_back(trigger_reference(t));
  } else {
    triggers = project.trigger_refs.items;
  }
  std::vector<NewMember> out;
  // Triggers are paired by name alone: one whose name is not in the stored list is written without
  // any stored element.
  out.push_back({std::string(kTriggersMember),
                 relation_member(triggers, project.trigger_refs.kept, gr::read_trigger_ref, gr::write_trigger_ref,
                                 [](const TriggerRef& r) { return r.Name; })});
  out.push_back({std::string(kDbcReferencesMember),
                 relation_member(current_refs(project, 0, project.dbc_channel_refs.items), project.dbc_channel_refs.kept,
                                 gr::read_dbc_channel_ref, gr::write_dbc_channel_ref,
                                 [](const DbcChannelRef& r) { return channel_key(r); })});
  out.push_back({std::string(kLdfReferencesMember),
                 relation_member(current_refs(project, 1, project.ldf_channel_refs.items), project.ldf_channel_refs.kept,
                                 gr::read_ldf_channel_ref, gr::write_ldf_channel_ref,
                                 [](const LdfChannelRef& r) { return channel_key(r); })});
  return out;
}

bool has_separator(std::string_view name) { return name.find_first_of("/\\") != std::string_view::npos; }

std::string path_text(const std::filesystem::path& path) { return fenwyr_core::utf8::repair(path.string()); }

// The random bytes come from the sources object, so the caller decides where they originate.
// uuid_v4 turns them into the identifier.
std::array<std::uint8_t, 16> new_uuid(const ProjectSources& sources) {
  std::array<std::uint8_t, 16> random{};
  sources.random_bytes(random);
  return uuid_v4(random);
}

// The configuration text a save stores: the preserved text re-encoded while
// the editor holds items it cannot show and nothing was edited, else the
// project built anew (refused when edits would drop such items).
template <class Build>
std::expected<std::string, std::string> configuration_text(Project& project, ConfigurationCodec& codec,
                                                           Build build) {
  const auto& preserved = project.preserved_configuration;
  // Re-encoding takes only the preserved text, so a new project name or identifier would not reach
  // it. save_project_archive leaves the identifier alone in this same case.
  if (preserved && !preserved->unshown_items.empty() && project.configuration_edited == 0) {
    return codec.reencode_configuration(preserved->text);
  }
  // Reached with unshown items only when something was edited; building anew would then lose them,
  // so the save stops with an error.
  if (auto refused = unshown_items_error(project)) return std::unexpected(std::move(*refused));
  return build(project);
}

std::unexpected<std::string> save_failed(std::string_view reason) {
  return std::unexpected(std::string(kSaveFailed) + std::string(reason));
}

}  // namespace

// Builds the member list without changing the project: old entries in their places, then members
// new to the archive, then the drafts. Without a configuration text, the stored configuration and
// the drafts stay as they are.
std::expected<std::vector<ProjectEntry>, ProjectFileError> archive_members(
    const Project& project, const std::optional<std::string>& configuration_text) {
  auto databases = database_members(project);
  if (!databases) return std::unexpected(databases.error());
  std::vector<NewMember> relations = relation_members(project);
  // This points into project.entries, not into the sorted copy, so its name stays readable while
  // entries are moved out of the copy below.
  const ProjectEntry* config_entry = find_config_entry(project);
  const std::string config_name = project.name + ".xml";

  std::vector<ProjectEntry> sorted = project.entries;
  // Entries with equal indexes keep their relative order, so repeated saves give the same
  // sequence.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const ProjectEntry& a, const ProjectEntry& b) { return a.archive_index < b.archive_index; });

  std::vector<ProjectEntry> out;
  bool config_placed = false;
  for (ProjectEntry& entry : sorted) {
    const std::string lower = fenwyr_core::unicode::to_lower(entry.name);
    // Stored drafts are dropped here because new ones are appended at the end; keeping both would
    // store the same name twice. With no text nothing new is made, so the old ones must stay.
    if (configuration_text && (equals_ignore_ascii_case(entry.name, lin_schedules::kMemberName) ||
                               equals_ignore_ascii_case(entry.name, periodic_drafts::kMemberName) ||
                               equals_ignore_ascii_case(entry.name, scheme_items::kMemberName))) {
      continue;
    }
    // Names inside a folder are passed through whatever their ending. The database, relation and
    // configuration rules apply only to the top level.
    if (has_separator(entry.name)) {
      out.push_back(std::move(entry));
    } else if (lower.ends_with(".isf")) {
      if (NewMember* db = find_member_named(*databases, entry.name)) {
        replace_entry(entry, db->name, db->content);
        db->placed = true;
        out.push_back(std::move(entry));
      } else if (std::none_of(project.stored_database_members.begin(), project.stored_database_members.end(),
                              [&](const std::string& n) { return equals_ignore_ascii_case(n, entry.name); })) {
        // No current database has this name. If it was among the databases last stored, the
        // database has since been removed and its member goes too; otherwise it is an unrelated
        // file and is kept.
        out.push_back(std::move(entry));
      }
    } else if (NewMember* rel = find_member_named(relations, entry.name)) {
      replace_entry(entry, rel->name, rel->content);
      rel->placed = true;
      out.push_back(std::move(entry));
    } else if (lower.ends_with(".xml")) {
      const EntryClass c = classify_entry(entry, project.scan_xml_as_text != 0);
      if (c.kind == EntryKind::Configuration) {
        // Only the member find_config_entry chose survives, and only once. Other configurations,
        // and repeats of its name, are left out of the new archive.
        if (config_placed || config_entry == nullptr || entry.name != config_entry->name) continue;
        // The member takes the project's present name but keeps its place: saving "old.xml" under
        // the project name "new" stores "new.xml" at the same position.
        if (configuration_text) replace_entry(entry, config_name, bytes_of(*configuration_text));
        config_placed = true;
        out.push_back(std::move(entry));
      } else if (c.kind == EntryKind::Module) {
        // An XML member classed as neither configuration nor module matches no branch and is not
        // carried over.
        out.push_back(std::move(entry));
      }
    } else {
      out.push_back(std::move(entry));
    }
  }

  // Covers a project that had no configuration member to replace, such as one saved for the first
  // time.
  if (configuration_text && !config_placed) out.push_back(new_entry(config_name, bytes_of(*configuration_text)));
  for (auto* group : {&*databases, &relations}) {
    for (NewMember& m : *group) {
      // Members that took over an existing entry were copied there and are skipped. The rest are
      // moved out, databases before reference lists.
      if (!m.placed) out.push_back(new_entry(std::move(m.name), std::move(m.content)));
    }
  }
  // The drafts are written anew by every save that stores a configuration,
  // so they come last: were they to go before the members written for the
  // first time, the next save, which keeps those in their places, would put
  // the drafts behind them and store the same members in another order.
  if (configuration_text) {
    // Each builder may return nothing, and then no member is written for that draft.
    if (auto lin = lin_schedules::lin_schedules_json(project, *configuration_text)) {
      out.push_back(new_entry(std::string(lin_schedules::kMemberName), bytes_of(*lin)));
    }
    if (auto periodic = periodic_drafts::periodic_drafts_json(project, *configuration_text)) {
      out.push_back(new_entry(std::string(periodic_drafts::kMemberName), bytes_of(*periodic)));
    }
    if (auto items = scheme_items::scheme_items_json(project, *configuration_text)) {
      out.push_back(new_entry(std::string(scheme_items::kMemberName), bytes_of(*items)));
    }
  }
  return out;
}

std::expected<void, std::string> save_project_archive(Project& project, const std::filesystem::path& target,
                                                      ConfigurationCodec* codec, const ProjectSources& sources) {
  // A missing codec is acceptable as long as a configuration member exists, since that member can
  // be stored again unchanged. With neither, the archive would have no configuration.
  if (codec == nullptr && find_config_entry(project) == nullptr) {
    return save_failed(std::string(kNeedsCodec) + std::string(kMissingSchemaNotice));
  }
  if (!is_project_archive_path(target)) {
    return save_failed(ProjectFileError(Kind::NotAProjectFile, path_text(target)).text());
  }
  const std::string old_name = project.name;
  const auto old_uuid = project.uuid;
  // Name and identifier are changed before the work that can fail, so every error return from here
  // on must go through this to put both back.
  const auto fail = [&](std::string_view reason) {
    project.name = old_name;
    project.uuid = old_uuid;
    return save_failed(reason);
  };

  // The name is set first because the configuration is built from the project and its member is
  // named after it.
  project.name = file_stem_text(target);
  std::optional<std::string> text;
  if (codec != nullptr) {
    const auto& preserved = project.preserved_configuration;
    // A new identifier is made when the project is saved under another name, unless the text will
    // only be re-encoded. Edits saved under the same name keep the identifier.
    if (project.name != old_name &&
        (!preserved || preserved->unshown_items.empty() || project.configuration_edited != 0)) {
      project.uuid = new_uuid(sources);
    }
    auto built = configuration_text(project, *codec, [&](Project& p) -> std::expected<std::string, std::string> {
      auto archive = codec->build_archive_configuration(p, nullptr);
      if (!archive) return std::unexpected(std::move(archive.error()));
      return std::move(archive->text);
    });
    if (!built) return fail(ProjectFileError(Kind::Configuration, built.error()).text());
    text = std::move(*built);
  }

  // Without a codec the text is empty here, which tells archive_members to keep the stored
  // configuration.
  auto members = archive_members(project, text);
  if (!members) return fail(members.error().text());
  auto bytes = write_archive(*members, dos_stamp(sources.local_now()));
  if (!bytes) return fail(bytes.error().text());
  // The archive is complete in memory before the target is touched. Entries, source file and the
  // edited flag are updated only after this succeeds, so a failed write does not look like a
  // finished save.
  if (auto written = accounts::write_file_atomically(target, *bytes, platform::atomic_file::FileMode::OwnerOnly);
      !written) {
    return fail(ProjectFileError(Kind::Io, written.error().text()).text());
  }

  // The indexes now match the order just written, so the sort in the next archive_members call
  // reproduces it. This has to happen before the list is moved away.
  for (std::size_t i = 0; i < members->size(); ++i) (*members)[i].archive_index = i;
  project.entries = std::move(*members);
  // From now on relation_members takes an empty trigger list at its word instead of falling back
  // to the references read earlier.
  if (codec != nullptr) project.configuration_loaded = 1;
  // The next save compares against these names to tell the member of a removed database from an
  // unrelated .isf file, so they must match what was just stored.
  project.stored_database_members =
      library::database_names(project.dbc_databases, project.ldf_files, project.a2l_files);
  project.source_file = target;
  project.configuration_edited = 0;
  return {};
}

// Writes only the configuration text. Databases, reference lists and the project's entries are
// neither stored nor updated, and a codec is required because no stored member can stand in for
// the text.
std::expected<void, std::string> save_configuration_file(Project& project, const std::filesystem::path& target,
                                                         ConfigurationCodec* codec, const ProjectSources& sources) {
  if (codec == nullptr) return save_failed(kMissingSchemaNotice);
  const std::string old_name = project.name;
  const auto old_uuid = project.uuid;
  const auto fail = [&](std::string_view reason) {
    project.name = old_name;
    project.uuid = old_uuid;
    return save_failed(reason);
  };

  project.name = file_stem_text(target);
  // Here edits alone call for a new identifier, and a new file name does not, unlike in
  // save_project_archive. It is set before the text is built so that the builder sees it.
  if (project.configuration_edited != 0) project.uuid = new_uuid(sources);
  auto text = configuration_text(project, *codec, [&](Project& p) { return codec->build_configuration_xml(p); });
  if (!text) return fail(text.error());
  if (auto written = accounts::write_file_atomically(target, *text, platform::atomic_file::FileMode::OwnerOnly);
      !written) {
    return fail(written.error().text());
  }
  project.source_file = target;
  // Cleared only after the write has succeeded, so a failed save leaves the project marked as
  // edited.
  project.configuration_edited = 0;
  return {};
}

}  // namespace haldora_model::project

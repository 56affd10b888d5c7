// The scheme-items member: every interface's item list as the user left it,
// the strict reader, and the list-by-list restore on open.

#include "haldora_model/project/scheme_items.hpp"

#include <algorithm>
#include <vector>

#include "draft_json.hpp"

namespace haldora_model::project::scheme_items {

namespace {

using draft_json::json;

// Interface and item kinds are bytes; a list longer than any scheme box can
// show is not a list this program wrote.
constexpr std::size_t kMaxItemsPerInterface = 255;

// One entry of an interface's list. The writer puts a null name for an item without type text, and
// name stays optional here for that case.
struct SavedItem {
  std::uint8_t kind = 0;
  std::optional<std::string> name;
};

struct SavedInterface {
  std::uint8_t kind = 0;
  std::uint8_t index = 0;
  std::vector<SavedItem> items;
};

// Reads one interface strictly: one bad field gives nullopt, and member_from_json then refuses the
// whole member. So restore never works from a half-read list.
std::optional<SavedInterface> interface_from_json(const json& v) {
  if (!v.is_object()) return std::nullopt;
  SavedInterface saved;
  if (!draft_json::read_field(v, "kind", saved.kind) || !draft_json::read_field(v, "index", saved.index)) {
    return std::nullopt;
  }
  const auto items = v.find("items");
  // An empty list is refused too, because the writer leaves out interfaces without items. 255
  // items pass, 256 do not.
  if (items == v.end() || !items->is_array() || items->empty() || items->size() > kMaxItemsPerInterface) {
    return std::nullopt;
  }
  for (const json& element : *items) {
    if (!element.is_object()) return std::nullopt;
    SavedItem item;
    if (!draft_json::read_field(element, "kind", item.kind) ||
        !draft_json::read_optional_text(element, "name", item.name)) {
      return std::nullopt;
    }
    saved.items.push_back(std::move(item));
  }
  return saved;
}

std::optional<std::vector<SavedInterface>> member_from_json(std::span<const std::uint8_t> member,
                                                            std::string& digest) {
  const auto interfaces = draft_json::member_list(member, "interfaces", digest);
  if (!interfaces || interfaces->empty()) return std::nullopt;
  std::vector<SavedInterface> out;
  for (const json& element : *interfaces) {
    auto saved = interface_from_json(element);
    if (!saved) return std::nullopt;
    // Kind and index together identify an interface, so the same index may appear under two kinds.
    // A repeated pair would make the restore run twice on one target.
    const bool repeated = std::any_of(out.begin(), out.end(), [&](const SavedInterface& earlier) {
      return earlier.kind == saved->kind && earlier.index == saved->index;
    });
    if (repeated) return std::nullopt;
    out.push_back(std::move(*saved));
  }
  return out;
}

ProjectInterface* first_interface(Project& project, std::uint8_t kind, std::uint8_t index) {
  for (ProjectInterface& i : project.interfaces) {
    if (static_cast<std::uint8_t>(i.kind) == kind && i.index == index) return &i;
  }
  return nullptr;
}

// The saved order, each saved item taken from what the configuration gave
// (its settings and database stay with it) or made anew; the items the
// configuration gave beyond the saved list follow in their own order.
void restore(ProjectInterface& interface, const SavedInterface& saved) {
  std::vector<BusDatabase> loaded = std::move(interface.databases);
  // Marks the loaded items already moved out, so that none is used twice. With loaded flags 2, 5,
  // 2 and saved kinds 2, 2, 7, the two 2s take positions 0 and 2, the 7 is made new and the 5
  // follows: 2, 2, 7, 5.
  std::vector<bool> taken(loaded.size(), false);
  std::vector<BusDatabase> out;
  out.reserve(std::max(loaded.size(), saved.items.size()));
  for (const SavedItem& item : saved.items) {
    std::size_t i = 0;
    while (i < loaded.size() && (taken[i] || loaded[i].flag != item.kind)) ++i;
    if (i < loaded.size()) {
      taken[i] = true;
      BusDatabase& kept = out.emplace_back(std::move(loaded[i]));
      // Type text from the configuration wins; the saved name only fills a gap.
      if (!kept.type_text) kept.type_text = item.name;
      continue;
    }
    // push_bus_database appends to a vector and hands back a reference into it, so a scratch list
    // holds the new item until it is moved to its place in the saved order.
    std::vector<BusDatabase> one;
    BusDatabase& made = buses::push_bus_database(one, item.kind);
    made.type_text = item.name;
    out.push_back(std::move(made));
  }
  for (std::size_t i = 0; i < loaded.size(); ++i) {
    if (!taken[i]) out.push_back(std::move(loaded[i]));
  }
  interface.databases = std::move(out);
}

}  // namespace

// Gives nullopt when no interface has items, which matches the reader: it refuses a member with an
// empty interface list.
std::optional<std::string> scheme_items_json(const Project& project, std::string_view configuration_text) {
  json interfaces = json::array();
  for (const ProjectInterface& interface : project.interfaces) {
    // Writing an empty list here would make the reader refuse the whole member, the other
    // interfaces included.
    if (interface.databases.empty()) continue;
    json items = json::array();
    for (const BusDatabase& item : interface.databases) {
      json o = json::object();
      o["kind"] = item.flag;
      o["name"] = item.type_text ? json(*item.type_text) : json(nullptr);
      items.push_back(std::move(o));
    }
    json o = json::object();
    o["kind"] = static_cast<std::uint8_t>(interface.kind);
    o["index"] = interface.index;
    o["items"] = std::move(items);
    interfaces.push_back(std::move(o));
  }
  if (interfaces.empty()) return std::nullopt;
  return draft_json::member_text(configuration_text, "interfaces", std::move(interfaces));
}

// Works on the project only once the whole member has been read. A saved interface the project
// lacks is skipped, and an interface the member does not list keeps its databases as they are.
void apply_scheme_items(Project& project, std::span<const std::uint8_t> member) {
  auto saved = draft_json::checked_member(project, member, member_from_json, kUnreadable, kMismatch);
  if (!saved) return;
  for (const SavedInterface& interface : *saved) {
    if (ProjectInterface* target = first_interface(project, interface.kind, interface.index)) {
      restore(*target, interface);
    }
  }
}

}  // namespace haldora_model::project::scheme_items

// The program started as main() starts it has every slot of its start-up
// table filled, and no seam member is missing from the table.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/slots.hpp"
#include "journey.hpp"
#include "testkit/temp_dir.hpp"

namespace {

// Slots known to be still open, each with the work that fills it. The list
// only shrinks: a slot on it that is filled at start fails the test too.
struct OpenSlot {
  // Spelled as in the start-up table, because the test compares it with the slot names exactly.
  std::string name;
  // Printed when the slot turns out to be filled, so whoever removes the entry sees what it was
  // waiting for.
  std::string why;
};
// While this is empty, one empty slot after start-up is enough to fail the test.
const std::vector<OpenSlot> kKnownOpen = {};

// Seam members whose empty value has a default behind it, with the default.
struct Defaulted {
  std::string name;
  // For the reader only: no test reads it.
  std::string default_behaviour;
};
// Names are a seam's path, a dot and the member. An entry has to match a function member found in
// the headers and must not be in the start-up table as well.
const std::vector<Defaulted> kMayStayEmpty = {
    {"project_window.seams.start_save", "the project window saves itself"},
    {"project_window.item_editor_seams.logger_keys", "the GUI thread's cached logger keys"},
    {"imu_mapping.hooks.worker_events", "the session's own handling of its worker's events"},
    {"project_window.item_editor_seams.credential_store", "the user's credential store"},
    {"device.transports.resolve", "the system resolver"},
    {"device.transports.wall_clock", "the system clock"},
    {"device.transports.list_usb_ids", "the loggers of the machine's USB"},
    {"device.transports.sleep", "real sleeps"},
    {"device.transports.poll_log", "no log of the poller's steps"},
    {"device.storage.targets.download", "the storage view's own destination choice"},
    {"device.storage.targets.show_datalog", "the storage view's own download"},
    {"device.storage.targets.restore", "the storage view's own restore offer"},
    {"device.storage.cache_folder", "the user's cache folder"},
    {"device.storage.data_folder", "the program's data folder"},
    {"lte_check.clock", "the steady clock"},
    {"lte_check.local_clock", "the local time"},
    {"lte_check.spawn", "a thread of its own"},
    {"cloud_browser.bucket_of", "the operations over the real storage"},
};

// The structs whose function members are slots, and their path from the App.
struct SeamStruct {
  // Relative to the source folder.
  std::string header;
  std::string name;
  // Without a trailing dot; the test joins path and member with one, so `lte_check` and `clock`
  // give `lte_check.clock`.
  std::string path;
};
// A struct is scanned only if it is listed here. One whose path extends another's, as
// `device.storage.targets` does `device.storage`, needs its own entry, since the scan doesn't
// descend into members.
const std::vector<SeamStruct> kSeamStructs = {
    {"project/window.hpp", "ProjectSeams", "project_window.seams"},
    {"project/item_editor.hpp", "ItemEditorSeams", "project_window.item_editor_seams"},
    {"imu_mapping/mapping_session.hpp", "ImuStepHooks", "imu_mapping.hooks"},
    {"bus_editor/state.hpp", "EditorPages", "bus_editor.pages"},
    {"scheme/panes.hpp", "SchemeHooks", "scheme.hooks"},
    {"scheme/panes.hpp", "ToolsHooks", "scheme.tools_hooks"},
    {"library/pane.hpp", "LibraryHooks", "library.hooks"},
    {"library/pane.hpp", "LibraryState", "library.state"},
    {"device/state.hpp", "Transports", "device.transports"},
    {"sd/view.hpp", "SdActionTargets", "device.storage.targets"},
    {"sd/view.hpp", "SdView", "device.storage"},
    {"lte_check/pane.hpp", "LteCheckState", "lte_check"},
    {"cloud_browser/state.hpp", "CloudBrowserState", "cloud_browser"},
    {"live/view.hpp", "LiveView", "live"},
};

// The headers are read as text while the test runs, so the source tree has to be present on the
// machine running it.
std::filesystem::path source_folder() { return std::filesystem::path(HALDORA_SOURCE_DIR) / "apps" / "haldora" / "src"; }

// Drops each `//` comment up to its line end, so that semicolons, braces and parentheses in prose
// don't disturb the parsing in function_members.
std::string without_comments(const std::string& text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t comment = text.find("//", at);
    if (comment == std::string::npos) {
      out += text.substr(at);
      break;
    }
    out += text.substr(at, comment - at);
    // Resumes at the newline itself, not after it, so the words of two lines stay separated.
    at = text.find('\n', comment);
    if (at == std::string::npos) break;
  }
  return out;
}

// The text with every balanced pair of `open`/`close` and what lies inside
// replaced by `with`.
std::string without_nested(const std::string& text, char open, char close, const std::string& with) {
  std::string out;
  int depth = 0;
  for (const char c : text) {
    if (c == open) {
      // Only the outermost opening writes the replacement: with braces and ";", `a{b{c}}d` becomes
      // `a;d`. A closing character without an opening one is kept as ordinary text.
      if (depth++ == 0) out += with;
    } else if (c == close && depth > 0) {
      --depth;
    } else if (depth == 0) {
      out += c;
    }
  }
  return out;
}

// Names of `using Name = std::function<...>` (or of a function pointer) in
// every header of the program.
std::set<std::string> function_aliases() {
  // The publication's upload function comes from the GUI library.
  std::set<std::string> aliases{"Publisher"};
  for (const auto& entry : std::filesystem::recursive_directory_iterator(source_folder())) {
    if (entry.path().extension() != ".hpp") continue;
    const std::string text = testkit::TempDir::read(entry.path());
    std::size_t at = 0;
    while ((at = text.find("using ", at)) != std::string::npos) {
      // Steps past the keyword before any `continue`, so the next search always moves forward.
      at += 6;
      const std::size_t equals = text.find('=', at);
      const std::size_t end = text.find(';', at);
      // An `=` beyond the semicolon belongs to a later statement; this skips `using namespace x;`
      // and `using a::b;`.
      if (equals == std::string::npos || end == std::string::npos || equals > end) continue;
      std::string name = text.substr(at, equals - at);
      name.erase(std::remove_if(name.begin(), name.end(), [](unsigned char c) { return std::isspace(c); }),
                 name.end());
      const std::string type = text.substr(equals + 1, end - equals - 1);
      if (type.find("std::function<") != std::string::npos || type.find("(*") != std::string::npos) aliases.insert(name);
    }
  }
  return aliases;
}

// The last run of letters, digits and underscores, ignoring what follows it: `std::function<>
// sleep ` gives `sleep`. Empty if the text has no such character.
std::string last_identifier(const std::string& text) {
  std::size_t end = text.size();
  while (end > 0 && !(std::isalnum(static_cast<unsigned char>(text[end - 1])) || text[end - 1] == '_')) --end;
  std::size_t start = end;
  while (start > 0 && (std::isalnum(static_cast<unsigned char>(text[start - 1])) || text[start - 1] == '_')) --start;
  return text.substr(start, end - start);
}

// The function members of one struct: std::function members, members of a
// std::function alias, and function pointers.
std::vector<std::string> function_members(const SeamStruct& seam, const std::set<std::string>& aliases) {
  const std::string text = without_comments(testkit::TempDir::read(source_folder() / seam.header));
  // Matched literally, so the struct has to be declared with its brace on the same line, one space
  // before it and no base class. Otherwise the lookup below reports a failure.
  const std::string opening = "struct " + seam.name + " {";
  const std::size_t start = text.find(opening);
  if (start == std::string::npos) {
    ADD_FAILURE() << seam.header << " declares no " << opening;
    return {};
  }
  // Starts just inside the struct at depth 1 and stops one past its closing brace, which is why
  // the body's length is counted from `at - 1`.
  std::size_t at = start + opening.size();
  int depth = 1;
  while (at < text.size() && depth > 0) {
    if (text[at] == '{') ++depth;
    if (text[at] == '}') --depth;
    ++at;
  }
  // Member bodies and brace initialisers end a declaration like a ';'.
  const std::string body = without_nested(text.substr(start + opening.size(), at - 1 - start - opening.size()), '{',
                                          '}', ";");
  std::vector<std::string> members;
  std::size_t from = 0;
  while (from < body.size()) {
    std::size_t end = body.find(';', from);
    if (end == std::string::npos) end = body.size();
    std::string declaration = body.substr(from, end - from);
    from = end + 1;
    // The default value goes first, so a call in it, as in `f = make()`, isn't taken for a
    // parameter list.
    if (const auto equals = declaration.find('='); equals != std::string::npos) declaration.erase(equals);
    // With template arguments collapsed, `std::function<void(int)> f` reads `std::function<> f`. A
    // parenthesis still left then belongs to a member function or a function pointer.
    const std::string outside = without_nested(declaration, '<', '>', "<>");
    std::string first_word;
    // Collects the leading type name, `::` included, to compare with the aliases, which are stored
    // unqualified.
    for (const char c : outside) {
      if (std::isspace(static_cast<unsigned char>(c)) && first_word.empty()) continue;
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':')) break;
      first_word += c;
    }
    // Tested before the plain parenthesis, which a function pointer contains too. `void
    // (*poll)(int)` is cut at the first `)` to `void (*poll`, giving `poll`.
    const std::size_t star = outside.find("(*");
    if (star != std::string::npos) {
      members.push_back(last_identifier(outside.substr(0, outside.find(')', star))));
    } else if (outside.find('(') != std::string::npos) {
      continue;  // a member function
    } else if (declaration.find("std::function<") != std::string::npos || aliases.contains(first_word)) {
      members.push_back(last_identifier(outside));
    }
  }
  return members;
}

std::set<std::string> table_names() {
  std::set<std::string> names;
  for (const auto& slot : haldora::app::startup_slots()) names.insert(std::string(slot.name));
  return names;
}

TEST(StartupSlots, EverySlotIsFilledOnceTheProgramHasStarted) {
  journeys::Journey j;
  const std::vector<std::string> empty = haldora::app::empty_startup_slots(j.app());
  const std::set<std::string> table = table_names();
  for (const std::string& name : empty) {
    const bool known = std::any_of(kKnownOpen.begin(), kKnownOpen.end(), [&](const OpenSlot& o) { return o.name == name; });
    EXPECT_TRUE(known) << name << " is empty once the program has started: nothing in the program fills it";
  }
  for (const OpenSlot& open : kKnownOpen) {
    EXPECT_TRUE(table.contains(open.name)) << open.name << " is not a slot of the table";
    EXPECT_TRUE(std::find(empty.begin(), empty.end(), open.name) != empty.end())
        << open.name << " is filled at start now: take it off the list of open slots (" << open.why << ")";
  }
}

TEST(StartupSlots, EverySeamMemberIsInTheTableOrHasADefault) {
  const std::set<std::string> aliases = function_aliases();
  const std::set<std::string> table = table_names();
  std::set<std::string> seen;
  for (const SeamStruct& seam : kSeamStructs) {
    const std::vector<std::string> members = function_members(seam, aliases);
    // A struct that yields nothing would otherwise pass without a single member being checked.
    EXPECT_FALSE(members.empty()) << seam.name << ": no function member found";
    for (const std::string& member : members) {
      const std::string name = seam.path + "." + member;
      seen.insert(name);
      const bool defaulted =
          std::any_of(kMayStayEmpty.begin(), kMayStayEmpty.end(), [&](const Defaulted& d) { return d.name == name; });
      EXPECT_TRUE(table.contains(name) || defaulted)
          << name << " (" << seam.header << ") is a function slot in neither the start-up table (app/slots.cpp) "
          << "nor the list of slots with a default";
      EXPECT_FALSE(table.contains(name) && defaulted) << name << " is on both lists";
    }
  }
  // Both lists name members that exist.
  for (const std::string& name : table) {
    // True only for names one step below a listed path: `device.storage.targets.restore` counts
    // for `device.storage.targets`, not for `device.storage`. Table slots outside the listed
    // structs are not checked here.
    const bool scanned = std::any_of(kSeamStructs.begin(), kSeamStructs.end(), [&](const SeamStruct& s) {
      return name.starts_with(s.path + ".") && name.find('.', s.path.size() + 1) == std::string::npos;
    });
    if (scanned) {
      EXPECT_TRUE(seen.contains(name)) << name << " is in the table but no longer a member";
    }
  }
  // Catches a default left behind after its member was renamed or removed.
  for (const Defaulted& d : kMayStayEmpty) EXPECT_TRUE(seen.contains(d.name)) << d.name << " is no longer a member";
}

}  // namespace

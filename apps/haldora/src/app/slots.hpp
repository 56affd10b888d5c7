#pragma once
// The function slots of the program's state that the program itself must
// fill, in one table. Parts of the program reach each other through such
// slots (seams, hooks, pages, job bodies); a slot that only a test fills is
// a dead end the user meets: a button that does nothing, a question that is
// never asked. The journeys' start-up test starts the App as main() does
// and fails on every slot of this table still empty, by name.
//
// Every new std::function or function-pointer member of App or of a
// family's state goes into this table (or, when an empty slot has a
// default behind it, into the start-up test's list of slots that may stay
// empty, with the default named). The test reads the seam structs'
// declarations and fails on a member that is in neither.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace haldora::app {

struct App;

struct StartupSlot {
  // The slot's path from the App ("project_window.seams.log_job"); slots
  // outside the App's members name their owner ("process.name").
  std::string_view name;
  bool (*filled)(const App& app) = nullptr;
};

// The table, in no particular order.
std::span<const StartupSlot> startup_slots();

// The names of the slots of the table that are empty, and of the panes and
// registered commands that have no body or handler ("pane Live.body",
// "command Foo.handler").
std::vector<std::string> empty_startup_slots(const App& app);

}  // namespace haldora::app

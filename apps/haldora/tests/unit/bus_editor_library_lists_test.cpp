// The library panels of the J1939 and hardware-filter pages make their
// message list once per change of the project's databases, not every frame.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "../../../../libs/haldora-ui/tests/ui_fixture.hpp"
#include "bus_editor/can_bus/form.hpp"
#include "bus_editor/can_bus/hw_filters.hpp"
#include "bus_editor/j1939/page.hpp"
#include "bus_editor/state.hpp"
#include "bus_editor/widgets/library_cache.hpp"
#include "haldora_model/project.hpp"

namespace bus_editor_library_lists_test {

namespace be = haldora::bus_editor;
using haldora::gui::DrawArea;
using haldora_model::project::Project;

// Checks that the library panels of two pages reuse their cached message list from frame to frame
// and build it again only when the project's databases change. Each page is described by a
// function that opens its panel and one that draws it, and both run through the same steps. The
// cache is looked up by the page's name in the ImGui context after a first frame, and its build
// counter and row storage are then compared across later frames.
haldora_model::project::LibraryDbc database(std::string file, int messages) {
  haldora_model::project::LibraryDbc library;
  library.record.FileName = std::move(file);
  for (int i = 0; i < messages; ++i) {
    dbc::model::DbcMessage message;
    // Identifiers count up from 0x100, so the messages of one database differ in both identifier
    // and name.
    message.CANID = 0x100 + static_cast<std::uint32_t>(i);
    message.Name = "Message" + std::to_string(i);
    library.record.Messages.push_back(message);
  }
  return library;
}

struct LibraryLists : ui_test::FormTest {
  LibraryLists() : ui_test::FormTest({1000.0f, 600.0f}) {
    project = haldora_model::project::new_project();
    haldora_model::project::add_standard_interfaces(project);
    project.dbc_databases.push_back(database("a/Engine.dbc", 3));
  }
  Project project;
  be::BusEditorState state;
  // Raised before each draw of the CAN form, so every frame passes it a new number.
  int frame_number = 0;
};

TEST_F(LibraryLists, MadeOncePerChangeOfTheDatabases) {
  struct Page {
    const char* what;
    std::string_view name;
    std::function<void(LibraryLists&)> open;
    std::function<void(LibraryLists&, DrawArea&)> draw;
  };
  const std::vector<Page> pages = {
      {"J1939", be::widgets::kJ1939LibraryName,
       [](LibraryLists& t) {
         t.state.j1939.visited = true;
         t.state.j1939.editor = be::j1939::open_editor(be::j1939::AddMode{}, std::nullopt);
         // The panel belongs to a ticked PGN; an empty search text, unlike no search at all, means
         // it is open.
         t.state.j1939.editor->pgn.ticked = true;
         t.state.j1939.editor->library_search = std::string{};
       },
       [](LibraryLists& t, DrawArea& area) { be::j1939::j1939_page(area, t.state.j1939, t.project, 0); }},
      {"HW filters", be::widgets::kHwLibraryName,
       [](LibraryLists& t) {
         t.state.can_tab = 1;
         t.state.hw_filters.editor = be::can_bus::new_hw_editor();
         t.state.hw_filters.editor->library_search = std::string{};
       },
       [](LibraryLists& t, DrawArea& area) {
         be::can_bus::can_bus_form(area, t.state, t.project, 0, ++t.frame_number);
       }},
  };
  for (const Page& page : pages) {
    SCOPED_TRACE(page.what);
    LibraryLists& t = *this;
    // Clears what the previous page left open, so only the panel under test is drawn.
    t.state = {};
    page.open(t);
    const auto draw = [&](DrawArea& area) { page.draw(t, area); };
    frame(draw);
    const auto cache = be::widgets::library_cache(ui.context(), page.name);
    ASSERT_EQ(cache->messages.size(), 3u);
    // The counter and the address of the row storage are the baseline: a rebuild would raise the
    // first, and reallocated rows would change the second.
    const std::uint64_t made = cache->list_made;
    const auto* rows = cache->rows.data();
    ASSERT_NE(rows, nullptr);
    for (int i = 0; i < 10; ++i) frame(draw);
    EXPECT_EQ(cache->list_made, made);
    EXPECT_EQ(cache->rows.data(), rows);  // the panel's rows were kept too
    // A database more: the list is made again, once.
    project.dbc_databases.push_back(database("b/Body.dbc", 2));
    for (int i = 0; i < 5; ++i) frame(draw);
    // Five frames follow the change but the counter rises by one, and the list holds 3 + 2 = 5
    // messages.
    EXPECT_EQ(cache->list_made, made + 1);
    EXPECT_EQ(cache->messages.size(), 5u);
    // Both pages share the project, so the extra database is taken out again; the next page
    // expects three messages.
    project.dbc_databases.pop_back();
    frame(draw);
  }
}

}  // namespace bus_editor_library_lists_test

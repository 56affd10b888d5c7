/*
 * Checks how pane layouts travel between files, the Layout value and the dock. Folder listing
 * yields references, a reference is read as JSON or as the older binary forms list, and a failed
 * read leaves a pending message in place of a layout. Writing is checked in the other direction,
 * from a Layout or a live dock state to sorted JSON text and back. Most tables compare through
 * describe(), which turns a Layout into one line, so a change to its format touches many expected
 * texts. Files live in temporary folders, and the tests that change process-wide state, such as
 * language or file size limit, put it back.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <csignal>
#include <fstream>
#include <limits>

#include "dock/show.hpp"
#include "dock_fixtures.hpp"
#include "haldora/i18n.hpp"
#include "layout/files.hpp"
#include "testkit/grobuf_bytes.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"

namespace layout_files_test {

using namespace haldora::layout;
namespace fs = std::filesystem;

// Binary mode keeps the bytes as given, which the tests with exact columns and sizes need. The
// default "{}" serves where the name alone matters.
void touch(const fs::path& path, std::string_view text = "{}") {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A file that can't be opened reads as an empty text, so a comparison with the expected content
// still fails.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A floating pane leaves the switch and is shown by its rectangle. There is no default label, so
// compilers that check switches over enums can point at a new place missing here.
std::string place_name(const PanePlacement& pane) {
  switch (pane.place) {
    case LayoutPlace::Default:
      return "default";
    case LayoutPlace::Docked:
      return "docked";
    case LayoutPlace::AutoHide:
      return "autohide";
    case LayoutPlace::Hidden:
      return "hidden";
    case LayoutPlace::Floating:
      break;
  }
  return fmt::format("[{},{},{},{}]", pane.x, pane.y, pane.width, pane.height);
}

// A Layout in one line: panes, active, sizes, flags.
std::string describe(const Layout& layout) {
  // Each pane is followed by a space, then comes the active pane or "-", then the sizes and flags.
  // One docked pane and nothing else gives "Live=docked active=-".
  std::string out;
  for (const PanePlacement& pane : layout.panes) out += pane.id + "=" + place_name(pane) + " ";
  out += "active=" + layout.active.value_or("-");
  for (const auto& [name, value] : layout.sizes) out += fmt::format(" {}:{}", name, value);
  if (layout.only_listed) out += " only";
  if (layout.dock) out += " dock";
  return out;
}

TEST(LayoutListing, NamesEndingsAndOrder) {
  struct Row {
    std::vector<std::string> files;
    std::string listed;  // name/j or name/l per entry
  };
  // "A" and "a" count as one name whatever the case, and the JSON file wins over the older one in
  // either order of creation. Endings match in any case too. ".layout.json" is listed with an
  // empty name, while "layout.json" lacks the leading dot of the ending and is passed over.
  // Sorting ignores case, so Alpha comes before mid and zeta.
  const Row rows[] = {
      {{"A.layout.json", "a.XML.FORMS"}, "A/j"},
      {{"a.XML.FORMS", "A.layout.json"}, "A/j"},
      {{"B.XML.FORMS"}, "B/l"},
      {{"zeta.layout.json", "Alpha.layout.json", "mid.Layout.Json"}, "Alpha/j mid/j zeta/j"},
      {{".layout.json", "notes.txt", "layout.json", ".xml.forms.bak"}, "/j"},
      {{"x.xml.forms", "y.layout.json.tmp", ".haldora-abc"}, "x/l"},
  };
  for (const Row& row : rows) {
    // A new folder per row, so that files of one row can't appear in the listing of the next.
    testkit::TempDir dir;
    for (const std::string& name : row.files) touch(dir.path() / name);
    std::string listed;
    for (const LayoutRef& ref : list_layouts(dir.path())) {
      if (!listed.empty()) listed += ' ';
      listed += ref.name + (ref.legacy ? "/l" : "/j");
    }
    EXPECT_EQ(listed, row.listed) << row.files.front();
  }
}

TEST(LayoutListing, FoldersAndNamesThatAreNotText) {
  testkit::TempDir dir;
  EXPECT_TRUE(list_layouts(dir.path() / "missing").empty());
  // The listing goes by name alone, so a folder with the right ending appears in it; the fault
  // shows up when it is opened.
  fs::create_directory(dir.path() / "folder.layout.json");
  touch(dir.path() / "\xff\xfeodd.layout.json", R"({"version":2,"panes":{"Live":"docked"}})");
  const std::vector<LayoutRef> refs = list_layouts(dir.path());
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[0].name, "folder");
  // The bytes FF and FE can't stand in UTF-8, and each is shown as U+FFFD, which is EF BF BD in
  // UTF-8.
  EXPECT_EQ(refs[1].name, "\xEF\xBF\xBD\xEF\xBF\xBDodd");
  // The shown name is not the file's name; the reference still opens it.
  std::optional<haldora::common::PendingMessage> pending;
  // refs[1] carries more than the shown name. A path built from that name would not find the file.
  const auto layout = apply_layout_file(pending, dir.path(), refs[1]);
  ASSERT_TRUE(layout) << pending->message;
  EXPECT_EQ(describe(*layout), "Live=docked active=-");
  // A folder is reported, not read.
  EXPECT_FALSE(apply_layout_file(pending, dir.path(), refs[0]));
  EXPECT_EQ(pending->message, "Layout folder: Is a directory");
}

// An integer version of 2 or more selects the form with "panes". The rows with 2.0, the text "2",
// 1 or no version fall back to the older form, where "view" names one pane, which also becomes
// active, and "windows" adds others. Its names are mapped, for example "Device" to
// InternalStorage.
TEST(LayoutJson, ReadingTable) {
  struct Row {
    const char* text;
    const char* read;
  };
  // Without a usable "order" array the panes come sorted by key, so Live stands before Tools. With
  // one, it decides which panes appear and in what order; repeats, non-texts and panes with an
  // unknown state such as "open" drop out, and an empty array gives none. A floating pane needs
  // four numbers and a positive size: 20000 is cut to 10000, a position of -50 stays, and 1e300
  // doesn't fit a float, so its pane is dropped.
  const Row rows[] = {
      {R"({"version":2,"panes":{"Tools":"docked","Live":"hidden"}})", "Live=hidden Tools=docked active=-"},
      {R"({"version":2,"order":["Tools","Tools",5,"Foo","Bar"],"panes":{"Tools":"autohide","Foo":"default","Bar":"open"}})",
       "Tools=autohide Foo=default active=-"},
      {R"({"version":2,"order":[],"panes":{"Tools":"docked"}})", "active=-"},
      {R"({"version":2,"order":"Tools","panes":{"Tools":"docked"}})", "Tools=docked active=-"},
      {R"({"version":2,"panes":{"A":{"floating":[10,20,0,300]},"B":{"floating":[10,20,300]},)"
       R"("C":{"floating":[1,2,3,4,5]},"D":{"floating":[10,"x",20,300,200]},"E":{"floating":[-50,20,20000,300]},)"
       R"("F":{"floating":[1,2,3,null]},"G":{"place":[1,2,3,4]},"H":7}})",
       "D=[10,20,300,200] E=[-50,20,10000,300] active=-"},
      {R"({"version":2,"panes":{"A":{"floating":[1,2,3,1e300]}}})", "active=-"},
      {R"({"version":2,"sizes":{"projects":250,"tools":-3,"zero":0,"tiny":1e-40,"huge":1e300,"text":"5"}})",
       "active=- projects:250 tiny:1e-40"},
      {R"({"version":2,"only_listed":true,"active":"Live","dock":{"tree":1}})", "active=Live only dock"},
      {R"({"version":2,"only_listed":1,"active":5,"dock":[1]})", "active=-"},
      {R"({"version":3,"panes":{"Live":"docked"}})", "Live=docked active=-"},
      {R"({"version":2.0,"view":"Live","panes":{"Tools":"docked"}})", "Live=default active=Live"},
      {R"({"version":"2","view":"Device"})", "InternalStorage=default active=InternalStorage"},
      {R"({"version":1,"view":"Logs"})", "DataLogs=default active=DataLogs"},
      {R"({"view":"Viewer","windows":["Trace","Tools","Tools"]})", "Datalogs=default Tools=default active=Datalogs"},
      {R"({"view":"Other","windows":["Tools"]})", "Tools=default active=-"},
      {R"({"view":"Library","windows":"Tools"})", "Databases=default active=Databases"},
      {R"({"view":"Project"})", "Configuration=default active=Configuration"},
      {R"([{"version":2}])", "active=-"},
      {R"("Tools")", "active=-"},
  };
  for (const Row& row : rows) {
    const auto layout = read_layout_json(row.text);
    // A document that is no object, such as an array or a plain text, still counts as read and
    // gives an empty layout. Only text that can't be parsed is an error.
    ASSERT_TRUE(layout) << row.text << ": " << layout.error();
    EXPECT_EQ(describe(*layout), row.read) << row.text;
  }
}

TEST(LayoutJson, CollectTextsKeepsTheTextsInOrder) {
  const struct {
    const char* list;
    std::vector<std::string> texts;
  } cases[] = {
      {R"(["Tools","Tools",5,null,"Foo",{"a":1},["Live"]])", {"Tools", "Tools", "Foo"}},
      {R"([])", {}},
      {R"([1,2])", {}},
      {R"("Tools")", {}},
  };
  // Just the array's own texts are taken: the nested ["Live"] is passed over and the repeated
  // "Tools" stays twice. Dropping repeats is left to the caller.
  for (const auto& c : cases)
    EXPECT_EQ(haldora::layout::collect_texts(nlohmann::json::parse(c.list)), c.texts) << c.list;
}

TEST(LayoutJson, FailuresNameTheFault) {
  struct Row {
    std::string text;
    const char* reason;
  };
  // The positions count from 1. In the first row two spaces stand before the x on the third line,
  // hence column 3.
  const Row rows[] = {
      {"{\n  \"version\": 2,\n  x", "parse error at line 3, column 3"},
      {"", "parse error at line 1, column 1"},
      {"{\"a\":\"\xff\"}", "the file is not valid UTF-8 text"},
      {"{\"a\":1e400}", "number overflow"},
  };
  for (const Row& row : rows) {
    const auto layout = read_layout_json(row.text);
    ASSERT_FALSE(layout) << row.text;
    EXPECT_NE(layout.error().find(row.reason), std::string::npos) << layout.error();
    // The parser's own messages start with a tag holding "json.exception"; the user must see the
    // reason without it.
    EXPECT_EQ(layout.error().find("json.exception"), std::string::npos) << layout.error();
  }
}

TEST(LayoutJson, DeepNestingIsLeftOut) {
  // A million nested arrays in the dock part: parsed without recursion and
  // cut at the depth limit, so copying the layout stays shallow.
  std::string text = R"({"version":2,"panes":{"Live":"docked"},"dock":{"x":)";
  // Far deeper than a recursive parser, copy or destructor could go without running out of stack.
  text += std::string(1000000, '[') + std::string(1000000, ']') + "}}";
  const auto layout = read_layout_json(text);
  ASSERT_TRUE(layout);
  EXPECT_EQ(describe(*layout), "Live=docked active=- dock");
  const Layout copy = *layout;
  int depth = 0;
  // Follows the first element of each array and counts the levels until an empty array or another
  // value ends the chain. The const operator[] needs "x" to be present, so this also relies on the
  // shortened part staying under its key.
  for (const nlohmann::json* at = &(*copy.dock)["x"]; at->is_array() && !at->empty(); at = &(*at)[0]) ++depth;
  EXPECT_LT(depth, kMaxJsonDepth);
}

TEST(LayoutFile, LoadFailureMessageInBothLanguages) {
  testkit::TempDir dir;
  touch(dir.path() / "Broken.layout.json", "{\"version\":2,}");
  const LayoutRef broken{"Broken", false, {}};
  const LayoutRef missing{"Gone", false, {}};
  // Starts with an older message of another kind, so the checks show that a failure replaces it
  // whole.
  std::optional<haldora::common::PendingMessage> pending = haldora::common::PendingMessage{"old", "old", 4};
  EXPECT_FALSE(apply_layout_file(pending, dir.path(), broken));
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->title, "Error");
  EXPECT_EQ(pending->kind, 3);
  // In {"version":2,} the closing brace is the 14th character, and it comes where the parser
  // expects another key.
  EXPECT_TRUE(pending->message.starts_with("Layout Broken: parse error at line 1, column 14")) << pending->message;
  {
    // The guard sets the language for this block. The frame of the message and the title change
    // with it, while the system's reason stays as it is.
    haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
    EXPECT_FALSE(apply_layout_file(pending, dir.path(), missing));
    EXPECT_EQ(pending->message, "布局 Gone：No such file or directory");
    EXPECT_NE(pending->title, "Error");
  }
}

TEST(LayoutFile, SpecialFilesNeitherHangNorLoad) {
  testkit::TempDir dir;
  // Opening a pipe for reading normally blocks until a writer appears, and none does here. The
  // load has to notice the file type without waiting.
  ASSERT_EQ(::mkfifo((dir.path() / "Pipe.layout.json").c_str(), 0600), 0);
  std::optional<haldora::common::PendingMessage> pending;
  EXPECT_FALSE(apply_layout_file(pending, dir.path(), LayoutRef{"Pipe", false, {}}));
  EXPECT_EQ(pending->message, "Layout Pipe: not a regular file");
  // One byte over the limit, the smallest size that must be refused.
  touch(dir.path() / "Big.layout.json", std::string(kMaxLayoutFileSize + 1, ' '));
  EXPECT_FALSE(apply_layout_file(pending, dir.path(), LayoutRef{"Big", false, {}}));
  EXPECT_NE(pending->message.find("larger than"), std::string::npos);
}

TEST(LegacyLayout, FormsListTable) {
  // Builds the binary list with its count first and then the items, so that each row can be
  // written as plain names.
  auto strings = [](std::vector<std::u16string> items) {
    testkit::GroBytes bytes;
    bytes.begin(2).u32(static_cast<std::uint32_t>(items.size()));
    for (const auto& item : items) bytes.string(item);
    bytes.end();
    return bytes.bytes();
  };
  struct Row {
    std::vector<std::uint8_t> bytes;
    std::string read;  // or the error text
  };
  std::vector<std::uint8_t> trailing = strings({u"FormTools"});
  trailing.push_back(0);
  trailing.push_back(0);
  // The part after the last dot counts, and it must match a known form name exactly:
  // "A.B.FormTools" gives Tools, while "formtools", "FormTools." and "FormOther" give nothing. A
  // repeated name gives one pane. The unpaired surrogate stands before the dot and does no harm.
  // An empty `read` means that the row must fail, whatever the text.
  const Row rows[] = {
      {strings({u"A.B.FormTools", u"FormTools", u"FormOther"}), "Tools=default active=- only"},
      {strings({u"X.FormZVD", u"FormTrace", u"FormDbcLibrary", u"formtools", u"FormTools.", u"\xD800.FormProjects"}),
       "Datalogs=default Live=default Library=default Projects=default active=- only"},
      {strings({}), "active=- only"},
      {trailing, "2 bytes left after the value"},
      {testkit::GroBytes().int32(5).bytes(), "expected array, found Int32"},
      {{0x02, 0xFF, 0xFF, 0xFF, 0x7F}, ""},
  };
  for (const Row& row : rows) {
    const auto layout = read_legacy_layout(row.bytes);
    if (row.read.empty()) {
      EXPECT_FALSE(layout);
      continue;
    }
    // The one expected column serves for layouts and errors alike, so a row that fails by surprise
    // shows its error text.
    EXPECT_EQ(layout ? describe(*layout) : layout.error(), row.read);
  }
}

// Holds each kind of place once, plus values that JSON can't carry or that need care: infinities,
// floats with no exact decimal form and a name outside ASCII.
Layout sample_layout() {
  Layout layout;
  layout.panes = {{"Tools", LayoutPlace::Docked, 0, 0, 0, 0},
                  {"Live", LayoutPlace::Floating, 0.1f, -20.5f, std::numeric_limits<float>::infinity(), 300.0f},
                  {"Library", LayoutPlace::AutoHide, 0, 0, 0, 0},
                  {"Summary", LayoutPlace::Hidden, 0, 0, 0, 0},
                  {"名字", LayoutPlace::Default, 0, 0, 0, 0}};
  layout.active = "Tools";
  layout.sizes = {{"projects", 252.0f}, {"library", 0.3f}, {"bad", std::numeric_limits<float>::infinity()}};
  layout.only_listed = true;
  // Nested lists of pairs that start with a text become JSON objects, so this is {"tree":
  // {"active": 0, "document": []}}.
  layout.dock = nlohmann::json{{"tree", {{"document", nlohmann::json::array()}, {"active", 0}}}};
  return layout;
}

TEST(LayoutWriting, CompactSortedText) {
  // Object keys come out sorted, so the panes' own order would be lost without the "order" array.
  // A float is widened to double before printing, which turns 0.1f into 0.10000000149011612, and
  // infinity becomes null.
  EXPECT_EQ(layout_json_text(sample_layout()),
            R"({"active":"Tools","dock":{"tree":{"active":0,"document":[]}},"only_listed":true,)"
            R"("order":["Tools","Live","Library","Summary","名字"],)"
            R"("panes":{"Library":"autohide","Live":{"floating":[0.10000000149011612,-20.5,null,300.0]},)"
            R"("Summary":"hidden","Tools":"docked","名字":"default"},)"
            R"("sizes":{"bad":null,"library":0.30000001192092896,"projects":252.0},"version":2})");
  // An unset active pane is written as null, but an unset dock leaves its key out.
  Layout empty;
  EXPECT_EQ(layout_json_text(empty), R"({"active":null,"only_listed":false,"order":[],"panes":{},"sizes":{},"version":2})");
}

TEST(LayoutWriting, WrittenFileReadsBackAndMatchesTheStandardLibrary) {
  testkit::TempDir dir;
  // Neither folder exists yet; write_layout has to make both levels.
  const fs::path folder = dir.path() / "deep" / "Screens";
  Layout layout = sample_layout();
  // Numbers across the magnitudes a float can hold.
  const float values[] = {0.1f, 1.0f / 3.0f, 1e-7f, 1e-5f, 1e-4f, 123456.79f, 1e15f, 1e16f, 3.4e38f, -0.0f, 1e-45f};
  for (std::size_t i = 0; i < std::size(values); ++i)
    layout.panes.push_back({fmt::format("P{}", i), LayoutPlace::Floating, values[i], -values[i], 1.0f, 2.0f});
  ASSERT_TRUE(write_layout(folder, "Mine", layout));
  const fs::path file = folder / "Mine.layout.json";
  const std::string text = read_all(file);
  EXPECT_EQ(text, layout_json_text(layout));
  // Any other name in the folder would be a leftover of the writing.
  for (const auto& entry : fs::directory_iterator(folder)) EXPECT_EQ(entry.path().filename(), "Mine.layout.json");

  const auto python =
      testkit::run_python(fs::path(HALDORA_TEST_DIR) / "normalise_json.py", {file.string()});
  ASSERT_EQ(python.status, 0) << python.output;
  // The script's output matches byte for byte, so key order, number format and non-ASCII text
  // agree with it; the line feed is the script's own.
  EXPECT_EQ(python.output, text + "\n");

  std::optional<haldora::common::PendingMessage> pending;
  const auto back = apply_layout_file(pending, folder, LayoutRef{"Mine", false, {}});
  ASSERT_TRUE(back);
  // The infinite size and the infinitely wide window are left out on reading.
  EXPECT_EQ(back->sizes.count("bad"), 0u);
  EXPECT_EQ(back->sizes.at("library"), 0.3f);
  // One pane fewer: "Live" has an infinite width, written as null, and a rectangle without four
  // numbers is dropped.
  ASSERT_EQ(back->panes.size(), layout.panes.size() - 1);
  for (std::size_t i = 0; i < std::size(values); ++i) {
    // The four sample panes that survive come first, so the value at index i lies at 4 + i. The
    // comparison is exact, as the written digits must give back the same float.
    const PanePlacement& pane = back->panes[4 + i];
    EXPECT_EQ(pane.x, values[i]);
    EXPECT_EQ(pane.y, -values[i]);
  }
  EXPECT_EQ(back->dock, layout.dock);
}

TEST(LayoutWriting, FailedWriteLeavesTheOldFile) {
  testkit::TempDir dir;
  const fs::path file = dir.path() / "Kept.layout.json";
  // The padding makes the old file longer than 4096 bytes, so a file cut short or partly
  // overwritten would differ from it.
  const std::string old = R"({"version":2,"panes":{"Live":"docked"},"padding":")" + std::string(4096, 'x') + "\"}";
  touch(file, old);
  // A file size limit below the new text makes the write fail; the limit
  // applies to every user, so the test also fails the write when run as root.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default this signal ends the process when a write passes the size limit. Ignored, it lets
  // the write fail with an error instead.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Just the soft limit is lowered. The hard limit stays, so the old value can be set again
  // without special rights.
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The limit holds for the whole process. The result is kept and checked after limit and signal
  // handling are back, so that the test's own output isn't caught by it.
  const auto written = write_layout(dir.path(), "Kept", sample_layout());
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "File too large");
  EXPECT_EQ(read_all(file), old);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++files;
  // One file means that the failed write also removed whatever it had begun.
  EXPECT_EQ(files, 1u);
  // A folder that cannot be made.
  touch(dir.path() / "plain");
  // "plain" is a file, so no folder can be made below it.
  const auto blocked = write_layout(dir.path() / "plain" / "Screens", "X", sample_layout());
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "Not a directory");
}

TEST(LayoutWriting, CurrentArrangement) {
  using namespace dock_test;
  haldora::dock::DockState state;
  haldora::dock::build_default_tree(state);
  // ImRect takes two corners, so 10, 20 to 410, 320 is a window 400 wide and 300 high, as checked
  // below.
  haldora::dock::float_pane_at(state, kLive, ImRect(10, 20, 410, 320));
  state.places[kSnapshots] = haldora::dock::TabPlace::Floating;  // no rectangle recorded
  state.tools_share = 0.7f;
  state.edges[kLibrary] = haldora::dock::DockSide::Right;
  state.slide_sizes[kLibrary] = 321.5f;
  const Layout layout = current_layout(state);
  // Has to hold before the fixed indices below are used. They follow the order of the standard
  // panes, and each standard pane is listed, closed ones as "hidden".
  ASSERT_EQ(layout.panes.size(), haldora::dock::kStandardPaneCount);
  EXPECT_EQ(place_name(layout.panes[0]), "docked");  // Projects
  EXPECT_EQ(place_name(layout.panes[5]), "[10,20,400,300]");
  EXPECT_EQ(layout.panes[13].id, "Snapshots");
  EXPECT_EQ(place_name(layout.panes[13]), "[0,0,0,0]");
  EXPECT_EQ(layout.panes[17].id, "EventMessages3");
  EXPECT_EQ(place_name(layout.panes[17]), "hidden");
  EXPECT_EQ(layout.active, "Configuration");
  EXPECT_TRUE(layout.only_listed);
  EXPECT_FLOAT_EQ(layout.sizes.at("library"), 0.3f);
  EXPECT_EQ(layout.sizes.size(), 5u);
  // The dumps hold Library alone, so just the side and slide size set above are written and not an
  // entry for each pane.
  EXPECT_EQ((*layout.dock)["edges"].dump(), R"({"Library":"right"})");
  EXPECT_EQ((*layout.dock)["slide"].dump(), R"({"Library":321.5})");
  // A pane floating without a rectangle is written as [0, 0, 0, 0] and left
  // out when the file is read back.
  const auto back = read_layout_json(layout_json_text(layout));
  ASSERT_TRUE(back);
  // Snapshots is the one that goes missing: its width and height of 0 fail the rule that a
  // floating pane needs a positive size.
  EXPECT_EQ(back->panes.size(), haldora::dock::kStandardPaneCount - 1);
}

}  // namespace layout_files_test

#include "dock/tree_json.hpp"
#include "layout/menu.hpp"

namespace layout_files_test {

TEST(LayoutMenu, EntriesAndLoadCommand) {
  using haldora::layout::layout_menu_entries;
  // An empty list still gives one entry, which is disabled and tells the user why there is nothing
  // to choose.
  const auto none = layout_menu_entries({});
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].caption, "No saved layouts");
  EXPECT_FALSE(none[0].enabled);
  {
    haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
    EXPECT_EQ(layout_menu_entries({})[0].caption, "没有已保存的布局");
    // The legacy mark is part of the name, shown as it is.
    EXPECT_EQ(layout_menu_entries({{"旧", true, {}}})[0].caption, "旧 (HALDORA)");
  }
  const auto listed = layout_menu_entries({{"Old", true, {}}, {"New", false, {}}});
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].caption, "Old (HALDORA)");
  EXPECT_EQ(listed[1].caption, "New");
  EXPECT_TRUE(listed[0].enabled);

  testkit::TempDir dir;
  touch(dir.path() / "Live.layout.json", R"({"version":2,"only_listed":true,"panes":{"Live":"docked"}})");
  touch(dir.path() / "Bad.layout.json", "{");
  haldora::dock::DockState state;
  haldora::dock::build_default_tree(state);
  // The tree as text, so that one comparison covers all of it after the failed load.
  const std::string before = haldora::dock::tree::json::write_node(state.tree).dump();
  std::optional<haldora::common::PendingMessage> pending;
  int refreshed = 0;
  // Counts its calls and changes the state it is given, as a caller's own refresh may do before
  // the layout is applied.
  const auto refresh = [&](haldora::dock::DockState& dock) {
    ++refreshed;
    dock.monitor_width = 1600.0f;
  };
  // A file that can't be parsed must leave a message and stop there: no refresh, and the tree as
  // it was.
  haldora::layout::load_layout(state, pending, dir.path(), LayoutRef{"Bad", false, {}}, refresh);
  EXPECT_TRUE(pending);
  EXPECT_EQ(refreshed, 0);
  EXPECT_EQ(haldora::dock::tree::json::write_node(state.tree).dump(), before);
  pending.reset();
  haldora::layout::load_layout(state, pending, dir.path(), LayoutRef{"Live", false, {}}, refresh);
  EXPECT_FALSE(pending);
  EXPECT_EQ(refreshed, 1);
  // The file says only_listed and names one pane, so the panes that the default tree had open are
  // closed and Live alone remains.
  EXPECT_EQ(haldora::dock::open_standard_panes(state), std::vector<haldora::dock::PaneKind>{dock_test::kLive});
}

}  // namespace layout_files_test

// Deleting a project database: the question for a linked database, the
// refusals of a database still in use, the answer to the question and the
// name the question shows; the trigger test behind "DBC is used in
// triggers".

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "haldora_model/library.hpp"
#include "haldora_model/project/trigger_use.hpp"
#include "project/library/deletion.hpp"

namespace project_library_deletion_test {

namespace m = dbc::model;
namespace hp = haldora_model::project;
namespace pl = haldora::project::library;
using pl::DeleteAnswer;
using pl::ProjectDatabaseKey;
using pl::ProjectDatabaseKind;

// The stored name is what signal refs and keys go by; the path supplies the name shown to the
// user. Each identifier gets a message of the default type with one signal "S". The default 0x100
// is also the one ref() uses, so the two fit together unless a case says otherwise.
hp::LibraryDbc dbc_database(std::string name, std::string path, std::vector<std::uint32_t> ids = {0x100}) {
  hp::LibraryDbc held;
  held.record.FileNameSerialized = std::move(name);
  held.record.FileName = std::move(path);
  for (const std::uint32_t id : ids) {
    m::DbcMessage message;
    message.Name = "M" + std::to_string(id);
    message.CANID = id;
    m::DbcSignal signal;
    signal.Name = "S";
    message.Items.push_back(signal);
    held.record.Messages.push_back(message);
  }
  return held;
}

hp::LibraryLdf ldf_file(std::string name, std::string path) {
  hp::LibraryLdf held;
  held.record.FileNameSerialized = std::move(name);
  held.record.FileName = std::move(path);
  return held;
}

hp::LibraryA2l a2l_entry(std::string name) {
  hp::LibraryA2l held;
  held.record.FileNameSerialized = std::move(name);
  held.record.FileName = "/a2l/ecu.a2l";
  return held;
}

// Kind 0 is read as CAN and 1 as LIN in the questions below; the A2L cases use 2. The database is
// the stored name, not the path.
hp::SignalRef ref(std::uint8_t kind, std::uint8_t bus, std::string database, std::string signal = "S",
                  std::uint32_t id = 0x100) {
  return {kind, bus, id, std::move(database), std::move(signal)};
}

// Leaves the frame kind and the trigger's own database name at their defaults. An absent database
// and an empty one are different values here, and the trigger test below covers both.
hp::ProjectTrigger watching(std::uint32_t id, std::optional<std::string> database) {
  hp::ProjectTrigger trigger;
  hp::trigger_source::CanMessage message;
  message.can_id = id;
  message.database_name = std::move(database);
  trigger.source = message;
  return trigger;
}

// engine.dbc twice (from two folders), body.ldf, ecu.a2l, a module DBC.
hp::Project library_project() {
  hp::Project p;
  p.dbc_databases = {dbc_database("e1.isf", "/a/engine.dbc"),
                     dbc_database("e2.isf", "/b/engine.dbc"),
                     dbc_database("modulexml_can0.dbc.isf", "modulexml_can0.dbc"),
                     dbc_database("unused.isf", "/a/unused.dbc", {0x300})};
  p.ldf_files = {ldf_file("body.ldf.isf", "/l/body.ldf")};
  p.a2l_files = {a2l_entry("ecu.a2l.isf")};
  return p;
}

const std::string kSecond = "e2.isf";

TEST(ProjectDatabaseDeletion, RequestDeletesAtOnceOrAsksOrRefuses) {
  struct Case {
    const char* what;
    ProjectDatabaseKey key;
    std::vector<hp::SignalRef> refs;
    std::vector<hp::ProjectTrigger> triggers;
    DeleteAnswer answer;
    std::optional<std::string> question;  // the pending text
    std::optional<std::string> error;
    bool removed;
  };
  // Four refs on buses 2, 0, 2 and 2 become "CAN 0, CAN 2". The module DBC has a link too but is
  // refused without a question. The A2L file goes at once although a ref names it. In the last row
  // the ref is a CAN one, so the LDF has no LIN link to ask about, yet the use check goes by name
  // alone and refuses.
  const std::vector<Case> cases = {
      {"unused DBC", {"unused.isf", ProjectDatabaseKind::Can}, {}, {}, DeleteAnswer::Deleted, {}, {}, true},
      {"linked DBC, buses ascending and once each",
       {kSecond, ProjectDatabaseKind::Can},
       {ref(0, 2, kSecond), ref(0, 0, kSecond), ref(0, 2, kSecond, "T"), ref(0, 2, kSecond, "U")},
       {},
       DeleteAnswer::Nothing,
       "engine.dbc (2) is linked to CAN 0, CAN 2.\nDelete it and unlink it?",
       {},
       false},
      {"linked LDF", {"body.ldf.isf", ProjectDatabaseKind::Ldf}, {ref(1, 1, "body.ldf.isf")}, {},
       DeleteAnswer::Nothing, "body.ldf is linked to LIN 1.\nDelete it and unlink it?", {}, false},
      {"module DBC refused unasked", {"modulexml_can0.dbc.isf", ProjectDatabaseKind::Can},
       {ref(0, 0, "modulexml_can0.dbc.isf")}, {}, DeleteAnswer::Nothing, {},
       "DBC is in use in Export Settings. Unlink it from every bus first.", false},
      {"A2L with item refs", {"ecu.a2l.isf", ProjectDatabaseKind::A2l}, {ref(2, 0, "ecu.a2l.isf")}, {},
       DeleteAnswer::Deleted, {}, {}, true},
      {"trigger-used DBC not linked", {"unused.isf", ProjectDatabaseKind::Can}, {}, {watching(0x300, std::nullopt)},
       DeleteAnswer::Nothing, {}, "DBC is used in triggers", false},
      {"LDF named in refs of another kind", {"body.ldf.isf", ProjectDatabaseKind::Ldf}, {ref(0, 0, "body.ldf.isf")},
       {}, DeleteAnswer::Nothing, {}, "LDF is in use in Export Settings. Unlink it from every bus first.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hp::Project project = library_project();
    project.signal_refs = c.refs;
    project.triggers = c.triggers;
    const hp::Project before = project;
    // The key asked for is at index 1 behind a decoy, so a request that ignored its index would be
    // noticed.
    std::vector<ProjectDatabaseKey> keys{{"other", ProjectDatabaseKind::Can}, c.key};
    // Filled beforehand to tell the outcomes apart: a deletion clears it, a refusal replaces it,
    // and a question leaves it as it was.
    std::optional<std::string> error = "earlier refusal";
    std::optional<pl::DeleteConfirmation> pending;
    EXPECT_EQ(pl::request_delete(project, keys, 1, error, pending), c.answer);
    EXPECT_EQ(pending ? std::optional(pending->text) : std::nullopt, c.question);
    if (pending) {
      EXPECT_EQ(pending->database, c.key.name);
      EXPECT_EQ(pending->title, "Delete DBC");
      EXPECT_EQ(pending->kind, c.key.kind);
      EXPECT_EQ(pending->buttons, pl::kCancelDeleteButtons);
      EXPECT_EQ(pending->icon, pl::kQuestionIcon);
      EXPECT_EQ(pending->default_button, pl::kNoButton);
      EXPECT_EQ(error, "earlier refusal") << "a question leaves the error text";
    } else {
      EXPECT_EQ(error, c.error);
    }
    const std::size_t count = project.dbc_databases.size() + project.ldf_files.size() + project.a2l_files.size();
    const std::size_t was = before.dbc_databases.size() + before.ldf_files.size() + before.a2l_files.size();
    EXPECT_EQ(count, c.removed ? was - 1 : was);
    EXPECT_EQ(project.signal_refs, before.signal_refs) << "a request never unlinks";
  }
}

TEST(ProjectDatabaseDeletion, RequestPastTheKeysDoesNothing) {
  hp::Project project = library_project();
  std::optional<std::string> error;
  std::optional<pl::DeleteConfirmation> pending;
  // One key and index 1, just past the end: the request must return without reading a key or
  // deleting anything.
  const std::vector<ProjectDatabaseKey> keys{{"unused.isf", ProjectDatabaseKind::Can}};
  EXPECT_EQ(pl::request_delete(project, keys, 1, error, pending), DeleteAnswer::Nothing);
  EXPECT_EQ(project.dbc_databases.size(), 4u);
  EXPECT_FALSE(pending);
}

TEST(ProjectDatabaseDeletion, AnswersToTheQuestion) {
  const std::string engine = "e1.isf";
  struct Case {
    const char* what;
    ProjectDatabaseKey key;
    std::vector<hp::SignalRef> refs;
    std::vector<hp::ProjectTrigger> triggers;
    bool not_busy;
    std::uint8_t button;
    DeleteAnswer answer;
    bool pending_after;
    std::optional<std::string> error;
    std::vector<hp::SignalRef> refs_after;
    bool removed;
  };
  // The third ref is on the same bus as the first but names another database, so unlinking by bus
  // instead of by name would wrongly take it as well.
  const hp::SignalRef on0 = ref(0, 0, engine), on2 = ref(0, 2, engine, "T"), other = ref(0, 0, "unused.isf", "S", 0x300);
  const hp::SignalRef lin = ref(1, 1, engine);  // an LDF ref that happens to carry the DBC's name
  // Of three refs, a confirmed delete leaves the one to unused.isf and clears the old error.
  // Cancel closes the question and changes nothing else, while no button keeps it open for a later
  // call. Busy closes it with a refusal, so the user has to ask again.
  const std::vector<Case> cases = {
      {"delete unlinks every bus and removes", {engine, ProjectDatabaseKind::Can}, {on0, other, on2}, {}, true,
       pl::kAnswerDelete, DeleteAnswer::Deleted, false, {}, {other}, true},
      {"cancel", {engine, ProjectDatabaseKind::Can}, {on0, on2}, {}, true, pl::kAnswerCancel, DeleteAnswer::Nothing,
       false, "kept", {on0, on2}, false},
      {"no button yet", {engine, ProjectDatabaseKind::Can}, {on0}, {}, true, pl::kNoButton, DeleteAnswer::Nothing,
       true, "kept", {on0}, false},
      {"busy", {engine, ProjectDatabaseKind::Can}, {on0}, {}, false, pl::kAnswerDelete, DeleteAnswer::Nothing, false,
       std::string(pl::kDeleteWhileBusy), {on0}, false},
      {"used by a trigger: nothing unlinked", {engine, ProjectDatabaseKind::Can}, {on0, on2}, {watching(0x100, engine)},
       true, pl::kAnswerDelete, DeleteAnswer::Nothing, false, "DBC is used in triggers", {on0, on2}, false},
      // Refs match by name only: the LDF ref keeps the DBC, which must not
      // lose its own links to a deletion that is then refused.
      {"refs of another kind by the same name", {engine, ProjectDatabaseKind::Can}, {on0, lin}, {}, true,
       pl::kAnswerDelete, DeleteAnswer::Nothing, false,
       "DBC is in use in Export Settings. Unlink it from every bus first.", {on0, lin}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hp::Project project = library_project();
    project.signal_refs = c.refs;
    project.triggers = c.triggers;
    std::optional<std::string> error = "kept";
    std::optional<pl::DeleteConfirmation> pending;
    const std::vector<ProjectDatabaseKey> keys{c.key};
    // The question comes from a real request instead of being filled in by hand, so answer_delete
    // gets the name and kind that request_delete stores. It takes no keys, and works from the
    // pending question alone.
    ASSERT_EQ(pl::request_delete(project, keys, 0, error, pending), DeleteAnswer::Nothing);
    ASSERT_TRUE(pending);
    EXPECT_EQ(pl::answer_delete(project, c.not_busy, c.button, pending, error), c.answer);
    EXPECT_EQ(pending.has_value(), c.pending_after);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(project.signal_refs, c.refs_after);
    EXPECT_EQ(haldora_model::library::find_dbc(std::as_const(project.dbc_databases), engine) == nullptr, c.removed);
  }
}

// The fault the check before the unlink keeps away: an LDF named like a
// DBC that has refs. Its own LIN links must stay when the removal is
// refused, or the project changes without being marked modified.
TEST(ProjectDatabaseDeletion, LdfNamedLikeAReferencedDbcKeepsItsLinks) {
  hp::Project project;
  project.dbc_databases = {dbc_database("shared.isf", "/c/shared.dbc")};
  project.ldf_files = {ldf_file("shared.isf", "/c/shared.ldf")};
  // Two refs with one stored name, LIN 1 and CAN 0. The question lists links of the LDF's own kind
  // and so mentions LIN 1 only, but the use check also finds the CAN ref. Unlinking LIN 1 first
  // would still leave that one, and the removal would be refused with a link already lost.
  project.signal_refs = {ref(1, 1, "shared.isf", "L", 0x10), ref(0, 0, "shared.isf")};
  const std::vector<hp::SignalRef> before = project.signal_refs;
  std::optional<std::string> error;
  std::optional<pl::DeleteConfirmation> pending;
  const std::vector<ProjectDatabaseKey> keys{{"shared.isf", ProjectDatabaseKind::Ldf}};
  ASSERT_EQ(pl::request_delete(project, keys, 0, error, pending), DeleteAnswer::Nothing);
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->text, "shared.ldf is linked to LIN 1.\nDelete it and unlink it?");
  EXPECT_EQ(pl::answer_delete(project, true, pl::kAnswerDelete, pending, error), DeleteAnswer::Nothing);
  EXPECT_EQ(error, "LDF is in use in Export Settings. Unlink it from every bus first.");
  EXPECT_EQ(project.signal_refs, before);
  EXPECT_EQ(project.ldf_files.size(), 1u);
}

TEST(ProjectDatabaseDeletion, RemoveDatabaseTakesEveryRecordOfTheName) {
  hp::Project project;
  // The name is held twice with another record between, so removing just the first match, or a run
  // of neighbours, would leave one behind.
  project.dbc_databases = {dbc_database("x.isf", "/1/x.dbc"), dbc_database("y.isf", "/1/y.dbc"),
                           dbc_database("x.isf", "/2/x.dbc")};
  project.a2l_files = {a2l_entry("e.isf"), a2l_entry("e.isf")};
  project.signal_refs = {ref(2, 0, "e.isf")};
  // CanImport takes from the DBC list just as Can does. An empty return means that nothing was
  // refused.
  EXPECT_EQ(pl::remove_database(project, "x.isf", ProjectDatabaseKind::CanImport), std::nullopt);
  ASSERT_EQ(project.dbc_databases.size(), 1u);
  EXPECT_EQ(project.dbc_databases[0].record.FileNameSerialized, "y.isf");
  EXPECT_EQ(pl::remove_database(project, "e.isf", ProjectDatabaseKind::A2l), std::nullopt) << "A2L: no check";
  EXPECT_TRUE(project.a2l_files.empty());
}

TEST(ProjectDatabaseDeletion, DisplayNames) {
  hp::Project project;
  // The two engine.dbc entries are listed against the order of their stored names, so numbering by
  // list position would swap the results. The backslash path must be split on every platform, not
  // only on Windows.
  project.dbc_databases = {dbc_database("b.isf", "/x/engine.dbc"), dbc_database("a.isf", "C:\\y\\engine.dbc"),
                           dbc_database("c.isf", "/z/other.dbc"), dbc_database("d.isf", "")};
  // Shares its stored name with a DBC, so the ldf flag alone decides which of the two names is
  // shown.
  project.ldf_files = {ldf_file("a.isf", "/l/lin.ldf")};
  const struct {
    std::string name;
    bool ldf;
    std::string shown;
  } cases[] = {
      {"a.isf", false, "engine.dbc"},      // first by stored name, a Windows path
      {"b.isf", false, "engine.dbc (2)"},  // second by stored name, though first in the list
      {"c.isf", false, "other.dbc"},
      {"d.isf", false, "d.isf"},  // no file name
      {"zz.isf", false, "zz.isf"},
      {"a.isf", true, "lin.ldf"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pl::project_database_name(project, c.name, c.ldf), c.shown) << c.name << " ldf " << c.ldf;
}

TEST(ProjectDatabaseDeletion, ModuleDbcFileNames) {
  const struct {
    std::string path;
    bool module;
  } cases[] = {{"modulexml_can0.dbc", true},   {"/p/ModuleXML_CAN12.DBC", true}, {"C:\\p\\modulexml_can3.dbc", true},
               {"modulexml_can.dbc", false},   {"modulexml_canx.dbc", false},    {"my_modulexml_can0.dbc", false},
               {"modulexml_can0.dbc.bak", false}};
  for (const auto& c : cases) {
    hp::Project project;
    // The stored name is the same plain one in each row, so the verdict can come only from the
    // path.
    project.dbc_databases = {dbc_database("n.isf", c.path)};
    EXPECT_EQ(pl::is_module_dbc(project, "n.isf"), c.module) << c.path;
  }
}

TEST(TriggerUse, WatchedMessagesOfTheDatabase) {
  hp::LibraryDbc held = dbc_database("db.isf", "/d/db.dbc", {0x100});
  // Appends a copy of the vector's own first element, which push_back allows even when it has to
  // reallocate. The copy is then turned into an extended message, 0x200, next to the standard
  // 0x100.
  held.record.Messages.push_back(held.record.Messages[0]);
  held.record.Messages[1].CANID = 0x200;
  held.record.Messages[1].MsgType = m::DbcMsgType::Extended;
  hp::ProjectTrigger signal_trigger;
  hp::trigger_source::CanSignal signal;
  signal.can_id = 0x200;
  // Matches the extended type of message 0x200. The wrong_type trigger below watches the same
  // identifier with the default kind and must not count, so identifier and type are both needed.
  signal.frame_kind = 1;
  signal.database_name = "db.isf";
  signal_trigger.source = signal;
  hp::ProjectTrigger wrong_type = watching(0x200, std::nullopt);  // standard kind, extended message
  hp::ProjectTrigger by_trigger_name = watching(0x100, std::string());
  // Here the name is on the trigger itself and the condition's own is empty; that still counts as
  // a use.
  by_trigger_name.database_name = "db.isf";
  hp::ProjectTrigger digital;
  digital.source = hp::trigger_source::Digital{};
  const struct {
    const char* what;
    hp::ProjectTrigger trigger;
    bool uses;
  } cases[] = {
      {"no database named", watching(0x100, std::nullopt), true},
      {"any database", watching(0x100, std::string()), true},
      {"this database", watching(0x100, "db.isf"), true},
      {"another database", watching(0x100, "other.isf"), false},
      {"identifier not in it", watching(0x101, std::nullopt), false},
      {"signal condition, extended", signal_trigger, true},
      {"message type differs", wrong_type, false},
      {"named by the trigger", by_trigger_name, true},
      {"not a CAN condition", digital, false},
  };
  for (const auto& c : cases) {
    // One trigger at a time, so a match can't come from another row.
    const std::vector<hp::ProjectTrigger> triggers{c.trigger};
    EXPECT_EQ(hp::uses_interface(triggers, held.record), c.uses) << c.what;
  }
}

}  // namespace project_library_deletion_test

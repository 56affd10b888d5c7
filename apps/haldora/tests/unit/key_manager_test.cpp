// The Encryption Manager: its actions over a real key store in a temporary
// key place, its jobs and poll, the key list form headless.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "editors/storage/look/key_label_dialog.hpp"
#include "editors/storage/look/key_list_form.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/editors/designer/form.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "haldora/editors/winforms/modal_window.hpp"
#include "app/windows.hpp"
#include "key_manager/window.hpp"
#include "testkit/gui/fake_dialogs.hpp"
#include "testkit/gui/form_harness.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"

namespace key_manager_test {

namespace km = haldora::key_manager;
namespace fp = haldora::file_picker;
namespace rk = haldora_services::rsa_keys;
namespace fs = std::filesystem;
using haldora::gui::DrawArea;
using testkit::gui::FormHarness;

// Keeps the store's own order, so the comparisons below check order as well as content: a new key
// goes to the end, as in {"fleet", "Key1"}.
std::vector<std::string> labels(const std::vector<km::RsaKeyEntry>& keys) {
  std::vector<std::string> out;
  for (const auto& k : keys) out.push_back(k.label);
  return out;
}

// Gives the first active label and stops. With no active key the result is nullopt, which equals
// no text, so a check against "Van" also fails when nothing is active.
std::optional<std::string> active(const std::vector<km::RsaKeyEntry>& keys) {
  for (const auto& k : keys)
    if (k.active) return k.label;
  return std::nullopt;
}

// A key place in a temporary folder with a store over it.
struct Place {
  // Must stand before `place`, whose initialiser reads tmp.path(). Members are destroyed in
  // reverse order, so the folder also outlives the key place built on it.
  testkit::TempDir tmp;
  rk::KeyPlace place{tmp.path() / "keys"};
  // Lists the place anew on each call, so a test can check what another store left on disk.
  rk::LoggerKeyStore store() const { return rk::list_logger_keys(place); }
};

// A key file made by a store of its own.
fs::path key_file(const fs::path& folder, const std::string& name) {
  // The source store lives in a temporary place that goes away on return; the exported file in
  // `folder` stays. The checks are EXPECT because the ASSERT macros return without a value and
  // don't compile in a function that returns one.
  Place other;
  auto store = other.store();
  EXPECT_TRUE(store.create_key("src"));
  const fs::path path = folder / name;
  EXPECT_TRUE(store.export_key_file("src", path));
  return path;
}

TEST(KeyActions, ImportNamesTheKeyByItsFileUnlessThatLabelIsTaken) {
  Place place;
  const fs::path fleet = key_file(place.tmp.path(), "Fleet.wsk");
  {
    auto store = place.store();
    const auto done = km::run_key_action(store, km::ImportKey{}, fleet);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(done->message, "Key imported.");
    EXPECT_EQ(done->selection, (km::SelectionChange{km::SelectionChange::Kind::Select, "Fleet"}));
    EXPECT_EQ(labels(store.keys()), std::vector<std::string>{"Fleet"});
  }
  // A second place that already holds "fleet". Labels are compared without regard to case, so
  // "Fleet" counts as taken and the import falls back to the first free numbered label, Key1. The
  // imported key also ends up active.
  Place holding;
  {
    auto store = holding.store();
    ASSERT_TRUE(store.create_key("fleet"));
    const auto done = km::run_key_action(store, km::ImportKey{}, fleet);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(done->selection.label, "Key1");
    EXPECT_EQ(labels(store.keys()), (std::vector<std::string>{"fleet", "Key1"}));
    EXPECT_EQ(active(store.keys()), "Key1");
  }
  // A text file is no key: the store's error, the list as it was.
  const fs::path pem = place.tmp.write("other.wsk", "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----");
  // A new store over the place the block above filled, so the two keys are read back and the
  // refused import is checked against them.
  auto store = holding.store();
  const auto refused = km::run_key_action(store, km::ImportKey{}, pem);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "not a CryptoAPI RSA private key blob");
  EXPECT_EQ(labels(store.keys()), (std::vector<std::string>{"fleet", "Key1"}));
}

TEST(KeyActions, ImportLabelsTable) {
  struct Row {
    const char* file;
    std::vector<std::string> known;
    const char* label;
  };
  // The stem is the name without its last ending, so "two.dots.wsk" gives "two.dots", and outer
  // spaces are trimmed. With "FLEET", "Key1" and "KEY2" known, "Fleet" is taken, then numbers 1
  // and 2 are taken whatever their case, which leaves Key3. A hex escape takes every hex digit
  // after it, so "\x01b" is one control character, 0x1B, and the stem is refused.
  const Row rows[] = {
      {"/k/Fleet.wsk", {}, "Fleet"},
      {"/k/Fleet.wsk", {"fleet"}, "Key1"},
      {"/k/Fleet.wsk", {"FLEET", "Key1", "KEY2"}, "Key3"},
      {"/k/a:b.wsk", {}, "Key1"},   // a stem the label rules refuse
      {"/k/a\x01b.wsk", {}, "Key1"},
      {"/k/ Van 3 .wsk", {}, "Van 3"},
      {"/k/two.dots.wsk", {}, "two.dots"},
  };
  for (const Row& row : rows) EXPECT_EQ(km::import_label(row.file, row.known), row.label) << row.file;
}

TEST(KeyActions, GenerateExportDeleteAndActivate) {
  Place place;
  auto store = place.store();
  // Generating uses no file, so the path argument is empty. A new key takes over as the active
  // one: after "Fleet" and then "Van", "Van" is active.
  auto generated = km::run_key_action(store, km::GenerateKey{"Fleet"}, {});
  ASSERT_TRUE(generated) << generated.error();
  EXPECT_EQ(generated->message, "Key generated.");
  ASSERT_TRUE(km::run_key_action(store, km::GenerateKey{"Van"}, {}));
  EXPECT_EQ(active(store.keys()), "Van");

  // An export replaces the file that is there.
  const fs::path out = place.tmp.write("Fleet.wsk", "old");
  // The flag in ExportKey picks the output: false writes the key itself, true its public half as
  // PEM text. Neither touches the form's selection, hence Keep.
  auto exported = km::run_key_action(store, km::ExportKey{"Fleet", false}, out);
  ASSERT_TRUE(exported) << exported.error();
  EXPECT_EQ(exported->message, "Key exported.");
  EXPECT_EQ(exported->selection.kind, km::SelectionChange::Kind::Keep);
  EXPECT_NE(testkit::TempDir::read(out), "old");
  // A failed export leaves what is at the destination and no temporary file.
  const fs::path taken = place.tmp.path() / "folder.wsk";
  // A file can't replace a folder of the same name, so the export fails whatever rights the user
  // running the test has.
  fs::create_directory(taken);
  EXPECT_FALSE(km::run_key_action(store, km::ExportKey{"Fleet", false}, taken));
  EXPECT_TRUE(fs::is_directory(taken));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(place.tmp.path())) left.push_back(entry.path().filename().string());
  // A directory iterator gives its entries in no fixed order, so they are sorted first. "keys" is
  // the key place's own folder; a leftover temporary file would show up as a fourth name.
  std::ranges::sort(left);
  EXPECT_EQ(left, (std::vector<std::string>{"Fleet.wsk", "folder.wsk", "keys"}));

  const fs::path pem = place.tmp.path() / "Fleet_public.pem";
  auto public_key = km::run_key_action(store, km::ExportKey{"Fleet", true}, pem);
  ASSERT_TRUE(public_key) << public_key.error();
  EXPECT_EQ(public_key->message, "Public key exported.");
  const std::string text = testkit::TempDir::read(pem);
  EXPECT_TRUE(text.starts_with("-----BEGIN PUBLIC KEY-----\n"));
  EXPECT_TRUE(text.ends_with("-----END PUBLIC KEY-----")) << "no line feed at the end";

  // Moves the active mark from "Van" to "Fleet", so the deletion below removes an inactive key and
  // "Fleet" stays as the one entry.
  auto activated = km::run_key_action(store, km::SetActiveKey{"Fleet"}, {});
  ASSERT_TRUE(activated);
  EXPECT_EQ(activated->message, "Active key changed.");
  EXPECT_EQ(active(store.keys()), "Fleet");
  auto deleted = km::run_key_action(store, km::DeleteKey{"Van"}, {});
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->message, "Key deleted.");
  EXPECT_EQ(deleted->selection.kind, km::SelectionChange::Kind::Clear);
  EXPECT_EQ(labels(store.keys()), std::vector<std::string>{"Fleet"});
}

// Key files made by openssl: a 2048-bit key imports; a cut-off one and a
// file over the size limit are refused with the store's text.
TEST(KeyActions, OpensslKeyBlobs) {
  if (!fs::exists("/usr/bin/openssl")) GTEST_SKIP() << "openssl is not installed";
  Place place;
  const fs::path pem = place.tmp.path() / "k.pem";
  const fs::path blob = place.tmp.path() / "Big.wsk";
  ASSERT_EQ(testkit::run_command({"/usr/bin/openssl", "genrsa", "-out", pem.string(), "2048"}).status, 0);
  // MSBLOB is openssl's name for the CryptoAPI key blob, the format the import reads; the PEM file
  // is the step on the way to it.
  const auto made = testkit::run_command(
      {"/usr/bin/openssl", "rsa", "-in", pem.string(), "-outform", "MSBLOB", "-out", blob.string()});
  ASSERT_EQ(made.status, 0) << made.output;
  auto store = place.store();
  const auto imported = km::run_key_action(store, km::ImportKey{}, blob);
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(labels(store.keys()), std::vector<std::string>{"Big"});

  const std::string bytes = testkit::TempDir::read(blob);
  const fs::path cut = place.tmp.write("Cut.wsk", bytes.substr(0, bytes.size() / 2));
  EXPECT_FALSE(km::run_key_action(store, km::ImportKey{}, cut));
  // The file starts with a good key and adds kMaxKeyFileBytes more, so it exceeds the limit by the
  // key's own length. The expected text shows that the size is the ground for refusal, not the
  // content.
  const fs::path huge = place.tmp.write("Huge.wsk", bytes + std::string(rk::kMaxKeyFileBytes, 'x'));
  const auto refused = km::run_key_action(store, km::ImportKey{}, huge);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the file is too large");
  EXPECT_EQ(labels(store.keys()), std::vector<std::string>{"Big"});
}

// ---- jobs and poll ----------------------------------------------------------

struct ManagerJobs : ::testing::Test {
  // The dialog backend is shared by the whole process. It is set before a job can open a dialog,
  // and the destructor takes it out again so that later tests don't meet this fixture's fake.
  ManagerJobs() : dialogs(std::make_shared<testkit::gui::FakeDialogs>()) {
    fp::set_dialog_backend(dialogs);
    // The handle gets an empty owner and a bare pointer, so it doesn't keep the context alive.
    // `ui` has to outlive it, which the member order ensures: `ui` is declared first and destroyed
    // last.
    handle = haldora::gui::GuiContextHandle(std::shared_ptr<void>(), &ui.context());
  }
  ~ManagerJobs() override { fp::set_dialog_backend(nullptr); }

  // Polls frame by frame until the slot is empty.
  void settle(km::EncryptionManager& manager) {
    // 2000 rounds with 2 ms of sleep bound the wait at a little over four seconds, so a job that
    // doesn't end makes the caller's checks fail instead of hanging the run.
    for (int i = 0; i < 2000 && !manager.job.empty(); ++i) {
      km::poll_key_job(manager, ui.context());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    km::poll_key_job(manager, ui.context());
  }

  FormHarness ui;
  haldora::gui::GuiContextHandle handle;
  std::shared_ptr<testkit::gui::FakeDialogs> dialogs;
  Place place;
};

TEST_F(ManagerJobs, AReportReplacesTheKeysAndLeavesItsMessage) {
  auto manager = km::new_manager(km::open_key_store(place.place));
  // No poll comes between the two starts, so the first job still holds the slot when the second is
  // asked for, even if its work is already done.
  km::start_key_file_job(manager, handle, km::GenerateKey{"Fleet"});
  // One job at a time: a second request is dropped.
  km::start_key_file_job(manager, handle, km::GenerateKey{"Other"});
  settle(manager);
  EXPECT_EQ(labels(manager.keys), std::vector<std::string>{"Fleet"});
  ASSERT_TRUE(manager.pending);
  EXPECT_EQ(manager.pending->message, "Key generated.");
  EXPECT_TRUE(manager.changed);

  // The export dialog suggests the key's file name; closing it reports
  // nothing and changes nothing.
  manager.pending.reset();
  // Both marks are cleared so that whatever stands in them later can come from the export alone.
  manager.changed = false;
  km::start_key_file_job(manager, handle, km::ExportKey{"Fleet", true});
  // The job opens its dialog on its own time, so the test waits for it before reading shown(). The
  // poll further down then meets a job that is still waiting for an answer.
  ASSERT_TRUE(dialogs->wait_shown(1));
  const auto shown = dialogs->shown().at(0);
  EXPECT_EQ(shown.op, testkit::gui::FakeDialogs::Op::SaveFile);
  EXPECT_EQ(shown.dialog.file_name, "Fleet_public.pem");
  EXPECT_EQ(shown.dialog.filters.at(0), (fp::FileFilter{"PEM", {"pem"}}));
  km::poll_key_job(manager, ui.context());
  EXPECT_FALSE(manager.pending) << "nothing yet";
  // nullopt stands for a dialog closed without a choice. The job can't end before it has this
  // answer, so settle has to come after it.
  dialogs->answer(std::nullopt);
  settle(manager);
  EXPECT_FALSE(manager.pending);
  EXPECT_FALSE(manager.changed);
}

TEST_F(ManagerJobs, AJobThatEndsWithoutAReportLeavesTheFaultText) {
  auto manager = km::new_manager(km::open_key_store(place.place));
  manager.run_action = [](km::RsaKeyStore&, const km::KeyAction&, const fs::path&)
      -> std::expected<km::KeyActionReport, std::string> { return km::KeyActionReport{"done", {}}; };
  // A body that ends without sending, as a thread that dies does.
  fp::spawn_job(manager.job, handle, "Encryption Manager", true, 0,
                [](fp::JobArgs<int, km::KeyJobReport>) {});
  settle(manager);
  ASSERT_TRUE(manager.pending);
  EXPECT_EQ(manager.pending->message, "Key file operation stopped unexpectedly.");
  EXPECT_TRUE(manager.keys.empty());
}

// Two managers over the one store: each action sees the other's keys.
TEST_F(ManagerJobs, TwoManagersOverOneStoreKeepEveryEntry) {
  const auto store = km::open_key_store(place.place);
  // Both managers are made while the store is still empty. The second one's list must hold "A"
  // after its own job, so a finished job brings the store's full list and not just the key it
  // added.
  auto first = km::new_manager(store);
  auto second = km::new_manager(store);
  km::start_key_file_job(first, handle, km::GenerateKey{"A"});
  settle(first);
  km::start_key_file_job(second, handle, km::GenerateKey{"B"});
  settle(second);
  EXPECT_EQ(labels(second.keys), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(labels(place.store().keys()), (std::vector<std::string>{"A", "B"}));
}

// ---- the form ---------------------------------------------------------------

struct KeyForm : ManagerJobs {
  // The form keeps its view state in the GUI memory under this id. view() and set_view() use the
  // same id, so tests can read the state or put the form straight into one.
  KeyForm() { view_id = 0x4B45; }
  // The result refers to `manager` and to the fixture, so both must outlive it. `changed` is or-ed
  // over the frames, since the form may report a change in one frame and nothing in the next.
  std::function<void(DrawArea&)> draw(km::EncryptionManager& manager) {
    return [&, this](DrawArea& area) { changed |= km::show_encryption_form(handle, area, manager, view_id); };
  }
  // Before anything is stored under the id, this gives a default view, with no selection and no
  // question open.
  km::EncryptionManagerView view() {
    return ui.context().memory().read<km::EncryptionManagerView>(view_id).value_or(km::EncryptionManagerView{});
  }
  void set_view(const km::EncryptionManagerView& v) { ui.context().memory().insert(view_id, v); }
  // Lays the designed form out at its stored size from the origin, so nothing is scaled. Tests use
  // the rectangles directly as click points, which holds as long as the form is drawn from the
  // same origin.
  ImRect control(std::string_view name) {
    const auto [w, h] = haldora::common::stored_form_size("FormEncryption");
    const auto form = haldora::editors::designer::form("FormEncryption", ImRect({0, 0}, {w, h}), {w, h});
    return haldora::editors::designer::control_rect(form, name);
  }
  // The y of the list's row `i` (13 points each, inside the border).
  // The top of the list's row `i` (13 points each and the toolkit's item
  // spacing, inside the border), and a point on it.
  float row_top(int i) {
    // With an item spacing of 4, for example, the pitch is 17 and row 2 starts 1 + 34 = 35 points
    // below the list's top.
    const float pitch = 13.0f + ImGui::GetStyle().ItemSpacing.y;
    return control("lbKeys").Min.y + 1.0f + pitch * static_cast<float>(i);
  }
  float row_y(int i) { return row_top(i) + 6.0f; }
  std::uint64_t view_id;
  bool changed = false;
};

TEST_F(KeyForm, NewestFirstTheActiveKeyRedAndTheSelectionsIdentifier) {
  auto made = place.store();
  ASSERT_TRUE(made.create_key("Old"));
  ASSERT_TRUE(made.create_key("New"));
  ASSERT_TRUE(made.set_active_key("Old"));
  auto manager = km::new_manager(km::open_key_store(place.place));
  ui.frame(draw(manager));
  // Draw data is valid until the next frame begins, so the red vertices are read before the click
  // below. Creation order was Old, New; the list shows New in row 0 and Old in row 1.
  const ImDrawData& data = ui.frame(draw(manager));
  // "Old" is active and stands second: its red glyphs lie on the second row.
  const auto red = testkit::gui::vertices_of(data, IM_COL32(255, 0, 0, 255));
  ASSERT_GT(red.count, 0);
  EXPECT_GE(red.min.y, row_top(1));
  EXPECT_LT(red.max.y, row_top(2));
  EXPECT_FALSE(view().selected);

  ui.click({control("lbKeys").Min.x + 20.0f, row_y(0)}, draw(manager));
  EXPECT_EQ(view().selected, "New");
  // The selected "New" row is filled blue with its label white.
  const ImDrawData& selected = ui.frame(draw(manager));
  const auto blue = testkit::gui::vertices_of(selected, IM_COL32(0x00, 0x78, 0xD7, 255));
  EXPECT_GT(blue.count, 0);
  EXPECT_GE(blue.min.y, row_top(0));
  EXPECT_LE(blue.max.y, row_top(1));

  // Selecting a row is no change to the keys, so the form must not have reported one.
  EXPECT_FALSE(changed);
}

TEST_F(KeyForm, GenerateOpensTheLabelWindowWithTheNextDefaultLabel) {
  auto made = place.store();
  ASSERT_TRUE(made.create_key("Key1"));
  // "key2" takes the number 2 in spite of its small letter, so the first free default label is
  // Key3.
  ASSERT_TRUE(made.create_key("key2"));
  auto manager = km::new_manager(km::open_key_store(place.place));
  ui.frame(draw(manager));
  // "Generate New Key" is the strip's first button.
  const ImRect strip = control("toolStrip2");
  ui.click({strip.Min.x + 20.0f, strip.GetCenter().y}, draw(manager));
  EXPECT_EQ(view().new_label, "Key3");
}

TEST_F(KeyForm, DeleteAsksAndOnlyYesDeletesTheSelectedKey) {
  auto made = place.store();
  ASSERT_TRUE(made.create_key("Fleet"));
  auto manager = km::new_manager(km::open_key_store(place.place));
  // In each pair 2 stands for Yes and 3 for No, and the flag says whether the key survives. No
  // goes first, because after Yes there is no key left to ask about.
  for (const auto& [answer, kept] : {std::pair{3, true}, std::pair{2, false}}) {
    // Writing the view directly opens the question without a click on the strip's delete button.
    km::EncryptionManagerView v;
    v.selected = "Fleet";
    v.confirm_delete = true;
    set_view(v);
    // Two frames: the box's font is installed in the first.
    ui.frame(draw(manager));
    ui.frame(draw(manager));
    // The question's buttons: Yes first, No second, right-aligned.
    const auto box_id = haldora::editors::storage::look::rsa_keys::delete_question_id(view_id);
    namespace wf = haldora::editors::winforms;
    // The box is measured inside a frame, where its font can be used. Text, icon and buttons must
    // be the same as in the form's own question, or the computed click point misses the button.
    wf::message_box::Layout l;
    ui.frame([&](DrawArea& area) {
      draw(manager)(area);
      l = wf::message_box::measure(ui.context(),
                                   "Delete the selected key? Logs encrypted with it can no longer be read.",
                                   wf::MessageIcon::Question, wf::MessageButtons::YesNo);
    });
    const auto at = haldora::common::stored_dialog_position(ui.context(), box_id);
    ASSERT_TRUE(at) << "no question shown";
    const int index = answer == 2 ? 0 : 1;
    // For a box at x 100 with content 400 wide and buttons 186 wide, Yes starts at 100 + 1 + 400 -
    // 12 - 186 = 303 and No 98 further right, at 401. The click goes 44 points into the button.
    const float left = at->x + 1.0f + l.content_width - 12.0f - l.buttons_width + 98.0f * static_cast<float>(index);
    ui.click({left + 44.0f, at->y + 31.0f + l.content_height - 37.0f + 13.0f}, draw(manager));
    EXPECT_FALSE(view().confirm_delete);
    settle(manager);
    // The job's message and the cleared selection reach the view when the form is drawn, so one
    // more frame follows the settled job.
    ui.frame(draw(manager));
    EXPECT_EQ(labels(manager.keys).size(), kept ? 1u : 0u) << answer;
  }
  EXPECT_TRUE(changed);
  EXPECT_EQ(view().message, "Key deleted.");
  EXPECT_FALSE(view().selected) << "the deleted key's selection is cleared";
}

TEST_F(KeyForm, WhileAJobRunsEveryButtonAndTheListAreOff) {
  auto made = place.store();
  ASSERT_TRUE(made.create_key("Fleet"));
  auto manager = km::new_manager(km::open_key_store(place.place));
  km::EncryptionManagerView v;
  v.selected = "Fleet";
  set_view(v);
  // An import opens a file dialog first. As long as the test leaves it unanswered, the job stays
  // in the slot and the form must stay off.
  km::start_key_file_job(manager, handle, km::ImportKey{});
  ASSERT_TRUE(dialogs->wait_shown(1));
  // The loop clicks at 10, 35, 60 and so on up to 510 points, 21 clicks in all, so a button wider
  // than 25 points within that span is hit.
  const ImRect strip = control("toolStrip2");
  // Every strip button and a click on the (empty) rest of the list.
  for (float x = strip.Min.x + 10.0f; x < strip.Min.x + 520.0f; x += 25.0f)
    ui.click({x, strip.GetCenter().y}, draw(manager));
  ui.click({control("lbKeys").Min.x + 20.0f, row_y(0)}, draw(manager));
  // The one dialog is the running import's own; a live import or export button would have opened
  // another.
  EXPECT_EQ(dialogs->shown().size(), 1u);
  EXPECT_FALSE(view().new_label);
  EXPECT_FALSE(view().confirm_delete);
  EXPECT_EQ(view().selected, "Fleet");
  // Lets the waiting job end before the manager goes out of scope.
  dialogs->answer(std::nullopt);
  settle(manager);
}

TEST(EncryptionWindow, ARequestOpensTheWindowOnce) {
  FormHarness ui;
  km::EncryptionWindow window;
  // A step without a request neither opens the window nor makes a manager; the first request does
  // both.
  km::encryption_frame_step(window, ui.context());
  EXPECT_FALSE(window.open);
  EXPECT_FALSE(window.place.manager);
  km::request_encryption_manager(ui.context());
  km::encryption_frame_step(window, ui.context());
  EXPECT_TRUE(window.open);
  EXPECT_TRUE(window.place.manager);
  window.open = false;
  // Had the request stayed in the context, this step would open the window again right after it
  // was closed.
  km::encryption_frame_step(window, ui.context());
  EXPECT_FALSE(window.open) << "the request was taken";
}

}  // namespace key_manager_test

namespace key_manager_test {

// The settings window's Encryption Manager section: its button switches to
// the form over the section's own manager, whose keys it lists.
TEST(EncryptionSection, TheSettingsWindowShowsTheManagerAsASection) {
  Place place;
  auto made = place.store();
  ASSERT_TRUE(made.create_key("Fleet"));
  testkit::gui::FormHarness ui({1000.0f, 700.0f});
  haldora::app::SettingsView view;
  haldora::key_manager::EncryptionPlace section;
  section.manager = km::new_manager(km::open_key_store(place.place));
  const haldora::gui::GuiContextHandle handle(std::shared_ptr<void>(), &ui.context());
  // settings_view works on the context and places its own window, so the draw area goes unused.
  // The section is passed by pointer and stays owned by the test.
  auto draw = [&](DrawArea&) { haldora::app::settings_view(ui.context(), view, "", &section, handle); };
  ui.frame(draw);
  ui.frame(draw);
  // Red serves as the sign of the key list, since the form draws the active key's label in that
  // colour.
  EXPECT_EQ(testkit::gui::vertices_of(ui.frame(draw), IM_COL32(255, 0, 0, 255)).count, 0) << "no key list yet";
  const ImVec2 at = view.position;
  // Worked out from the window's position after the first frames: 1 + 12 + 120 + 6 + 60 = 199
  // points to the right, and 31 - 35 + 11 = 7 points more than kSettingsViewHeight down.
  const ImVec2 button{at.x + 1.0f + 12.0f + 120.0f + 6.0f + 60.0f,
                      at.y + 31.0f + haldora::app::kSettingsViewHeight - 35.0f + 11.0f};
  ui.click(button, draw);
  EXPECT_EQ(view.section, 1);
  ui.frame(draw);
  // The active key's label in red.
  EXPECT_GT(testkit::gui::vertices_of(ui.frame(draw), IM_COL32(255, 0, 0, 255)).count, 0);
  // Without a section the window shows its settings only.
  haldora::app::SettingsView plain;
  // Asks for section 1 although no section is passed; drawing must put the view back to 0.
  plain.section = 1;
  ui.frame([&](DrawArea&) { haldora::app::settings_view(ui.context(), plain, ""); });
  EXPECT_EQ(plain.section, 0);
}

}  // namespace key_manager_test

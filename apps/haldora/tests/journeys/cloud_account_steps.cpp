/*
 * Drives the program's windows through the text they draw: a caption or button is found among the
 * journey's drawn runs, and the pointer goes to a place measured from it. The usual order is
 * open_cloud_settings, add_account, then close_and_answer, because the storing question comes only
 * after a password was saved. The void steps use fatal assertions, which end only the step itself,
 * so a caller checks HasFatalFailure before it goes on.
 */
#include "cloud_account_steps.hpp"

#include <set>
#include <string>

#include "app/app.hpp"
#include "app/commands.hpp"

namespace cloud_steps {

using haldora_services::testing::S3Storage;
using journeys::Journey;

const testkit::gui::DrawnRun* run_of(const Journey& j, std::string_view text, std::string_view window) {
  // Windows are gathered in a pass of their own, since the text that names a window may be drawn
  // after the run looked for. An empty `window` admits every window.
  std::set<std::string> windows;
  for (const auto& run : j.drawn()) {
    if (window.empty() || run.window.find(window) != std::string::npos || run.text.find(window) != std::string::npos)
      windows.insert(run.window);
  }
  const testkit::gui::DrawnRun* found = nullptr;
  for (const auto& run : j.drawn()) {
    if (run.text != text || !windows.contains(run.window)) continue;
    // On equal heights the run drawn first stays. The result points at a drawn run, so use it
    // before further frames are drawn.
    if (found == nullptr || run.min.y < found->min.y) found = &run;
  }
  return found;
}

void click_run(Journey& j, const testkit::gui::DrawnRun& run) {
  j.click_at({(run.min.x + run.max.x) / 2.0f, (run.min.y + run.max.y) / 2.0f}, 0, 10);
}

::testing::AssertionResult type_into(Journey& j, std::string_view window, std::string_view caption,
                                     std::string_view text) {
  // The caption must be a whole run, colon included. The click lands 20 points inside the box: for
  // a caption at x 200 the box starts at 310 and the click is at 330.
  const testkit::gui::DrawnRun* label = run_of(j, caption, window);
  if (label == nullptr) return ::testing::AssertionFailure() << "no " << caption << "\n" << j.shown();
  // The boxes start 110 points right of their captions.
  j.click_at({label->min.x + 130.0f, (label->min.y + label->max.y) / 2.0f}, 0, 10);
  j.frames(2);
  // Ctrl+A selects what the box holds, so the typed text replaces it instead of joining it.
  j.press(ImGuiKey_A, true);
  j.type(text);
  j.frames(2);
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult open_cloud_settings(Journey& j) {
  j.command(haldora::app::MenuActionKind::NewProject);
  if (auto shown = j.until_shown("Device Configuration", "Configuration"); !shown) return shown;
  return cloud_settings_from_s3(j);
}

::testing::AssertionResult cloud_settings_from_s3(Journey& j) {
  if (auto clicked = j.click("S3", "Configuration"); !clicked) return clicked;
  if (auto shown = j.until_shown("S3 account:", kEditorWindow); !shown) return shown;
  if (j.until_shown("Import…", kCloudSettings, 5)) return ::testing::AssertionSuccess();
  // Cloud storage switched on: without a saved account the program opens
  // the editor where one is made; with one, the project takes the first
  // and the S3 account's "…" (the topmost) opens the editor.
  if (j.app().project_window.project.general.cloud.enabled == 0) {
    // Clicked only while the setting is 0: on a ticked box the click would switch cloud storage
    // off again.
    if (auto clicked = j.click("Enable Cloud Storage (AWS, GCS)", kEditorWindow); !clicked) return clicked;
    if (j.until_shown("Import…", kCloudSettings, 60)) return ::testing::AssertionSuccess();
  }
  // Only a run that is exactly "…" matches, so "Publish to Cloud…" is not taken for it.
  const testkit::gui::DrawnRun* more = run_of(j, "…", kEditorWindow);
  if (more == nullptr) return ::testing::AssertionFailure() << "no … button\n" << j.shown();
  click_run(j, *more);
  return j.until_shown("Import…", kCloudSettings);
}

::testing::AssertionResult click_tool(Journey& j, std::string_view name, std::string_view window) {
  const testkit::gui::DrawnRun* import = run_of(j, "Import…", window);
  if (import == nullptr) return ::testing::AssertionFailure() << "no Import…\n" << j.shown();
  // Both numbers are copied before the loop, whose frames draw the runs anew.
  const float y = (import->min.y + import->max.y) / 2.0f;
  const float left = import->min.x;
  // With Import… starting at x 300 the pointer stops at 276, 271 and so on down to 161, 24 places
  // in all, one frame each.
  for (float x = left - 24.0f; x > left - 140.0f; x -= 5.0f) {
    j.point_at({x, y});
    j.frames(1);
    // The hover text alone, not a caption that holds the word.
    if (run_of(j, name) == nullptr) continue;
    j.click_at({x, y}, 0, 10);
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "no tool shows the hover text " << name << "\n" << j.shown();
}

void add_account(Journey& j, const S3Storage& storage, std::string_view window) {
  ASSERT_TRUE(click_tool(j, "New", window));
  ASSERT_TRUE(j.until_shown("Endpoint:", window));
  // Storage: the S3-compatible kind, whose endpoint and region are typed.
  const testkit::gui::DrawnRun* kind = run_of(j, "Storage:", window);
  ASSERT_NE(kind, nullptr) << j.shown();
  j.click_at({kind->min.x + 130.0f, (kind->min.y + kind->max.y) / 2.0f}, 0, 10);
  ASSERT_TRUE(j.until_shown("COMPATIBLE (MinIO)"));
  ASSERT_TRUE(j.click("COMPATIBLE (MinIO)"));
  j.frames(3);
  ASSERT_TRUE(type_into(j, window, "Region:", S3Storage::kRegion));
  ASSERT_TRUE(type_into(j, window, "Endpoint:", "http://localhost:" + std::to_string(storage.port())));
  // Test's message below names this bucket, and the journeys find the account's list entry by it.
  ASSERT_TRUE(type_into(j, window, "Bucket:", "logs"));
  ASSERT_TRUE(type_into(j, window, "Port:", std::to_string(storage.port())));
  ASSERT_TRUE(type_into(j, window, "Access Key:", S3Storage::kAccessKey));
  ASSERT_TRUE(type_into(j, window, "Secret Key:", S3Storage::kSecretKey));
  ASSERT_TRUE(j.click("Test", window));
  ASSERT_TRUE(j.until_shown("Connected: bucket \"logs\" is reachable and these credentials can list it."));
  ASSERT_TRUE(j.click("OK", "Test Cloud Storage"));
  // The result box has to be gone before the form's own OK is looked up.
  ASSERT_TRUE(j.until_gone("Connected: bucket"));
  // The account form's OK, the topmost one.
  const testkit::gui::DrawnRun* ok = run_of(j, "OK", window);
  ASSERT_NE(ok, nullptr) << j.shown();
  click_run(j, *ok);
  ASSERT_TRUE(j.until_gone("Endpoint:", window));
}

void close_and_answer(Journey& j, std::string_view storing) {
  // Escape is sent only when the window is drawn; otherwise it would go to whatever else is open.
  if (j.shows("Import…", kCloudSettings)) close_window(j, "Import…", kCloudSettings);
  // A plain password is saved now: the program asks how to keep it.
  ASSERT_TRUE(j.until_shown(kStoringQuestion));
  ASSERT_TRUE(j.click(storing, kStoringQuestion));
  ASSERT_TRUE(j.until_gone(kStoringQuestion));
}

void close_window(Journey& j, std::string_view text, std::string_view window) {
  // The key press names no window: `window` only limits the check after it, so the window to close
  // must be the one taking the keys.
  j.press(ImGuiKey_Escape);
  ASSERT_TRUE(j.until_gone(text, window));
}

}  // namespace cloud_steps

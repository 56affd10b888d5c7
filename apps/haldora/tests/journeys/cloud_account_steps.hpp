#pragma once
// Steps of the cloud account journeys, as a user takes them: the S3 pane's
// Cloud Settings window opened, an account of the local S3 storage typed
// into its form and tested, the list's picture-only tools found by their
// hover texts.

#include <gtest/gtest.h>

#include <string_view>

#include "journey.hpp"
#include "s3_storage.hpp"

namespace cloud_steps {

inline constexpr std::string_view kEditorWindow = "bus-editor";
inline constexpr std::string_view kCloudSettings = "Cloud Settings";

// The topmost run that is exactly `text`, in the windows `window` names as
// the journey's own lookups take it (the window's name, or any of its
// texts, contains it); none when no such run is drawn.
const testkit::gui::DrawnRun* run_of(const journeys::Journey& j, std::string_view text, std::string_view window = {});

// A click in the middle of a drawn run, held as a hand holds it.
void click_run(journeys::Journey& j, const testkit::gui::DrawnRun& run);

// The text box right of a form's row caption in `window`: clicked, emptied
// and typed into.
::testing::AssertionResult type_into(journeys::Journey& j, std::string_view window, std::string_view caption,
                                     std::string_view text);

// A new project's S3 tile and, in its settings, cloud storage switched on
// (and, when that does not open it, the "…" of the S3 account row): the
// Cloud Settings window, on its Cloud Storage page.
::testing::AssertionResult open_cloud_settings(journeys::Journey& j);
// The same from the open project's S3 tile.
::testing::AssertionResult cloud_settings_from_s3(journeys::Journey& j);

// One of the account list's tools (New, Edit, Delete: pictures without a
// caption, left of Import…) in `window`: the pointer rests on each place
// until the hover text names the tool, then clicks.
::testing::AssertionResult click_tool(journeys::Journey& j, std::string_view name,
                                      std::string_view window = kCloudSettings);

inline constexpr std::string_view kStoringQuestion = "Choose how HALDORA stores cloud passwords";
inline constexpr std::string_view kKeepFormat = "Keep current format for now";
inline constexpr std::string_view kEncrypt = "Use encrypted storage";

// New, the S3-compatible account of `storage` typed in, Test (which must
// report the bucket reachable), then OK: the account is saved.
void add_account(journeys::Journey& j, const haldora_services::testing::S3Storage& storage,
                 std::string_view window = kCloudSettings);

// The Cloud Settings window closed (when open), and the question how to
// keep the saved password, which comes once one is saved, answered with
// `storing`.
void close_and_answer(journeys::Journey& j, std::string_view storing = kKeepFormat);

// Escape, and `text` in `window` gone.
void close_window(journeys::Journey& j, std::string_view text, std::string_view window);

}  // namespace cloud_steps

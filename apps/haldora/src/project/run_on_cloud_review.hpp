#pragma once
// The "Run on Cloud" review: what the logger runs now and after, which files
// go where, and what changes for its cloud connection. Built anew from the
// plan and the open project in every frame it is shown.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/comparison.hpp"
#include "haldora/gui/draw_area.hpp"
#include "project/job_result.hpp"

namespace haldora::app {
struct App;
}

namespace haldora::project {

struct RunOnCloudSummary {
  std::string heading;
  std::string name_now;
  std::string name_after;
  std::string settings_note;
  std::string files_paragraph;
  std::vector<std::string> notes;
  std::optional<std::string> go_offline_warning;
  std::optional<std::string> moving_notice;
  std::vector<app::ComparisonSection> sections;
  // The databases check box is shown (the plan has database files).
  bool databases_box = false;
  // The publication would store the project's cloud Secret Key readable.
  bool secret_in_clear = false;
};

inline constexpr std::string_view kDatabasesCaption =
    "Also write the linked databases (DBC and LDF files) for Fenwyr's cloud converter";
inline constexpr float kReviewWidth = 680.0f;

// The review content of `plan` against the open project ("after").
RunOnCloudSummary build_run_on_cloud_summary(const RunOnCloudPlan& plan, const haldora_model::project::Project& project);

// Lines a text takes at `width` by the review's estimate: 5.6 pixels a
// character, at least one line.
std::size_t estimated_lines(std::string_view text, float width);

// The height of the window body for the summary.
float run_on_cloud_body_height(const RunOnCloudSummary& summary);

// What the body reports: 1 OK, 0 Cancel, 2 none yet, and what OK must ask
// before the publication starts.
struct ReviewAnswer {
  std::uint8_t answer = 2;
  bool goes_offline = false;
  bool secret_in_clear = false;
};

// Draws the body; the check box flips the plan's databases flag, and OK
// with database files stores a changed flag as the setting.
ReviewAnswer run_on_cloud_review_body(app::App& app, RunOnCloudPlan& plan, const RunOnCloudSummary& summary,
                                      gui::DrawArea& area);

// The project's cloud storage is on and its Secret Key (not a Google
// account's) is neither marked for encryption nor sealed: a configuration
// built from it carries the key readable.
bool secret_stored_in_clear(const haldora_model::accounts::CloudAccount& cloud);

// The question OK asks when the publication would store the cloud Secret
// Key unencrypted, in the thread's language.
std::string secret_in_clear_question(std::string_view bucket);

}  // namespace haldora::project

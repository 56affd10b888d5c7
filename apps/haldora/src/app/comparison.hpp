#pragma once
// The section-by-section comparison of the Run on Cloud review: what the
// logger runs now beside what it runs after, merged by row label, and its
// drawing; the short text of a project's cloud storage settings.

#include <optional>
#include <string>
#include <vector>

#include "haldora/gui/context.hpp"
#include "haldora_model/accounts.hpp"
#include "project/summary_rows.hpp"

namespace haldora::app {

struct ComparisonRow {
  std::string label;
  std::string now;
  std::string after;
  bool changed() const { return now != after; }
  friend bool operator==(const ComparisonRow&, const ComparisonRow&) = default;
};

struct ComparisonSection {
  std::string title;
  std::vector<ComparisonRow> rows;
};

// Runs `builder` on both projects and merges the rows by label into `out`:
// the labels of the now rows first in their order, then those only the
// after rows have; each label once, with the first row's value. A side
// without the label reads "Off"; without a now project every now value
// reads "Unknown". Returns `out`.
std::vector<ComparisonRow>& union_names(std::vector<ComparisonRow>& out,
                                        const haldora_model::project::Project& after,
                                        const haldora_model::project::Project* now, project::SummaryBuilder builder);

// "<bucket, trimmed>  (<endpoint display text>)" when the storage is on and
// the bucket is not blank; nothing otherwise.
std::optional<std::string> cloud_account_summary(const haldora_model::accounts::CloudAccount& account);

// "CAN  ·  2 changes", in the thread's language.
std::string comparison_header(std::string_view title, std::size_t changes);
// The hover text of one row, in the thread's language.
std::string comparison_tooltip(std::string_view label, const ComparisonRow& row);

// The collapsible sections at the cursor of the current window, each open
// by default when it holds a change and remembered under its title; `width`
// is the width the rows take.
void draw_comparison_sections(gui::GuiContext& context, const std::vector<ComparisonSection>& sections, float width);
// The rows of one section in the three columns of the review.
void draw_comparison_rows(gui::GuiContext& context, const std::vector<ComparisonRow>& rows);

}  // namespace haldora::app

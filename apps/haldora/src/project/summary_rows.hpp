#pragma once
// Short label and value rows that say, in a few words each, how a project
// sets up a logger. The Run on Cloud review lines them up for the open
// project and for the logger's own configuration; labels are the keys the
// two sides are matched by. The builders read the project only and never
// fail.

#include <string>
#include <vector>

#include "haldora_model/project.hpp"

namespace haldora::project {

struct SummaryRow {
  std::string label;
  std::string value;
  friend bool operator==(const SummaryRow&, const SummaryRow&) = default;
};

using SummaryBuilder = std::vector<SummaryRow> (*)(const haldora_model::project::Project&);

// "CAN0" and the bit rate with what the interface logs.
SummaryRow summary_can_row(const haldora_model::project::ProjectInterface& interface,
                           const haldora_model::buses::BusSettings& settings);
// "LIN0" and the baud rate with the role and what it logs.
SummaryRow summary_lin_row(const haldora_model::project::ProjectInterface& interface,
                           const haldora_model::buses::LinSettings& settings);

std::vector<SummaryRow> summary_can_rows(const haldora_model::project::Project& project);
std::vector<SummaryRow> summary_lin_rows(const haldora_model::project::Project& project);
std::vector<SummaryRow> summary_channel_rows(const haldora_model::project::Project& project);
std::vector<SummaryRow> summary_trigger_rows(const haldora_model::project::Project& project);
std::vector<SummaryRow> summary_transmitting_rows(const haldora_model::project::Project& project);
std::vector<SummaryRow> summary_storage_rows(const haldora_model::project::Project& project);
std::vector<SummaryRow> summary_cloud_rows(const haldora_model::project::Project& project);

}  // namespace haldora::project

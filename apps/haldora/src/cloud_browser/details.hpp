#pragma once
// One logger's details at the top of its page (picture, serial, model and
// signal, last seen and status, configuration, firmware, storage, GUID), and
// its raw Status.json as a table of keys and values.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cloud_browser/pages.hpp"

namespace haldora::cloud_browser::data {

// Free and total storage in MB, from "free_space_MB" and "max_space_MB", else
// from "EMmcFreeGB" and "EMmcSizeGB" (× 1024).
struct Storage {
  double free_mb = 0.0;
  double total_mb = 0.0;
};
std::optional<Storage> storage_of(const CloudLoggerEntry& entry);

// "{:.1} GB" from 1024 MB on, else "{:.0} MB".
std::string size_text(double mb);

// "{} free of {}".
std::string storage_text(const Storage& storage);

// The used share of the storage, 0 to 1; none without a bar (total 0 or
// less).
std::optional<float> storage_fill(const Storage& storage);

// The model name, with "  ·  Signal {:.0}%" when the status gives one.
std::string model_line(const CloudLoggerEntry& entry);

// The block's hover text: the folder name, then the exact last-seen time.
std::string details_hover_text(const CloudLoggerEntry& entry, bool chinese);

// Draws the details block across the available width, 128 high.
void logger_details(gui::DrawArea& area, const CloudLoggerEntry& entry, std::uint32_t interval, UtcTime now);

// The text of one status value as the table shows it.
std::string status_value_text(std::string_view key, const nlohmann::json& value);

// The table's rows: key and value text, in the stored order.
std::vector<std::pair<std::string, std::string>> status_json_rows(const CloudLoggerEntry& entry);

// The striped table of the status file, or the sentence that there is none.
void status_json_table(gui::DrawArea& area, const CloudLoggerEntry& entry);

}  // namespace haldora::cloud_browser::data

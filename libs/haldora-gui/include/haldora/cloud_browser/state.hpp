#pragma once
// What the firmware-update launcher reads of the cloud browser: its account
// entries with their logger lists, the update job slot, and the few values
// it copies into the job. The browser pane owns the rest of its state.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "haldora/file_picker.hpp"

namespace haldora::cloud_browser {

// One logger folder of a bucket, as the logger list shows it.
struct CloudLoggerEntry {
  std::string folder_name;  // the logger's folder in the bucket
  std::string status_text;
  bool operator==(const CloudLoggerEntry&) const = default;
};

// How an account entry is connected; copied into jobs that talk to it.
struct CloudConnection {
  std::string account_name;
  std::string bucket;
  bool connected = false;
  bool operator==(const CloudConnection&) const = default;
};

struct CloudAccountEntry {
  CloudConnection connection;
  std::optional<std::vector<CloudLoggerEntry>> loggers;  // none while not loaded
};

template <class UpdateOutcome>
struct CloudBrowserState {
  // The condition that enables "Update FW…" (kept by the browser).
  bool firmware_update_enabled = true;
  file_picker::JobSlot<UpdateOutcome> update_slot;
  std::vector<CloudAccountEntry> entries;
  std::optional<std::string> text;
  std::uint64_t counter = 0;
};

}  // namespace haldora::cloud_browser

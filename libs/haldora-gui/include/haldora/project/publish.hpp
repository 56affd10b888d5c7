#pragma once
// Publications to a cloud bucket, each on a plain thread of its own, and
// the process-wide list of those still running, which the close rule reads:
// ending the process between the uploads of one publication would leave a
// new firmware image beside an old digest.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fenwyr_core/channel.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/i18n_text.hpp"
#include "haldora_model/accounts.hpp"
#include "haldora_services/cloud_pending.hpp"

namespace haldora::project {

struct UploadItem {
  std::string object_name;
  std::vector<std::uint8_t> body;
  std::string content_type;
};

struct PublishRequest {
  std::string bucket;
  std::string folder;
  std::vector<UploadItem> files;
  // The settings that reach the bucket, and what the pending list records
  // once every file is written.
  haldora_model::accounts::CloudAccount account = {};
  std::optional<haldora_services::cloud_pending::PendingKind> record = {};
  // The linked bus databases for the cloud converter, written (before the
  // files) only while `include_databases` is on, and the notes about them.
  std::vector<UploadItem> database_files = {};
  std::vector<std::string> database_notes = {};
  // Notes of the preparation, the new configuration's name and its GUID text.
  std::vector<std::string> notes = {};
  std::optional<std::string> configuration_name = {};
  std::optional<std::string> guid = {};
  bool include_databases = false;
};

// Uploads the files and records the pending publication; a report or an
// error text.
using Publisher = std::function<std::expected<std::string, std::string>(const PublishRequest&)>;

// "Publishing to <bucket, trimmed>/<folder>", in English.
std::string publication_label(const PublishRequest& request);
// The same, written out in the language shown when it is shown.
i18n::Text publication_label_text(const PublishRequest& request);

// Lists one publication as running until it is released or dropped.
class RunningPublication {
 public:
  explicit RunningPublication(std::string label);
  RunningPublication(RunningPublication&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  RunningPublication& operator=(RunningPublication&&) = delete;
  RunningPublication(const RunningPublication&) = delete;
  ~RunningPublication() { release(); }
  void release() noexcept;

 private:
  std::uint64_t id_;
};

// Labels of the running publications, oldest first.
std::vector<std::string> running_publications();

// The project window's publication-finished message.
struct PublicationFinished {
  std::string label;
  std::expected<std::string, std::string> outcome;
};

struct PublishInputs {
  fenwyr_core::channel::Sender<PublicationFinished> sender;
  PublishRequest request;
  Publisher publish_to_bucket;
  RunningPublication running;
};

void publish_job(PublishInputs inputs);

// Lists the publication and starts its thread; the window keeps the
// receiver with the label. A refused thread start comes back as the
// receiver's error outcome at once.
struct StartedPublication {
  std::string label;
  fenwyr_core::channel::Receiver<PublicationFinished> receiver;
};
StartedPublication start_publication(PublishRequest request, Publisher publisher);

}  // namespace haldora::project

namespace haldora::app {
// What the close prompt names, or nothing when the window may close at once:
// a running publication, the job that holds the busy slot, or "A file
// operation" while counted jobs are pending.
std::optional<std::string> close_prompt_subject(file_picker::FilePickerShared& shared);
}  // namespace haldora::app

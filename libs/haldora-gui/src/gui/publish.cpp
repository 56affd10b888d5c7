/*
 * Runs uploads to a bucket on worker threads and keeps a list of those still running.
 * start_publication registers the label before the worker starts, and publish_job takes it off the
 * list before it sends the outcome. close_prompt_subject reads the list, then the file picker's
 * state, to name work that is still under way.
 */
#include "haldora/project/publish.hpp"

#include <map>
#include <mutex>
#include <thread>

#include "haldora/i18n.hpp"
#include "platform/worker.hpp"

namespace haldora::project {
namespace {
struct Registry {
  std::mutex mutex;
  std::uint64_t next = 1;
  std::map<std::uint64_t, std::string> running;  // ids grow: oldest first
};
Registry& registry() {
  static Registry r;
  return r;
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  // The first search found a character, so this one finds one too; " a b " gives "a b".
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}
}  // namespace

i18n::Text publication_label_text(const PublishRequest& request) {
  return i18n::Text::trf("Publishing to {}/{}", std::string(trim(request.bucket)), request.folder);
}

std::string publication_label(const PublishRequest& request) { return publication_label_text(request).english(); }

RunningPublication::RunningPublication(std::string label) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  id_ = r.next++;
  r.running.emplace(id_, std::move(label));
}

// Ids start at 1, so 0 means nothing is registered and a second call does nothing.
void RunningPublication::release() noexcept {
  if (id_ == 0) return;
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.running.erase(id_);
  id_ = 0;
}

std::vector<std::string> running_publications() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  std::vector<std::string> labels;
  for (const auto& [id, label] : r.running) labels.push_back(label);
  return labels;
}

void publish_job(PublishInputs inputs) {
  PublicationFinished finished{publication_label(inputs.request), std::unexpected(std::string())};
  try {
    finished.outcome = inputs.publish_to_bucket(inputs.request);
  } catch (const std::exception& error) {
    finished.outcome = std::unexpected(std::string(error.what()));
  }
  // Released first, so whoever receives the result no longer finds this upload in
  // running_publications.
  inputs.running.release();
  inputs.sender.send(std::move(finished));
}

StartedPublication start_publication(PublishRequest request, Publisher publisher) {
  std::string label = publication_label(request);
  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<PublicationFinished>();
  PublishInputs inputs{sender, std::move(request), std::move(publisher), RunningPublication(label)};
  // The last callback sends on the same channel, so an error text from the worker reaches the
  // receiver as a finished publication with a failed outcome. That is why the sender was copied
  // into the inputs and not moved.
  platform::worker::start_worker(
      label, [inputs = std::move(inputs)]() mutable { publish_job(std::move(inputs)); },
      [sender, label](std::string text) { sender.send(PublicationFinished{label, std::unexpected(std::move(text))}); });
  return {std::move(label), std::move(receiver)};
}

}  // namespace haldora::project

namespace haldora::app {

// The oldest publication comes first, then the busy label, then a general text for pending jobs;
// nullopt means none of these is under way.
std::optional<std::string> close_prompt_subject(file_picker::FilePickerShared& shared) {
  auto publications = project::running_publications();
  if (!publications.empty()) return publications.front();
  if (shared.busy.load(std::memory_order_acquire)) {
    std::lock_guard lock(shared.label_lock);
    return shared.busy_label;
  }
  if (shared.pending_jobs.load(std::memory_order_acquire) > 0) return std::string(i18n::tr("A file operation"));
  return std::nullopt;
}

}  // namespace haldora::app

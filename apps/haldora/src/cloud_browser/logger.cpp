#include "cloud_browser/logger.hpp"

#include <exception>

#include "haldora_services/cloud_pending.hpp"

namespace haldora::cloud_browser {

void publish_firmware_job(FirmwareConfirmation confirmation, JobCellSlot<FirmwarePublishResult> cell) {
  namespace cp = haldora_services::cloud_pending;
  FirmwarePublishResult result;
  try {
    cp::PublishRequest request;
    request.account = std::move(confirmation.account);
    request.folder = std::move(confirmation.folder);
    request.files = cp::firmware_upload_files(confirmation.image);
    request.record = cp::PendingKind::firmware(confirmation.version);
    auto published = cp::publish_to_bucket(std::move(request));
    result.ok = published.has_value();
    result.report = published ? std::move(*published) : std::move(published.error());
  } catch (...) {
    result = {false, "Stopped unexpectedly: " + haldora_services::panic_message(std::current_exception())};
  }
  cell->put(std::move(result));
}

}  // namespace haldora::cloud_browser

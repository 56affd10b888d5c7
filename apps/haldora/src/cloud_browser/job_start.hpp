#pragma once
// Starts a cloud browser job on a guarded worker that fills its result cell.

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "cloud_browser/job_cell.hpp"
#include "platform/worker.hpp"

namespace haldora::cloud_browser {

// Runs `body` on a guarded worker; a refused start or a throwing body
// leaves the failure text ("<what> failed: <reason>") in `cell` as the error
// of its expected result, so the browser hears back either way.
template <class T, class Body>
bool start_cell_job(std::string_view what, std::shared_ptr<JobResultCell<T>> cell, Body body) {
  return platform::worker::start_worker(what, std::move(body), [cell](std::string text) {
    cell->put(T(std::unexpected(std::move(text))));
  });
}

}  // namespace haldora::cloud_browser

#pragma once
// An App with a headless GUI context for the project window's tests. Job
// threads are real threads the fixture keeps, so a test decides when they
// have ended; applied results are recorded by their status texts.

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "haldora/file_picker.hpp"
#include "kolven_link/usb_ops.hpp"
#include "project/jobs.hpp"
#include "testkit/configuration_codec.hpp"
#include "testkit/gui/form_harness.hpp"

namespace project_test {

using haldora::app::App;
using haldora::project::JobMessage;
using haldora::project::JobSender;
using haldora::project::ProjectJobResult;
using haldora::project::ProjectRequest;
namespace jobs = haldora::project::jobs;
namespace job_result = haldora::project::job_result;

// A body that sends the result of a status text.
inline haldora::project::JobBody sends_status(std::string text) {
  return [text](JobSender& sender) { sender.send(JobMessage(ProjectJobResult(job_result::StatusText{haldora::i18n::Text::verbatim(text)}))); };
}
inline haldora::project::JobBody sends_error(std::string text) {
  return [text](JobSender& sender) { sender.send(JobMessage(text)); };
}

// Holds a job's thread until opened.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// A link told apart by identity: a USB link with no device behind it. The
// send road asks it whether it is a network link; nothing here talks to a
// logger through it.
inline std::shared_ptr<kolven_link::LoggerLink> identity_link() {
  return std::make_shared<kolven_link::usb_ops::UsbLink>(nullptr);
}

// Usable alone for the cases of a table, each with an App of its own.
struct ProjectBench {
  ProjectBench() {
    app.context = std::shared_ptr<haldora::gui::GuiContext>(std::shared_ptr<void>{}, &harness.context());
    haldora::file_picker::detail::set_thread_starter(
        [this](std::move_only_function<void()> body) { threads.emplace_back(std::move(body)); });
    app.project_window.seams.apply_job_result = [this](App&, ProjectJobResult result,
                                                       std::optional<ProjectRequest> follow_up) {
      if (auto* status = std::get_if<job_result::StatusText>(&result)) applied.push_back(status->text.str());
      else applied.push_back("kind " + std::to_string(result.index()));
      follow_ups.push_back(haldora::project::request_kind(follow_up));
    };
  }
  ~ProjectBench() {
    join();
    haldora::file_picker::detail::set_thread_starter({});
  }

  // Waits for every job thread started so far.
  void join() {
    for (auto& thread : threads) thread.join();
    threads.clear();
  }
  void refuse_threads() {
    haldora::file_picker::detail::set_thread_starter([](std::move_only_function<void()>) {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
  }
  void give_codec() { app.project_window.codec = std::make_shared<testkit::ScriptedCodec>(); }
  void start(std::string label, haldora::project::JobBody body, bool holds_project = false) {
    jobs::JobStart start;
    start.label = std::move(label);
    start.holds_project = holds_project;
    jobs::start_job(app, std::move(start), std::move(body));
  }
  void connect(std::string serial = "S1") {
    app.device.link = identity_link();
    haldora::device::ConnectedLogger logger;
    logger.serial = std::move(serial);
    app.device.connected_logger = logger;
  }
  // As the status bar writes it out, in this thread's language.
  std::string status() const {
    return app.project_window.project_status ? app.project_window.project_status->str() : "<none>";
  }

  testkit::gui::FormHarness harness;
  App app;
  std::vector<std::thread> threads;
  std::vector<std::string> applied;
  std::vector<std::int32_t> follow_ups;
};

class ProjectFixture : public ::testing::Test, public ProjectBench {};

}  // namespace project_test

/*
 * Gives each test its own context, built on a repainter whose requests it can read back. The
 * dialog backend and the thread starter are set through free functions rather than on the context,
 * so the destructor resets both before the next test.
 */
#pragma once
// A GUI context with recorded repaints, the fake dialogs installed, and a
// wait for the job threads the tests start.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "haldora/file_picker.hpp"
#include "testkit/gui/fake_dialogs.hpp"
#include "testkit/gui/fake_repaint.hpp"

namespace jobs_test {

struct JobFixture : ::testing::Test {
  JobFixture()
      : repaint(std::make_shared<testkit::gui::FakeRepainter>()),
        context(std::make_shared<haldora::gui::GuiContext>(nullptr, repaint)),
        dialogs(std::make_shared<testkit::gui::FakeDialogs>()) {
    haldora::file_picker::set_dialog_backend(dialogs);
  }
  ~JobFixture() override {
    haldora::file_picker::set_dialog_backend(nullptr);
    haldora::file_picker::detail::set_thread_starter({});
  }

  haldora::file_picker::FilePickerShared& shared() { return *haldora::file_picker::shared_state(*context); }

  // Polls like the frame does until the outcome arrives.
  template <class T>
  std::expected<T, std::string> wait_outcome(const haldora::file_picker::JobSlot<T>& slot) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      // The outer optional says whether an outcome has come, the inner expected whether the job
      // succeeded, so a failed job ends the wait too.
      if (auto got = haldora::file_picker::poll_job(slot, *context)) return std::move(*got);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "no outcome in 10 s";
    return std::unexpected(std::string("timeout"));
  }

  // Static, so that a plain TEST without a fixture object can call it.
  static bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One more look after the deadline, so a condition that came true during the last sleep still
    // counts.
    return condition();
  }

  std::shared_ptr<testkit::gui::FakeRepainter> repaint;
  haldora::gui::GuiContextHandle context;
  std::shared_ptr<testkit::gui::FakeDialogs> dialogs;
};

}  // namespace jobs_test

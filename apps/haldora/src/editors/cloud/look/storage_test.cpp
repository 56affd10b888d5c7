#include "editors/cloud/look/storage_test.hpp"

#include <thread>

#include "cloud_browser/data.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/modal_window.hpp"
#include "haldora/i18n.hpp"
#include "haldora_services/s3.hpp"
#include "cloud_browser/job_start.hpp"

namespace haldora::editors::cloud::look {

namespace wf = winforms;

namespace {

void set_message(StorageTestState& state, std::string text, std::uint8_t icon) {
  state.message = transfer::PendingMessage{std::string(kTestTitle), std::move(text), icon, 255, 0, std::nullopt};
}

}  // namespace

bool test_button(gui::DrawArea& area, const ImRect& rect, bool testing) {
  gui::DrawArea scope = area.child(area.rect(), ImHashStr("Haldora-rs/s3-test"));
  if (!area.enabled()) scope.disable();
  wf::ButtonStyle style;
  const std::string caption(i18n::tr(testing ? "Testing…" : "Test"));
  style.text = caption;
  return wf::button(scope, style, rect).clicked && scope.enabled();
}

void test_storage_button(gui::DrawArea& area, const ImRect& rect, const CloudAccount& account,
                         StorageTestState& state) {
  const bool running = state.running != nullptr;
  gui::DrawArea scope = area.child(area.rect(), area.make_id("storage-test"));
  if (account.s3_type == 2 || running || !area.enabled()) scope.disable();
  if (!test_button(scope, rect, running)) return;
  if (account.port == 0) {
    set_message(state, "The port is 0, so the logger would not upload. Use 80 for Plain or 443 for SSL.", 3);
    return;
  }
  auto client = haldora_services::s3::client_from_settings(account);
  if (!client) {
    set_message(state, client.error(), 3);
    return;
  }
  // The thread holds only the bucket and the cell: a form closed while it
  // runs drops the result with the last reference.
  // A test that cannot start or throws leaves its reason in the cell, which
  // the next frame shows like any other failed test.
  state.bucket = client->bucket;
  auto cell = std::make_shared<cloud_browser::JobResultCell<cloud_browser::ProbeResult>>();
  cloud_browser::start_cell_job("Storage test", cell,
                                [bucket = cloud_browser::bucket_operations(std::move(*client)), cell]() mutable {
                                  cloud_browser::test_storage_job(std::move(bucket), cell);
                                });
  state.running = std::move(cell);
}

void test_button_scope(gui::DrawArea& area, bool enabled, const ImRect& rect, const CloudAccount& account,
                       StorageTestState& state) {
  gui::DrawArea scope = area.child(area.rect(), area.make_id("storage-test-scope"));
  if (!enabled) scope.disable();
  test_storage_button(scope, rect, account, state);
}

bool plain_test_button(gui::DrawArea& area, bool enabled, const ImRect& rect) {
  gui::DrawArea scope = area.child(area.rect(), area.make_id("plain-test-scope"));
  if (!enabled) scope.disable();
  return test_button(scope, rect, false);
}

void poll_storage_test(gui::GuiContext& context, ImGuiID id, StorageTestState& state) {
  if (auto result = cloud_browser::take_job_result(state.running)) {
    if (*result) {
      // The bucket answered as S3 storage: said in the language shown,
      // the bucket's name as it is.
      set_message(state, **result, 1);
      state.message->source =
          i18n::Text::trf("Connected: bucket \"{}\" is reachable and these credentials can list it.", state.bucket);
    } else
      set_message(state, result->error(), 3);
  }
  if (state.running) context.request_repaint_after(std::chrono::milliseconds(100));
  if (state.message) {
    wf::MessageBoxSpec spec;
    spec.title = state.message->title;
    spec.text = state.message->source ? state.message->source->str() : state.message->text;
    spec.icon = static_cast<wf::MessageIcon>(state.message->icon);
    const std::uint8_t answer = wf::modal_message_box(context, ImHashStr("storage-test-message", 0, id), spec);
    if (answer != wf::kNoMessageResult) state.message.reset();
  }
}

void reset_pick_state(ServiceKeyPickState& state) {
  ++state.generation;
  state.pick_job = {};
  state.request.reset();
  state.remembered.reset();
}

void refresh_pick_state(ServiceKeyPickState& state, std::uint8_t page, const std::optional<PickDraft>& draft) {
  if (page == 3 && draft && draft->account.s3_type == 2) {
    if (state.remembered == *draft) return;
    state.remembered = *draft;
    ++state.generation;
    return;
  }
  if (state.remembered) {
    state.remembered.reset();
    ++state.generation;
  }
}

}  // namespace haldora::editors::cloud::look

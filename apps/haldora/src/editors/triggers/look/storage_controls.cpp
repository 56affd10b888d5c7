/*
 * Draws the storage, encryption, wake-up, sleep time-out, backup partition and cloud publishing
 * controls and writes accepted input straight into the caller's values. The form groups take an
 * `enabled` flag, hold an InputOff guard while they draw, and return whether the user changed
 * something. The sleep time-out alone keeps state between frames, in the draw area's memory,
 * because typed text reaches the stored minutes only once the box is left. Publishing does no
 * transfer here: it checks the account's settings and leaves a copy in a PublicationRequest, from
 * which the account can be taken once.
 */
#include "editors/triggers/look/storage_controls.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "editors/storage/look/downsampling.hpp"
#include "fenwyr_core/unicode.hpp"
#include "haldora/common/logger_model.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "haldora/editors/designer/widgets.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/number_boxes.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/editors/winforms/text_box.hpp"
#include "haldora/i18n.hpp"
#include "haldora_model/buses/limits.hpp"
#include "haldora_services/s3.hpp"
#include "platform/key_store.hpp"

namespace haldora::editors::triggers::look {

namespace wf = winforms;
using haldora_model::accounts::CloudAccount;

namespace {

// A group that is not enabled keeps its enabled look (no fading, the form
// widgets' own colours) while the toolkit gives its widgets no input.
class InputOff {
 public:
  // The alpha is pushed before BeginDisabled because that call reads it to fade what follows; the
  // destructor undoes both in reverse order. The guard must live until the group's last widget is
  // drawn.
  explicit InputOff(bool off) : off_(off) {
    if (!off_) return;
    ImGui::PushStyleVar(ImGuiStyleVar_DisabledAlpha, 1.0f);
    ImGui::BeginDisabled();
  }
  ~InputOff() {
    if (!off_) return;
    ImGui::EndDisabled();
    ImGui::PopStyleVar();
  }
  // A copy would end the disabled block twice and unbalance the toolkit's stacks.
  InputOff(const InputOff&) = delete;
  InputOff& operator=(const InputOff&) = delete;

 private:
  bool off_;
};

// A form check box over a one-byte flag.
bool flag_box(const designer::FormView& form, gui::DrawArea& area, std::string_view name, std::uint8_t& flag) {
  // Any non-zero byte shows as checked. The byte is rewritten as 0 or 1 only when the box reports
  // a change, so merely drawing it never alters the stored value.
  bool on = flag != 0;
  if (!designer::check_box(form, area, name, on)) return false;
  flag = on ? 1 : 0;
  return true;
}

// The typed time-out between frames.
struct TimeoutEdit {
  // Empty while nobody is typing; the box then shows the stored minutes.
  std::optional<std::string> typed;
  // The stored minutes as the last frame left them. A different value at the next frame means
  // something else changed them.
  std::uint16_t started_from = 0;
  // Keeps the hints visible after an unusable text was dropped, until the next typing, an accepted
  // value or a change from elsewhere.
  bool hint_after_drop = false;
  ImGuiID editor = 0;  // the box's editor, as its last frame named it
};

constexpr std::uint64_t kTimeoutSalt = 0x736c6565702d746full;  // "sleep-to"

// The Wake Up form's controls the hints could lie over.
constexpr std::array<std::string_view, 16> kWakeUpControls = {
    "lblTimeOut", "label1",     "cbSleep",      "chbWakeOnCan0", "chbWakeOnCan1", "chbWakeOnAlarm",
    "chbWakeOnMove", "rbWakeOnce", "rbEveryDay", "rbAfterSleep", "lblAlarm",      "lblAlarmOnce",
    "lblPeriod",  "dtpAlarm",   "dtpAlarmOnce", "tbPeriod"};

// Under the box, where the hints belong, they would cover the time-out's
// label and the sleep-mode drop-down: they go down to the first rows where
// both lines stay clear of every control.
void paint_hints(gui::DrawArea& area, const designer::FormView& form, const ImRect& box, std::uint16_t maximum,
                 std::uint16_t value) {
  // The block is as wide as its longer line and 13 units high per line. Hidden controls are not
  // counted as obstacles, so they do not push the hints down.
  const auto lines = sleep_timeout_hints(maximum, value);
  const gui::FontId font = wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
  constexpr float kLine = 13.0f;
  float width = 0.0f;
  for (const std::string& line : lines)
    width = std::max(width, wf::layout_text(area.context(), line, font, kHintColour, false, 0.0f).size.x);
  std::vector<ImRect> taken;
  for (const std::string_view name : kWakeUpControls) {
    if (designer::control_visible(form, name)) taken.push_back(designer::control_rect(form, name));
  }
  const ImVec2 at = free_place_below({box.Min.x - 36.0f, box.Max.y + 3.0f},
                                     {width, kLine * static_cast<float>(lines.size())}, taken, 3.0f);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const float top = at.y + kLine * static_cast<float>(i);
    wf::paint_text_aligned(area, ImRect({at.x, top}, {at.x + 2000.0f, top + kLine}), lines[i], font, kHintColour,
                           wf::alignment(wf::kAlignStart, wf::kAlignStart));
  }
}

}  // namespace

bool cloud_storage_switch(bool enabled, const designer::FormView& form, gui::DrawArea& area, std::uint8_t& cloud_on) {
  const InputOff off(!enabled);
  return flag_box(form, area, "chbEnable", cloud_on);
}

bool ftp_switch(bool enabled, const designer::FormView& form, gui::DrawArea& area, std::uint8_t& ftp_on) {
  const InputOff off(!enabled);
  return flag_box(form, area, "chbEnableFtp", ftp_on);
}

bool encryption_options(bool enabled, const designer::FormView& form, gui::DrawArea& area, std::uint8_t& lock,
                        std::uint8_t& encrypt) {
  const InputOff off(!enabled);
  // Both results are stored before they are combined. Calling flag_box inside the || would leave
  // the second box undrawn in a frame where the first one changed.
  const bool locked = flag_box(form, area, "chbLock", lock);
  const bool encrypted = flag_box(form, area, "chbEncryptDatalog", encrypt);
  return locked || encrypted;
}

bool wake_sources(bool enabled, const designer::FormView& form, gui::DrawArea& area, WakeSources values) {
  const InputOff off(!enabled);
  const bool can0 = flag_box(form, area, "chbWakeOnCan0", values.can0);
  const bool can1 = flag_box(form, area, "chbWakeOnCan1", values.can1);
  const bool alarm = flag_box(form, area, "chbWakeOnAlarm", values.alarm);
  // Switching the alarm on with no repeat mode chosen selects "once", so an enabled alarm starts
  // with a mode. A mode chosen earlier is kept.
  if (alarm && values.alarm != 0 && values.once == 0 && values.every_day == 0 && values.after_sleep == 0) {
    values.once = 1;
    values.every_day = 0;
    values.after_sleep = 0;
  }
  return alarm || can0 || can1;
}

std::uint16_t sleep_timeout_maximum() {
  using haldora_model::buses::LimitModel;
  const auto model =
      static_cast<LimitModel>(common::limit_model_code(common::selected_model().load(std::memory_order_relaxed)));
  const auto limit = haldora_model::buses::field_limits(model, haldora_model::buses::LimitField::SleepTimeout);
  // 1092 applies when the model has no limit for this field. Clamping comes before the cast
  // because converting a double outside the 16-bit range is undefined.
  const double upper = limit ? limit->upper : 1092.0;
  return static_cast<std::uint16_t>(std::clamp(upper, 0.0, 65535.0));
}

// Accepts " +15 " as 15. Gives none for empty text, "0", "12a", a number above `maximum`, or one
// such as "70000" that does not fit 16 bits.
std::optional<std::uint16_t> read_sleep_timeout(std::string_view text, std::uint16_t maximum) {
  std::string_view digits = fenwyr_core::unicode::trim(text);
  // from_chars does not take a leading plus, so one is removed here; a second one makes the text
  // invalid.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint16_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (value < 1 || value > maximum) return std::nullopt;
  return value;
}

// Only the top moves, never the left edge. A block 26 high wanted at 100, over a control from 110
// to 130 with gap 3, goes to 133 and is then tested against all controls again, since the new
// place may hit one that was clear before.
ImVec2 free_place_below(ImVec2 wanted, ImVec2 size, std::span<const ImRect> taken, float gap) {
  ImVec2 at = wanted;
  // Each pass moves below a control the block overlaps, so the top only
  // grows and the passes end.
  for (bool moved = true; moved;) {
    moved = false;
    const ImRect block(at, {at.x + size.x, at.y + size.y});
    for (const ImRect& control : taken) {
      // The second test skips a control that would not move the block further down, which could
      // otherwise repeat forever with a negative gap.
      if (!block.Overlaps(control) || control.Max.y + gap <= at.y) continue;
      at.y = control.Max.y + gap;
      moved = true;
      break;
    }
  }
  return at;
}

std::array<std::string, 2> sleep_timeout_hints(std::uint16_t maximum, std::uint16_t value) {
  if (i18n::current_language() == i18n::UiLanguage::Chinese)
    return {fmt::format("请输入 1 至 {} 分钟。", maximum), fmt::format("当前设置：{} 分钟。", value)};
  return {fmt::format("Enter 1 to {} minutes.", maximum), fmt::format("Current setting: {} min.", value)};
}

bool sleep_timeout(bool enabled, const designer::FormView& form, gui::DrawArea& area, std::uint16_t& minutes,
                   std::uint8_t& wake_on_move) {
  const InputOff off(!enabled);
  const std::uint16_t maximum = sleep_timeout_maximum();
  const ImRect box = designer::control_rect(form, "tbTimeOut");
  const std::uint64_t key = wf::text_box_id(area, box.Min) ^ kTimeoutSalt;
  TimeoutEdit edit = area.memory().read<TimeoutEdit>(key).value_or(TimeoutEdit{std::nullopt, minutes, false, 0});
  // This check must come before the box is drawn, so that the new stored value is what it shows in
  // this frame.
  if (edit.started_from != minutes) {
    // Changed elsewhere: the box lets go of what was typed and shows the
    // stored value again.
    if (edit.typed && edit.editor != 0 && ImGui::GetActiveID() == edit.editor) ImGui::ClearActiveID();
    edit = TimeoutEdit{std::nullopt, minutes, false, edit.editor};
  }
  std::string text = edit.typed.value_or(std::to_string(minutes));
  const gui::Response response = designer::text_box(form, area, "tbTimeOut", text, false);
  edit.editor = response.id;
  bool changed = false;
  if (enabled) {
    if (response.changed) {
      edit.typed = text;
      edit.hint_after_drop = false;
    }
    const ImGuiIO& io = ImGui::GetIO();
    // Escape drops the text before the commit below looks at it, so losing the focus in the same
    // frame stores nothing.
    if (edit.typed && response.has_focus && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
      edit.typed.reset();
    }
    // A mouse press elsewhere commits at once, even if the box still has the focus in this frame.
    const bool press_outside = io.MouseClicked[0] && !box.Contains(io.MousePos);
    if (edit.typed && (response.lost_focus || press_outside)) {
      // With 10 stored and a maximum of 1092, "15" stores 15 and reports a change, "10" reports
      // none, and "1200" leaves 10 in place and shows the hints.
      if (const auto value = read_sleep_timeout(*edit.typed, maximum)) {
        changed = *value != minutes;
        minutes = *value;
        edit.hint_after_drop = false;
      } else {
        edit.hint_after_drop = true;
      }
      edit.typed.reset();
    }
  }
  // Records this function's own commit, so the next frame does not take it for a change from
  // elsewhere.
  edit.started_from = minutes;
  const bool invalid = edit.typed && !read_sleep_timeout(*edit.typed, maximum);
  if (invalid || edit.hint_after_drop) paint_hints(area, form, box, maximum, minutes);
  area.memory().insert(key, std::move(edit));
  const bool moved = flag_box(form, area, "chbWakeOnMove", wake_on_move);
  return changed || moved;
}

// Turns seconds into milliseconds for at most three partitions, each held between 1 and 3600
// seconds. A count of 2 with {0, 5000, 7} gives {1000, 3600000}.
std::vector<std::uint32_t> downsampling_list(std::uint32_t count, const std::array<std::uint32_t, 3>& seconds) {
  std::vector<std::uint32_t> list;
  for (std::uint32_t i = 0; i < std::min<std::uint32_t>(count, 3); ++i) {
    const std::uint32_t s = seconds[i] == 0 ? 1 : std::min<std::uint32_t>(seconds[i], 3600);
    list.push_back(s * 1000);
  }
  return list;
}

bool backup_partitions(bool enabled, const designer::FormView& form, gui::DrawArea& area, ImGuiID parent,
                       BackupPartitions values) {
  const InputOff off(!enabled);
  bool changed = false;
  static constexpr std::array<std::string_view, 4> kBuses = {"checkCan0", "checkCan1", "checkCan2", "checkCan3"};
  for (std::size_t i = 0; i < kBuses.size(); ++i) changed |= flag_box(form, area, kBuses[i], values.buses[i]);

  // An empty list still shows one partition and a longer one shows three.
  const std::uint32_t shown =
      static_cast<std::uint32_t>(std::clamp<std::size_t>(values.downsampling_ms.size(), 1, 3));
  std::uint32_t number = shown;
  if (wf::numeric_box_u32(form, area, "numPartitions", number, 1, 3) && number != shown) changed = true;

  bool rows_changed = false;
  for (std::size_t i = 0; i < 3; ++i) {
    // All three rows are drawn; the first argument is true only for rows within the number just
    // entered, so a new count takes effect in the same frame.
    storage::look::downsampling_combo(number >= i + 1, i, parent, values.working_seconds, rows_changed, form, area);
  }
  changed |= rows_changed;
  // The list is rebuilt only after a change, so showing the page does not normalise a stored list
  // by itself.
  if (changed) {
    std::vector<std::uint32_t> list = downsampling_list(number, values.working_seconds);
    if (list != values.downsampling_ms) values.downsampling_ms = std::move(list);
  }
  return changed;
}

void wipe_secrets(CloudAccount& account) {
  for (std::string* secret : {&account.secret_key, &account.aes_key, &account.access_key}) {
    // The whole capacity is passed, as remains of a longer earlier value can lie past the current
    // length. This has to precede clear(), which only resets the length.
    platform::key_store::wipe(secret->data(), secret->capacity());
    secret->clear();
  }
}

void PublicationRequest::put(CloudAccount account) {
  // An earlier request nobody took has its secrets wiped before the new account replaces it.
  clear();
  account_ = std::move(account);
}

// The exchange leaves the request empty, so it is handed out once; moving from the optional alone
// would leave it engaged. Nothing is wiped here, because the caller receives the account with its
// secrets.
std::optional<CloudAccount> PublicationRequest::take() { return std::exchange(account_, std::nullopt); }

void PublicationRequest::clear() {
  if (account_) wipe_secrets(*account_);
  account_.reset();
}

void publish_to_cloud(gui::DrawArea& area, const ImRect& test_rect, const ImRect& publish_rect,
                      const CloudAccount& account, cloud::look::StorageTestState& test, PublicationRequest& request) {
  // Drawn first, so a test started by this click already blocks publishing through `test.running`
  // below.
  cloud::look::test_storage_button(area, test_rect, account, test);
  // A separate child area lets the publish button be disabled without affecting the caller's area.
  gui::DrawArea scope = area.child(area.rect(), ImHashStr("Haldora-rs/cloud-publish"));
  const bool can = test.running == nullptr && account.s3_type != kGoogleCloudStorage && area.enabled();
  if (!can) scope.disable();
  wf::ButtonStyle style;
  const std::string caption(i18n::tr("Publish to Cloud…"));
  style.text = caption;
  if (!wf::button(scope, style, publish_rect).clicked || !can) return;
  // The client serves only as a check of the settings. On failure its error becomes the pending
  // message and no request is made.
  auto client = haldora_services::s3::client_from_settings(account);
  if (!client) {
    test.message = cloud::look::transfer::PendingMessage{"Publish to Cloud", std::move(client.error()), 3, 255, 0, std::nullopt};
    return;
  }
  request.put(account);
}

}  // namespace haldora::editors::triggers::look

/*
 * Draws one frame of the form on a state that is taken out of the UI memory at the start and put
 * back at the end. The root path comes from the folder's file on the first frame; later changes
 * stay in the state, and nothing here writes the file. A file dialog runs as a job whose result a
 * later frame picks up. The AES key is typed by hand or made from 16 random bytes of the operating
 * system.
 */
#include "cloud_windows/s3_form.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <utility>

#include "cloud_windows/pending_notice.hpp"
#include "cloud_windows/windows.hpp"
#include "fenwyr_core/utf8.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/editors/designer/form.hpp"
#include "haldora/editors/designer/widgets.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/designer/stored_buttons.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/i18n.hpp"
#include "platform/atomic_file.hpp"
#include "platform/random.hpp"

namespace haldora::cloud_windows {

namespace designer = editors::designer;
namespace wf = editors::winforms;

namespace {

// A root path is a short line; a larger file is not one.
constexpr std::uintmax_t kMaxRootPathBytes = 64 * 1024;

constexpr std::string_view kBrowsePicture = "FenwyrApps.FormMain/imageList16.ImageStream/00";
constexpr std::string_view kGeneratePicture = "FenwyrApps.Forms.FormSendCredentialsPassword/btnNewKey.Image";

struct Place {
  std::string_view name;
  float x, y, w, h;
};
// The form's controls where this window puts them.
constexpr std::array<Place, 7> kPlaces{{
    {"label1", 12, 18, 71, 13},
    {"tbPath", 12, 33, 327, 20},
    {"button1", 345, 30, 25, 23},
    {"label2", 12, 69, 185, 13},
    {"tbAes", 12, 85, 327, 20},
    {"btnAES", 345, 81, 24, 25},
    {"button2", 414, 54, 132, 23},
}};

designer::FormView s3_view(const ImRect& rect) {
  const auto [w, h] = common::stored_form_size(kS3Form);
  designer::FormView view = designer::form(kS3Form, rect, {w, h});
  for (const Place& p : kPlaces) {
    // Places are offsets from the form's corner: with rect.Min at (100, 50), tbPath covers (112,
    // 83) to (439, 103).
    const ImVec2 at{rect.Min.x + p.x, rect.Min.y + p.y};
    view.rect_overrides[std::string(p.name)] = ImRect(at, {at.x + p.w, at.y + p.h});
  }
  // 32 characters hold a 128-bit key written in hex, two digits for each of the 16 bytes.
  view = designer::with_property_text(std::move(view), "tbAes", "MaxLength", "32");
  return view;
}

std::string read_root_path(const std::string& folder) {
  auto bytes = platform::atomic_file::read_regular_file(std::filesystem::path(folder) / kRootPathFile,
                                                        kMaxRootPathBytes);
  // A failed read or text that is not valid UTF-8 gives an empty path, so the form opens with an
  // empty box and no notice.
  if (!bytes || !fenwyr_core::utf8::is_valid(*bytes)) return {};
  return std::move(*bytes);
}

void browse_job(file_picker::JobArgs<int, std::optional<std::filesystem::path>> args) {
  std::optional<std::filesystem::path> chosen = file_picker::pick_file(file_picker::FileDialog{});
  // The busy mark and the ticket are let go before the result is sent, so a frame that sees the
  // result no longer finds this job holding them.
  args.busy.reset();
  args.ticket.release();
  args.sender.send(std::move(chosen));
}

gui::Response picture_button(gui::DrawArea& area, const designer::FormView& view, std::string_view name,
                             std::string_view picture, bool flat) {
  wf::ButtonStyle style;
  style.image = picture;
  if (flat) style.flat_colours = std::pair<ImU32, ImU32>{IM_COL32(255, 255, 255, 255), IM_COL32(255, 255, 255, 255)};
  return wf::button(area, style, designer::control_rect(view, name));
}

}  // namespace

bool regular_file_there(const std::string& path) {
  if (path.empty()) return false;
  // Opened without blocking and only looked at: a FIFO or a device named
  // here must not hold up the frame.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat info {};
  // A directory also opens read-only, so the open alone proves nothing. fstat asks about the
  // descriptor and not the path, so the answer is for the file that was opened even if the path
  // changes meanwhile.
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  ::close(fd);
  return regular;
}

void s3_settings_form(const std::string& folder, gui::DrawArea& ui, std::uint64_t state_id) {
  // 1.
  S3FormState state = ui.memory().take<S3FormState>(state_id).value_or(S3FormState{});
  // 2.
  if (!state.loaded) {
    // Set whether or not the read finds anything, so a missing file is tried once and a path the
    // user has cleared is not filled in again.
    state.loaded = true;
    state.root_path = read_root_path(folder);
  }
  if (auto picked = file_picker::poll_job(state.browse, ui.context())) {
    // Three layers: the job has ended, it ended without an error, and a file was chosen. A
    // cancelled dialog stops at the last one and leaves the typed path alone. File names may hold
    // any bytes, hence the repair to UTF-8.
    if (*picked && picked->value()) state.root_path = fenwyr_core::utf8::repair(picked->value()->native());
  }
  // 3.
  const auto [w, h] = common::stored_form_size(kS3Form);
  const ImVec2 origin = ui.rect().Min;
  gui::DrawArea area = ui.child(ImRect(origin, {origin.x + w, origin.y + h}), ui.make_id("s3-form"));
  const wf::FormStyle look(area.context());
  wf::apply_form_style(area);
  const designer::FormView view = s3_view(area.rect());
  designer::label(view, area, "label1", i18n::tr("S3 Root Path"));
  designer::label(view, area, "label2", i18n::tr("AES Key For Configuration Encryption"));
  // 4.
  designer::text_box(view, area, "tbPath", state.root_path, false);
  designer::text_box(view, area, "tbAes", state.aes_key.text(), false, true);
  // 5. The picker runs on its own thread, so the frame goes on meanwhile.
  if (picture_button(area, view, "button1", kBrowsePicture, true).clicked) {
    // The handle has an empty owner: it points at the context without keeping it alive, so the
    // context has to outlast the job.
    file_picker::spawn_job(state.browse, gui::GuiContextHandle(std::shared_ptr<gui::GuiContext>(), &area.context()),
                           std::string("Browse"), true, 0, &browse_job);
  }
  // 6.
  if (picture_button(area, view, "btnAES", kGeneratePicture, false).clicked) {
    std::array<std::uint8_t, 16> bytes{};
    if (auto filled = platform::random::fill_os_random(bytes)) {
      state.aes_key = hex_text(bytes);
    } else {
      // The key already in the box stays when no random bytes could be had.
      state.notice = filled.error();
    }
    // Runs after both branches, so the raw bytes do not stay on the stack; the hex text lives on
    // in the state.
    platform::key_store::wipe(bytes.data(), bytes.size());
  }
  // 7. Only whether a regular file is there; it is not read.
  wf::ButtonStyle send_style;
  const std::string caption(i18n::tr("Send To Logger"));
  send_style.text = caption;
  if (wf::button(area, send_style, designer::control_rect(view, "button2")).clicked) {
    if (regular_file_there(state.root_path)) {
      state.notice.reset();
    } else {
      state.notice = std::string(kNoFileNotice);
    }
  }
  // 8.
  show_pending_notice(area.context(), state_id, state.notice);
  // 9.
  ui.memory().insert(state_id, std::move(state));
}

}  // namespace haldora::cloud_windows

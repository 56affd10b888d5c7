/*
 * Builds, fits and draws the one-row status strip, and runs what its menu and firmware offer
 * start. In each frame show_status_strip has status_strip_view turn the application state into a
 * list of items, lets fit_strip cut the row down to the window's width, then draws what is left.
 * Measuring and drawing have to agree on fonts, icon sizes and padding, or the fitted row would
 * not end where it was reckoned to. Clicks lead back into the application state through
 * connect_from_menu and take_firmware_offer, which check for themselves whether a job may start; a
 * choice of interface is handed back to the caller.
 */
#include "device/status_strip.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>

#include "app/app.hpp"
#include "device/firmware.hpp"
#include "device/jobs.hpp"
#include "device/logger_actions.hpp"
#include "fenwyr_core/unicode.hpp"
#include "haldora_services/imu/maths.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/gui/fonts.hpp"
#include "haldora/i18n.hpp"
#include "haldora/icons.hpp"
#include "haldora/icons/greyed.hpp"
#include "haldora/reflash/jobs.hpp"
#include "kolven_link/model.hpp"
#include "haldora/gui/hover.hpp"

namespace haldora::device {

namespace wf = editors::winforms;
using haldora_services::imu::zvc::HousingFace;
using haldora_services::imu::zvc::ImuConfiguration;

namespace {

// Used both where item_width measures the interface button and where it is drawn: a change here
// moves the two together.
constexpr float kIconSize = 16.0f;
constexpr float kTriangleWidth = 7.0f;
constexpr std::string_view kOfferJobLabel = "Reflash";
// The band under "LOCKED!!!" and the room left and right of the text on it.
constexpr ImU32 kLockedBand = IM_COL32(200, 16, 46, 255);
constexpr float kLockedPadding = 4.0f;

// Labels with a value set into them pick their wording through this instead of i18n::tr, so a
// change to one wording has to be made in both branches at its place of use.
bool chinese() { return i18n::current_language() == i18n::UiLanguage::Chinese; }

// Answers a string of its own, so the result does not depend on how long the argument lives.
std::string trimmed(std::string_view text) { return std::string(fenwyr_core::unicode::trim(text)); }

// The names are the English texts handed to i18n::tr, not what is shown: a change here needs the
// same change in the translations.
std::string_view face_name(HousingFace face) {
  switch (face) {
    case HousingFace::Front: return "Connector end";
    case HousingFace::Back: return "Far end";
    case HousingFace::Top: return "Top (label)";
    case HousingFace::Bottom: return "Bottom";
    case HousingFace::Left: return "Left side";
    case HousingFace::Right: return "Right side";
    case HousingFace::Default: break;
  }
  // Default ends here with an empty name. imu_mounting_text turns Default away before it asks for
  // a name, so the empty one does not reach the strip.
  return {};
}

// Finished counts as settled, whether the update succeeded or not, so the offer can be taken again
// after a failed attempt.
bool update_settled(const ReflashContext& reflash) {
  return reflash.phase != ReflashState::Running && reflash.phase != ReflashState::Confirm;
}

// The last member is may_shorten: a label starts out fixed, and the caller sets the flag on those
// that may be cut.
StripItem label(std::string text) { return {StripItem::Kind::Label, std::move(text), {}, false}; }

}  // namespace

std::optional<std::string> imu_mounting_text(const std::optional<ImuConfiguration>& imu) {
  if (!imu) return std::nullopt;
  // A face left at the firmware's default is no mapping the user made.
  const std::string not_mapped = std::string("IMU: ") + std::string(i18n::tr("not mapped"));
  if (imu->forward_axis == HousingFace::Default || imu->up_axis == HousingFace::Default) return not_mapped;
  // Faces on one axis (the same or opposite ones) give no mounting.
  const auto f = haldora_services::imu::maths::housing_axis(imu->forward_axis);
  const auto u = haldora_services::imu::maths::housing_axis(imu->up_axis);
  // The dot product of the two axes is zero when they stand at right angles. For example (1,0,0)
  // with (0,0,1) gives 0 and goes on, while (1,0,0) with (-1,0,0) gives -1 and counts as not
  // mapped.
  if (f[0] * u[0] + f[1] * u[1] + f[2] * u[2] != 0.0) return not_mapped;
  // The faces and their words are the program's own: they follow the language
  // shown, the sensor's name stays as it is.
  std::string text = "IMU: " + fmt::format(fmt::runtime(i18n::tr("{} forward, {} up")),
                                           i18n::tr(face_name(imu->forward_axis)), i18n::tr(face_name(imu->up_axis)));
  // The manual roll and pitch offsets are what corrects the mounting's tilt.
  if (imu->use_manual_offset) text += i18n::tr(", tilt corrected");
  return text;
}

// Reads the state and draws nothing. The items are pushed in the order they appear, and each early
// return ends the row at the last thing known: without a logger after the bar, with a locked one
// after the lock mark, without a configuration name before the mounting.
StatusStripView status_strip_view(app::App& app) {
  DeviceFields& d = app.device;
  StatusStripView view;
  const std::optional<ConnectedLogger>& logger = d.connected_logger;
  bool connected = false;
  if (d.link) {
    view.network = d.link->is_network();
    connected = true;
  } else if (logger) {
    // While an update runs an unlocked logger leaves this false, yet "Not Connected" is not shown:
    // the text about the update is chosen first below.
    connected = logger->locked;
    // A locked logger has no link, and an update holds the link in its job:
    // the logger is still reached over the interface it was connected on.
    view.network = (logger->locked || d.reflash.running()) && d.over_network;
  } else if (d.reflash.phase == ReflashContext::Phase::Finished && !d.reflash.success) {
    // The update that failed disconnected the logger; until its box is
    // answered the strip names the interface it was on.
    view.network = d.over_network;
  }
  std::string serial = logger ? trimmed(logger->serial) : std::string();
  if (view.network) {
    view.items.push_back(label(std::string(i18n::tr("Interface: Socket "))));
  } else if (logger && d.usb_loggers.size() > 1) {
    // The serial is added when several USB loggers are listed, to tell which one is meant: serial
    // 1234 gives "Interface: USB (1234) ".
    view.items.push_back(label(fmt::format("{}{}) ", chinese() ? "接口：USB (" : "Interface: USB (", serial)));
  } else {
    view.items.push_back(label(std::string(i18n::tr("Interface: USB "))));
  }
  // Over a network this stays empty, so that the menu still lists the same logger's USB row and
  // the user can switch to it.
  if (logger && !view.network) view.menu_serial = serial;
  view.items.push_back({StripItem::Kind::InterfaceButton, {}, {}, false});
  // The order matters: an update and the LTE Check both take the link away, so they have to be
  // asked about before the plain connected state.
  if (d.reflash.running()) {
    view.items.push_back(label(std::string(i18n::tr("Updating firmware…"))));
  } else if (d.lte_handover_serial) {
    // The LTE Check holds the logger's USB link: the logger is there and
    // busy, not gone.
    view.items.push_back(label(std::string(i18n::tr("USB handed to LTE Check"))));
  } else {
    view.items.push_back(label(std::string(i18n::tr(connected ? "CONNECTED" : "Not Connected"))));
  }
  if (logger) {
    const std::string v = trimmed(logger->firmware);
    std::optional<ShippedFirmware> newer;
    // A locked logger gets no offer; its firmware is shown as a plain label.
    if (!logger->locked) newer = newer_shipped_firmware(app);
    if (newer) {
      const auto& n = newer->version;
      // Formatted before the offer is moved into the view further down, because n refers into it.
      const std::string version = fmt::format("{}.{}.{}", n.major, n.minor, n.patch);
      view.items.push_back({StripItem::Kind::FirmwareOffer,
                            chinese() ? fmt::format("固件：{} - 版本过旧", v) : fmt::format("Firmware: {} - Out of date", v),
                            chinese() ? fmt::format("固件 {} 可用。双击进行更新。", version)
                                      : fmt::format("Firmware {} is available. Double-click to update.", version),
                            false});
      view.offer = std::move(newer);
      // The item is shown either way; this flag decides whether it answers the pointer when it is
      // drawn.
      view.offer_clickable = update_settled(d.reflash);
    } else {
      view.items.push_back(label(fmt::format("{}{}", chinese() ? "固件：" : "Firmware: ", v)));
    }
    const std::string micro(i18n::tr("| Micro:"));
    // A missing count and a count of zero both show the bare "| Micro:".
    view.items.push_back(label(logger->micro && *logger->micro > 0 ? fmt::format("{}{}", micro, *logger->micro) : micro));
  }
  view.items.push_back(label("|"));
  if (!logger) return view;
  view.items.push_back(label(std::string(i18n::tr("SN: ")) + serial));
  if (logger->locked) {
    view.items.push_back({StripItem::Kind::Locked, std::string(i18n::tr("LOCKED!!!")), {}, false});
    return view;
  }
  // A job in this slot means the name is still being read, so the row ends with that notice and
  // not with a name that may be out of date.
  if (!d.logger_op_job.slot.empty()) {
    view.items.push_back(label(std::string(i18n::tr("Configuration: reading…"))));
    return view;
  }
  if (!d.config_name) return view;
  view.items.push_back(label(fmt::format("{}{}", chinese() ? "配置：" : "Configuration: ", d.config_name->str())));
  // The flag goes on the item just pushed, so this line has to follow its push_back directly.
  view.items.back().may_shorten = true;
  using kolven_link::model::LoggerModel;
  // The link can be empty here, for instance while an update holds it, so it is tested before it
  // is asked for its kind.
  const LoggerModel model =
      kolven_link::model::logger_model(logger->serial, d.link && d.link->is_network(), d.hardware_model);
  // The mounting is shown for these two models; for others the row ends with the configuration's
  // name.
  if (model == LoggerModel::Zod || model == LoggerModel::Two) {
    if (const auto imu = imu_mounting_text(d.imu_mounting)) {
      view.items.push_back(label("| " + *imu));
      view.items.back().may_shorten = true;
    }
  }
  return view;
}

// Finds the longest cut that fits by halving the range of cuts, which relies on a longer text not
// measuring narrower. With one unit per character and room for 4, "abcdef" has 5 cuts: 3 fits as
// "abc…", 4 is too wide, and the answer is "abc…".
std::string elided(std::string_view text, float room, const std::function<float(std::string_view)>& width) {
  if (width(text) <= room) return std::string(text);
  constexpr std::string_view kMore = "…";
  // The character boundaries, each a place the text may be cut at.
  std::vector<std::size_t> cuts;
  // Bytes of the form 10xxxxxx continue a UTF-8 character, so a cut before one would split it.
  // Starting at 1 leaves out the empty cut, which is dealt with after the search.
  for (std::size_t i = 1; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) cuts.push_back(i);
  std::string best;
  std::size_t low = 0, high = cuts.size();
  while (low < high) {
    // Rounded up so that mid is greater than low: the loop then ends when the two are one apart,
    // and cuts[mid - 1] stays in range.
    const std::size_t mid = (low + high + 1) / 2;
    std::string candidate(text.substr(0, cuts[mid - 1]));
    // A cut never leaves a blank before the mark.
    while (!candidate.empty() && candidate.back() == ' ') candidate.pop_back();
    candidate += kMore;
    if (width(candidate) <= room) {
      // low is the number of the longest cut known to fit, and best holds its text; both have to
      // change together.
      best = std::move(candidate);
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  // Reached without a best when even one character with the mark is too wide, or when the text is
  // a single character and has no cuts.
  if (best.empty() && width(kMore) <= room) best = std::string(kMore);
  return best;
}

// Goes from the right end to the left and stops as soon as the row fits, so the mounting is given
// up before the configuration's name. If the fixed items alone are too wide, the row stays too
// wide.
void fit_strip(std::vector<StripItem>& items, float room, float spacing,
               const std::function<float(const StripItem&)>& width) {
  // A shortened text keeps at least this much of itself, or goes.
  constexpr std::size_t kLeastKept = 6;
  const auto total = [&] {
    float sum = 0.0f;
    for (std::size_t i = 0; i < items.size(); ++i) sum += width(items[i]) + (i > 0 ? spacing : 0.0f);
    return sum;
  };
  // Counting down keeps the lower indices valid when an item is erased. The total is measured anew
  // in each round, since the last one may have changed or removed an item.
  for (std::size_t i = items.size(); i-- > 0 && total() > room;) {
    StripItem& item = items[i];
    if (!item.may_shorten || item.kind != StripItem::Kind::Label) continue;
    // The gap in front of the item remains in this sum, so the shortened text does not run into
    // it.
    const float others = total() - width(item);
    // An item shortened before keeps its full text in hover; starting from that lets a wider row
    // show more of it again.
    const std::string whole = item.hover.empty() ? item.text : item.hover;
    // The measuring function takes a whole item, because the font and padding depend on its kind,
    // so each candidate is tried in a copy.
    StripItem probe = item;
    const auto text_width = [&](std::string_view text) {
      probe.text = std::string(text);
      return width(probe);
    };
    std::string shortened = elided(whole, room - others, text_width);
    const auto kept = static_cast<std::size_t>(std::ranges::count_if(
        shortened, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    // The count includes the "…", hence the extra one: "Config…" counts 7 and stays, "Confi…"
    // counts 6 and is dropped.
    if (kept < kLeastKept + 1 && shortened != whole) {
      items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    item.text = std::move(shortened);
    if (item.text != whole) item.hover = whole;
  }
}

// The first two entries carry a choice and no slot, the rest a slot and no choice; interface_menu
// tells them apart by the slot.
std::vector<InterfaceMenuEntry> interface_menu_entries(const DeviceFields& device,
                                                       const std::optional<std::string>& menu_serial) {
  std::vector<InterfaceMenuEntry> entries;
  entries.push_back({"TCP/IP", kSocketIcon, InterfaceChoice::TcpIp, std::nullopt});
  entries.push_back({menu_serial ? "USB - SN: " + *menu_serial : std::string("USB"), kUsbIcon, InterfaceChoice::Usb,
                     std::nullopt});
  for (const UsbLoggerEntry& row : device.usb_loggers) {
    const std::string serial = trimmed(row.serial);
    // Both sides are trimmed, so padding in the listed serial does not make the connected logger
    // appear twice.
    if (menu_serial && serial == *menu_serial) continue;
    // Rows without a serial share the text "Unknown"; the slot still tells them apart.
    entries.push_back({fmt::format("USB ({})", serial.empty() ? std::string("Unknown") : serial), kUsbIcon,
                       InterfaceChoice::None, row.slot});
  }
  return entries;
}

bool connect_from_menu(app::App& app, std::uint32_t slot) {
  DeviceFields& d = app.device;
  // Tested at the click and not when the menu is drawn, so the entries stay clickable and a click
  // at a busy time does nothing.
  if (!d.connect_job.empty() || is_logger_busy(d) || is_busy(d) || d.quiet) return false;
  start_usb_connect(app, slot);
  return true;
}

bool take_firmware_offer(app::App& app, const ShippedFirmware& offer) {
  DeviceFields& d = app.device;
  // Whatever happens to the job, the user sees the storage pane with the
  // logger's state.
  d.show_storage_pane = true;
  // The update's state is asked again here, so a caller other than the strip is held to the same
  // rule.
  if (!app.context || !d.connected_logger || !d.firmware_file_job.empty() || !update_settled(d.reflash)) return false;
  std::shared_ptr<reflash::FirmwareLoader> loader = d.transports.firmware_loader;
  if (!loader) loader = std::make_shared<reflash::FileFirmwareLoader>();
  ConnectedLogger logger = clone_logger(*d.connected_logger);
  // Takes a copy of the logger, because the original is moved into the device state further down.
  reflash::OfferedFirmwareInputs inputs{offer.path, logger, std::move(loader)};
  file_picker::spawn_job(d.firmware_file_job, app.context, std::string(kOfferJobLabel), true,
                         std::move(inputs), &reflash::load_offered_firmware_job);
  // The busy slot was taken: nothing started.
  if (d.firmware_file_job.empty()) return false;
  // Set after the start is certain: a refused start leaves both fields as they were.
  d.firmware_file_job_link = d.link;
  d.firmware_file_job_logger = std::move(logger);
  return true;
}

namespace {

// An unlabelled selectable takes the click and the highlight; the icon and text are then painted
// over it. The index is pushed as an ID because every entry uses the same "##entry".
bool menu_entry(app::App& app, const InterfaceMenuEntry& entry, std::size_t index) {
  ImGui::PushID(static_cast<int>(index));
  // Taken before the selectable, which moves the cursor on.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImGuiStyle& style = ImGui::GetStyle();
  // With a 13-pixel text line and a padding of 3 this is 16 + 6 = 22, so the icon starts 3 and the
  // text 4.5 pixels down.
  const float height = std::max(kIconSize, ImGui::GetTextLineHeight()) + 2.0f * style.FramePadding.y;
  const float width = std::max(ImGui::GetContentRegionAvail().x,
                               style.IndentSpacing + ImGui::CalcTextSize(entry.text.c_str()).x + 2.0f * style.FramePadding.x);
  const bool clicked = ImGui::Selectable("##entry", false, 0, {width, height});
  ImGui::PopID();
  icons::IconImage image;
  image.address = std::string(entry.icon);
  image.size = kIconSize;
  const ImVec2 icon_at{at.x + style.FramePadding.x, at.y + (height - kIconSize) * 0.5f};
  if (app.context) {
    icons::paint_image(*app.context, image, {icon_at, {icon_at.x + kIconSize, icon_at.y + kIconSize}},
                       ImGui::GetIO().DisplayFramebufferScale.x);
  }
  ImGui::GetWindowDrawList()->AddText(
      {icon_at.x + style.IndentSpacing, at.y + (height - ImGui::GetTextLineHeight()) * 0.5f}, wf::rgb(0x000000),
      entry.text.c_str());
  return clicked;
}

}  // namespace

InterfaceChoice interface_menu(app::App& app, const std::optional<std::string>& menu_serial) {
  InterfaceChoice choice = InterfaceChoice::None;
  const std::vector<InterfaceMenuEntry> entries = interface_menu_entries(app.device, menu_serial);
  std::optional<std::uint32_t> clicked_slot;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!menu_entry(app, entries[i], i)) continue;
    if (entries[i].usb_slot) {
      clicked_slot = entries[i].usb_slot;
    } else {
      choice = entries[i].choice;
      ImGui::CloseCurrentPopup();
    }
  }
  // Connecting waits until the entries are drawn. The answer stays None for such a click, since
  // the caller has nothing left to do.
  if (clicked_slot) connect_from_menu(app, *clicked_slot);
  return choice;
}

namespace {

// How wide an item is drawn on the strip.
float item_width(const StripItem& item) {
  // Has to match the drawing in show_status_strip kind by kind, the bold font and the band's
  // padding included.
  switch (item.kind) {
    case StripItem::Kind::Label: return ImGui::CalcTextSize(item.text.c_str(), item.text.c_str() + item.text.size()).x;
    case StripItem::Kind::InterfaceButton: return kIconSize + kTriangleWidth;
    case StripItem::Kind::Locked:
    case StripItem::Kind::FirmwareOffer: {
      ImFont* bold = gui::registered_bold_font(*ImGui::GetIO().Fonts);
      if (bold) ImGui::PushFont(bold);
      const float width = ImGui::CalcTextSize(item.text.c_str(), item.text.c_str() + item.text.size()).x;
      if (bold) ImGui::PopFont();
      return width + (item.kind == StripItem::Kind::Locked ? 2.0f * kLockedPadding : 0.0f);
    }
  }
  return 0.0f;
}

// The room from the cursor to the window's right edge, less a margin as
// wide as the one the row starts with.
float room_to_right_edge() {
  constexpr float kMargin = 4.0f;
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowSize().x - kMargin;
  // Not below zero, even when the cursor is already past the margin.
  return std::max(right - ImGui::GetCursorScreenPos().x, 0.0f);
}

}  // namespace

InterfaceChoice show_status_strip(app::App& app, gui::GuiContext& context) {
  StatusStripView view = status_strip_view(app);
  // Done before the first item is drawn, as the room is measured from the cursor at the start of
  // the row.
  fit_strip(view.items, room_to_right_edge(), ImGui::GetStyle().ItemSpacing.x, item_width);
  InterfaceChoice choice = InterfaceChoice::None;
  bool first = true;
  for (const StripItem& item : view.items) {
    if (!first) ImGui::SameLine();
    first = false;
    switch (item.kind) {
      case StripItem::Kind::Label:
        ImGui::TextUnformatted(item.text.c_str(), item.text.c_str() + item.text.size());
        // A shortened text shows in full under the pointer.
        if (!item.hover.empty() && ImGui::IsItemHovered()) gui::hover_box(item.hover);
        break;
      case StripItem::Kind::Locked: {
        // White on the light strip can't be read: the white bold text sits
        // on a crimson band of its own.
        ImFont* bold = gui::registered_bold_font(*ImGui::GetIO().Fonts);
        if (bold) ImGui::PushFont(bold);
        const ImVec2 size = ImGui::CalcTextSize(item.text.c_str(), item.text.c_str() + item.text.size());
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // Reserves the place in the layout, which drawing through the draw list does not do by
        // itself.
        ImGui::Dummy({size.x + 2.0f * kLockedPadding, size.y});
        ImDrawList* draw = ImGui::GetWindowDrawList();
        draw->AddRectFilled(at, {at.x + size.x + 2.0f * kLockedPadding, at.y + size.y}, kLockedBand);
        draw->AddText({at.x + kLockedPadding, at.y}, wf::rgb(0xFFFFFF), item.text.c_str(),
                      item.text.c_str() + item.text.size());
        if (bold) ImGui::PopFont();
        break;
      }
      case StripItem::Kind::FirmwareOffer: {
        ImFont* bold = gui::registered_bold_font(*ImGui::GetIO().Fonts);
        if (bold) ImGui::PushFont(bold);
        ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(220, 20, 60, 255));
        const ImVec2 size = ImGui::CalcTextSize(item.text.c_str());
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // The button takes the pointer; the dummy has the same size, so the row does not shift
        // when an update starts or ends.
        if (view.offer_clickable) {
          ImGui::InvisibleButton("##firmware-offer", size);
        } else {
          ImGui::Dummy(size);
        }
        ImGui::GetWindowDrawList()->AddText(at, IM_COL32(220, 20, 60, 255), item.text.c_str());
        ImGui::PopStyleColor();
        if (bold) ImGui::PopFont();
        if (view.offer_clickable && ImGui::IsItemHovered()) {
          gui::hover_box(item.hover);
          // The view sets the offer together with this kind of item, so it holds a value here.
          if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) take_firmware_offer(app, *view.offer);
        }
        break;
      }
      case StripItem::Kind::InterfaceButton: {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float height = std::max(kIconSize, ImGui::GetTextLineHeight());
        const bool clicked = ImGui::InvisibleButton("##interface", {kIconSize + kTriangleWidth, height});
        icons::IconImage image;
        image.address = std::string(view.network ? kSocketIcon : kUsbIcon);
        image.size = kIconSize;
        const ImVec2 icon_at{at.x, at.y + (height - kIconSize) * 0.5f};
        icons::paint_image(context, image, {icon_at, {icon_at.x + kIconSize, icon_at.y + kIconSize}},
                           ImGui::GetIO().DisplayFramebufferScale.x);
        // The middle of the strip right of the icon: with the button at x = 100 it is 100 + 16 +
        // 3.5 = 119.5, and the triangle reaches from 117 to 122.
        const ImVec2 c{at.x + kIconSize + kTriangleWidth * 0.5f, at.y + height * 0.5f};
        ImGui::GetWindowDrawList()->AddTriangleFilled({c.x - 2.5f, c.y - 1.0f}, {c.x + 2.5f, c.y - 1.0f},
                                                      {c.x, c.y + 1.5f}, wf::rgb(0x000000));
        if (clicked) ImGui::OpenPopup("##interface-menu");
        // The strip sits at the window's foot: there the menu opens upwards,
        // so that all of it stays on screen.
        if (at.y + height > ImGui::GetIO().DisplaySize.y * 0.5f) {
          // The pivot {0, 1} puts the menu's lower left corner on the button's upper left one.
          ImGui::SetNextWindowPos({at.x, at.y}, ImGuiCond_Always, {0.0f, 1.0f});
        } else {
          ImGui::SetNextWindowPos({at.x, at.y + height});
        }
        // A copy, so the menu's look is set on it and the style in use changes just by the four
        // values pushed, which are popped again whether or not the menu is open.
        ImGuiStyle menu = ImGui::GetStyle();
        usb_menu_style(menu);
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, menu.FramePadding);
        ImGui::PushStyleVar(ImGuiStyleVar_IndentSpacing, menu.IndentSpacing);
        ImGui::PushStyleColor(ImGuiCol_PopupBg, menu.Colors[ImGuiCol_PopupBg]);
        ImGui::PushStyleColor(ImGuiCol_HeaderHovered, menu.Colors[ImGuiCol_HeaderHovered]);
        if (ImGui::BeginPopup("##interface-menu")) {
          choice = interface_menu(app, view.menu_serial);
          ImGui::EndPopup();
        }
        ImGui::PopStyleColor(2);
        ImGui::PopStyleVar(2);
        break;
      }
    }
  }
  return choice;
}

}  // namespace haldora::device

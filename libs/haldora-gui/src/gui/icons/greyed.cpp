/*
 * Makes greyed versions of named icons for disabled controls and draws the menu entries that show
 * them. icon_texture prefers an SVG document, falls back to a PNG, and stores each outcome in the
 * context's memory under a hashed id; paint_image draws the result, loading by address when there
 * is no texture. For entries, menu_entry leaves an empty icon slot and paint_entry_icon fills it,
 * shifted by the measured bounds of the icon's visible pixels. with_hover_text then adds the
 * translated hover text, and relies on the entry still being ImGui's last item.
 */
#include "haldora/icons/greyed.hpp"

#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "haldora/i18n.hpp"
#include "haldora/icons.hpp"
#include "haldora/svg_icon/render.hpp"
#include "haldora/gui/hover.hpp"

namespace haldora::icons {
namespace {

// Side of the icon slot in points. It has to equal kSlot in menu_entry, which reserves the space
// that paint_entry_icon draws into.
constexpr float kEntrySlot = 24.0f;
constexpr float kEntryOpacity = 0.7f;

// One FNV-1a round per byte, chained through the hash passed in so that several fields can be
// folded into one id.
std::uint64_t mix(std::uint64_t hash, std::string_view text) {
  for (const unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return (hash ^ 0x1f) * 0x100000001b3ull;  // a separator, so ("ab","c") and ("a","bc") differ
}

// The fixed first text keeps these ids apart from other entries in the same memory. The kind
// matters because a is a pixel size for "svg" but an enlarged flag for "png".
std::uint64_t greyed_id(std::string_view kind, std::string_view name, std::uint64_t a, std::uint64_t b) {
  std::uint64_t hash = mix(0xcbf29ce484222325ull, "haldora::icons::icon_texture");
  hash = mix(hash, kind);
  hash = mix(hash, name);
  hash = mix(hash, std::to_string(a));
  return mix(hash, std::to_string(b));
}

// A greyed texture, or none for an attempt that failed.
struct GreyedEntry {
  gui::TextureHandle texture;
};

struct DecodedPng {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

std::optional<DecodedPng> decode_png(std::span<const std::uint8_t> bytes) {
  // stb_image takes the length as an int, so a longer input is refused before the cast could wrap.
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
  int w = 0, h = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
  if (pixels == nullptr) return std::nullopt;
  // Owns the stb buffer from here on, so it is released even if the copy below throws.
  const std::unique_ptr<stbi_uc, void (*)(void*)> owned(pixels, stbi_image_free);
  DecodedPng out{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), {}};
  out.rgba.assign(pixels, pixels + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  return out;
}

// Carries an address instead of a texture, which makes paint_image load the ungreyed icon through
// the context.
IconImage plain(std::string_view name, float size) {
  return {nullptr, std::string(kAddressPrefix) + std::string(name), size, gui::TextureOptions::linear()};
}

float current_pixels_per_point() { return std::max(ImGui::GetIO().DisplayFramebufferScale.x, 1.0f); }

}  // namespace

// Gives the opacity a whole-number form for ids and texture names. 0.7f is slightly below 0.7, so
// its product is just under 700; rounding gives 700 where truncation would give 699.
std::uint32_t opacity_thousandths(float opacity) {
  const double scaled = std::round(1000.0 * static_cast<double>(opacity));
  if (!(scaled > 0.0)) return 0;  // negative and NaN
  if (scaled >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(scaled);
}

// Works in place on RGBA with straight alpha; an incomplete pixel at the end is left alone. The
// constant 0.38 lifts dark colours, so contrast shrinks: black becomes 97 and white 226. Alpha is
// scaled separately, for example 200 at opacity 0.7 becomes 140.
void grey_pixels(std::span<std::uint8_t> rgba, float opacity) {
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const float alpha = std::round(static_cast<float>(rgba[i + 3]) * opacity);
    rgba[i + 3] = static_cast<std::uint8_t>(std::clamp(alpha, 0.0f, 255.0f));
    float v = 0.2125f * (static_cast<float>(rgba[i]) / 255.0f) + 0.2577f * (static_cast<float>(rgba[i + 1]) / 255.0f) +
              0.0361f * (static_cast<float>(rgba[i + 2]) / 255.0f) + 0.38f;
    v = std::min(v, 1.0f);
    const auto g = static_cast<std::uint8_t>(std::clamp(std::round(v * 255.0f), 0.0f, 255.0f));
    rgba[i] = rgba[i + 1] = rgba[i + 2] = g;
  }
}

IconImage icon_texture(gui::GuiContext& context, std::string_view name, float size, float opacity,
                       float pixels_per_point) {
  const float wanted = pixels_per_point * size;
  // Physical pixels: size 24 at scale 1.5 gives 36. NaN is caught first because clamp would pass
  // it through to the cast; the bounds keep the raster between 1 and 1024 pixels.
  const auto px = static_cast<std::uint32_t>(std::isnan(wanted) ? 1.0f : std::clamp(std::round(wanted), 1.0f, 1024.0f));
  const std::uint32_t a = opacity_thousandths(opacity);
  auto& memory = context.memory();
  const auto ready = [&](gui::TextureHandle texture) {
    return IconImage{std::move(texture), {}, size, gui::TextureOptions::linear()};
  };

  if (const svg_icon::SvgIcon* document = svg_document(name)) {
    // The pixel size is part of the id, since an SVG is rendered anew for each size.
    const std::uint64_t id = greyed_id("svg", name, px, a);
    // A stored entry without a texture marks an earlier failure: the SVG is not rendered again and
    // control goes on to the PNG lookup below.
    if (auto entry = memory.read<GreyedEntry>(id)) {
      if (entry->texture) return ready(entry->texture);
    } else {
      auto image = svg_icon::render(*document, static_cast<float>(px));
      gui::TextureHandle texture;
      if (image) {
        grey_pixels(image->pixels, opacity);
        texture = gui::upload_texture(context.texture_manager(),
                                      "disabled:" + std::string(name) + "@" + std::to_string(px) + "px a" +
                                          std::to_string(a),
                                      image->width, image->height, image->pixels, gui::TextureOptions::linear());
      }
      // Stored even when the texture is null, so a document that fails is not rendered on every
      // frame.
      memory.insert(id, GreyedEntry{texture});
      if (texture) return ready(std::move(texture));
    }
  }

  const auto picked = pick_variant(name, wanted);
  if (!picked) return plain(name, size);
  // The size is left out, because the PNG's pixels are the same at each size. The enlarged flag is
  // in, because it selects different sampling options and so needs a texture of its own.
  const std::uint64_t id = greyed_id("png", picked->picture->name, picked->enlarged ? 1 : 0, a);
  if (auto entry = memory.read<GreyedEntry>(id)) {
    // After a failed decode the caller gets the ungreyed icon rather than nothing.
    return entry->texture ? ready(entry->texture) : plain(name, size);
  }
  auto decoded = decode_png(picked->picture->bytes);
  gui::TextureHandle texture;
  if (decoded) {
    grey_pixels(decoded->rgba, opacity);
    texture = gui::upload_texture(
        context.texture_manager(), "disabled:" + picked->picture->name + " a" + std::to_string(a), decoded->width,
        decoded->height, decoded->rgba,
        picked->enlarged ? gui::TextureOptions::nearest_magnified() : gui::TextureOptions::linear());
  }
  memory.insert(id, GreyedEntry{texture});
  return texture ? ready(std::move(texture)) : plain(name, size);
}

IconImage icon_texture(gui::GuiContext& context, std::string_view name, float size, float opacity) {
  return icon_texture(context, name, size, opacity, current_pixels_per_point());
}

void paint_image(gui::GuiContext& context, const IconImage& image, const ImRect& rect, float pixels_per_point) {
  gui::TextureHandle texture = image.texture;
  if (!texture) {
    // At least one pixel per side, so an empty rect still yields a valid size hint.
    const auto px = [&](float side) { return static_cast<std::uint32_t>(std::max(1.0f, std::round(side * pixels_per_point))); };
    const auto load = context.load_texture(image.address, image.options,
                                           gui::SizeHint::of_size(px(rect.GetWidth()), px(rect.GetHeight())));
    // A picture that is still loading or has failed draws nothing in this frame; the next call
    // asks again.
    if (load.state != gui::TextureLoad::State::Ready || !load.texture) return;
    texture = load.texture;
  }
  ImGui::GetWindowDrawList()->AddImage(texture->manager()->draw_id(texture->id()), rect.Min, rect.Max, {0, 0}, {1, 1},
                                       IM_COL32_WHITE);
}

// Returns the edges of the visible part as fractions of the picture, so the result holds at
// whatever size the icon is drawn. Empty sides, too few bytes or no pixel above the alpha limit
// give a default ContentBox.
ContentBox content_box_of(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || rgba.size() < std::size_t{width} * height * 4) return {};
  std::vector<std::uint32_t> columns(width, 0), rows(height, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // Faint pixels, such as soft edges and shadows with alpha 40 or less, do not count as
      // content.
      if (rgba[(std::size_t{y} * width + x) * 4 + 3] > 40) {
        ++columns[x];
        ++rows[y];
      }
    }
  }
  // First and one past the last index whose count reaches a tenth of the
  // largest (at least 1).
  const auto span_of = [](const std::vector<std::uint32_t>& counts) -> std::optional<std::pair<std::uint32_t, std::uint32_t>> {
    // Sparse columns or rows at the rim are ignored: counts {0, 1, 30, 0, 25, 2} give threshold 3
    // and the span 2 to 5, gap included. The minimum of 1 keeps a blank picture from matching. The
    // size check above guarantees that counts is not empty.
    const std::uint32_t threshold = std::max<std::uint32_t>(1, *std::max_element(counts.begin(), counts.end()) / 10);
    std::optional<std::pair<std::uint32_t, std::uint32_t>> found;
    for (std::uint32_t i = 0; i < counts.size(); ++i) {
      if (counts[i] < threshold) continue;
      if (!found) found = std::pair{i, i + 1};
      found->second = i + 1;
    }
    return found;
  };
  const auto across = span_of(columns);
  if (!across) return {};
  const auto down = span_of(rows);
  if (!down) return {};
  const auto w = static_cast<float>(width), h = static_cast<float>(height);
  return {static_cast<float>(across->first) / w, static_cast<float>(down->first) / h,
          static_cast<float>(across->second) / w, static_cast<float>(down->second) / h};
}

// Measures each name once per process and keeps the box, the default one included when nothing
// could be read. The lock is held while measuring, so two threads do not measure the same icon.
ContentBox entry_content_box(std::string_view name) {
  static std::mutex mutex;
  static std::unordered_map<std::string, ContentBox> boxes;
  std::lock_guard lock(mutex);
  if (auto it = boxes.find(std::string(name)); it != boxes.end()) return it->second;
  ContentBox box;
  std::optional<svg_icon::RgbaImage> rendered;
  // Only fractions are kept, so this size sets the precision of the measurement and not the size
  // drawn.
  if (const svg_icon::SvgIcon* document = svg_document(name)) rendered = svg_icon::render(*document, 96.0f);
  if (rendered) {
    box = content_box_of(rendered->pixels, rendered->width, rendered->height);
  } else if (const auto& index = picture_index(); index.contains(std::string(name))) {
    const EmbeddedPicture& picture = index.at(std::string(name));
    // The largest variant gives the finest measurement; the base picture serves when it has no
    // others.
    const EmbeddedPicture* largest = picture.at3x ? picture.at3x : picture.at2x ? picture.at2x : &picture;
    if (auto decoded = decode_png(largest->bytes)) box = content_box_of(decoded->rgba, decoded->width, decoded->height);
  }
  boxes.emplace(std::string(name), box);
  return box;
}

// Moves the visible part to one point from the slot's left edge and centres it vertically. With
// left 0.125 the content starts at 3 points, so dx is -2. With top 0.25 and bottom 0.875 dy is
// -1.5, which becomes -2 at scale 1 and stays -1.5 at scale 2. Rounding is done in physical
// pixels; the scale must not be zero.
ImVec2 entry_icon_shift(const ContentBox& box, float pixels_per_point) {
  const float ppp = pixels_per_point;
  const float dx = std::round((1.0f - box.left * kEntrySlot) * ppp) / ppp;
  const float dy = std::round((0.5f - (box.top + box.bottom) / 2.0f) * kEntrySlot * ppp) / ppp;
  return {dx, dy};
}

void paint_entry_icon(gui::GuiContext& context, const ImRect& entry, std::optional<std::string_view> name,
                      bool enabled) {
  if (!name) return;
  const float ppp = current_pixels_per_point();
  const ImVec2 shift = entry_icon_shift(entry_content_box(*name), ppp);
  // Mirrors menu_entry's layout: the slot begins after the frame padding and is centred in the
  // row's height.
  const float left = entry.Min.x + ImGui::GetStyle().FramePadding.x + shift.x;
  const float top = entry.GetCenter().y - kEntrySlot / 2.0f + shift.y;
  const ImRect rect{{left, top}, {left + kEntrySlot, top + kEntrySlot}};
  const IconImage image = enabled ? plain(*name, kEntrySlot) : icon_texture(context, *name, kEntrySlot, kEntryOpacity, ppp);
  paint_image(context, image, rect, ppp);
}

}  // namespace haldora::icons

namespace haldora::common {

EntryResponse menu_entry(const char* caption, bool enabled) {
  constexpr float kSlot = 24.0f;
  // The caption is the entry's identity, so two entries in one window need different captions; a
  // "##" suffix tells them apart without being drawn.
  ImGui::PushID(caption);
  ImGui::BeginGroup();
  // The disabled entry keeps full opacity: the grey caption and the greyed
  // icon already mark it.
  ImGui::PushStyleVar(ImGuiStyleVar_DisabledAlpha, 1.0f);
  if (!enabled) ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0x6D, 0x6D, 0x6D, 0xFF));
  ImGui::BeginDisabled(!enabled);
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 text = ImGui::CalcTextSize(caption, nullptr, true);
  // With padding (4, 3), inner spacing 4 and a caption of 80 by 13, the entry measures 116 by 30.
  const ImVec2 size{style.FramePadding.x + kSlot + style.ItemInnerSpacing.x + text.x + style.FramePadding.x,
                    std::max(kSlot, text.y) + 2.0f * style.FramePadding.y};
  // Read before ItemSize, which moves the cursor on to the next item.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // In a menu the entry takes the menu's whole width, as the toolkit's own
  // menu items do, so the pointer anywhere on the row chooses it; the
  // layout still counts only its caption, so the menu keeps fitting the
  // widest caption.
  const bool in_menu = (ImGui::GetCurrentWindowRead()->Flags & ImGuiWindowFlags_Popup) != 0;
  const float row_width = in_menu ? std::max(size.x, ImGui::GetContentRegionAvail().x) : size.x;
  EntryResponse response;
  ImGui::ItemSize(size);
  const ImRect row({at.x, at.y}, {at.x + row_width, at.y + size.y});
  const ImGuiID id = ImGui::GetID("##entry");
  bool hovered = false;
  bool held = false;
  // ItemAdd returns false for a clipped row, which then takes no input and reports no click.
  if (ImGui::ItemAdd(row, id)) response.clicked = ImGui::ButtonBehavior(row, id, &hovered, &held) && enabled;
  // A chosen entry closes its menu (and the menus it was opened from), as
  // the toolkit's own menu items do.
  if (response.clicked && (ImGui::GetCurrentWindowRead()->Flags & ImGuiWindowFlags_Popup) != 0)
    ImGui::CloseCurrentPopup();
  // Refers to the row just added, so it has to be asked before EndGroup makes the group the last
  // item. ImGui reports no hover for a disabled item here.
  response.hovered = ImGui::IsItemHovered();
  response.rect = row;
  ImDrawList* painter = ImGui::GetWindowDrawList();
  if (response.hovered && enabled) {
    // Goes into the draw list before the caption, so the text lies on top.
    painter->AddRectFilled(response.rect.Min, response.rect.Max,
                           ImGui::GetColorU32(ImGui::IsItemActive() ? ImGuiCol_ButtonActive : ImGuiCol_ButtonHovered),
                           style.FrameRounding);
  }
  painter->AddText({at.x + style.FramePadding.x + kSlot + style.ItemInnerSpacing.x,
                    at.y + (size.y - text.y) / 2.0f},
                   ImGui::GetColorU32(ImGuiCol_Text), caption, ImGui::FindRenderedTextEnd(caption));
  ImGui::EndDisabled();
  if (!enabled) ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  ImGui::EndGroup();
  ImGui::PopID();
  return response;
}

// Call it right after the entry: hover_box places its box by ImGui's last item. An empty
// translation leaves the response as it came.
EntryResponse with_hover_text(gui::GuiContext& context, EntryResponse response, std::string_view text) {
  const std::string_view translated = i18n::tr(text);
  if (translated.empty()) return response;
  response.hover_text = std::string(translated);
  if (response.hovered) {
    // The frame number lets a reader tell a current record from an old one, since the single id is
    // overwritten at each hover and not cleared here.
    context.memory().insert(kHoverRecordId, HoverRecord{ImGui::GetFrameCount(), response.hover_text});
    gui::hover_box(response.hover_text);
  }
  return response;
}

}  // namespace haldora::common

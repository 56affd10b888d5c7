#include "haldora/gui/font_set.hpp"

#include <imgui.h>
#include <imgui_freetype.h>

#include <algorithm>
#include <cmath>

#include "haldora/gui/font_metrics.hpp"

namespace haldora::gui {
namespace {

ImFont* proportional_font(const ImFontAtlas& atlas) {
  return atlas.Fonts.empty() ? ImGui::GetFont() : atlas.Fonts[0];
}

}  // namespace

std::string_view FontSet::intern(std::string_view name) {
  // Family names are few (the form and list families); a deque keeps each
  // string where it was made.
  static std::mutex mutex;
  static std::deque<std::string> names;
  std::lock_guard lock(mutex);
  for (const auto& n : names) {
    if (n == name) return n;
  }
  return names.emplace_back(name);
}

const FontSet::Family* FontSet::find(const std::vector<Family>& families, std::string_view name) const {
  for (const auto& f : families) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

bool FontSet::has_family(std::string_view name) const {
  std::lock_guard lock(mutex_);
  return find(current_.families, name) != nullptr;
}

FontSet::Definition& FontSet::pending_locked() {
  if (!pending_) pending_ = std::make_unique<Definition>(current_);
  return *pending_;
}

void FontSet::insert_font(std::string_view name, FontBytes bytes) {
  std::lock_guard lock(mutex_);
  auto& next = pending_locked();
  const std::string_view kept = intern(name);
  for (auto& f : next.fonts) {
    if (f.name == kept) {
      f.bytes = std::move(bytes);
      return;
    }
  }
  next.fonts.push_back({kept, std::move(bytes)});
}

void FontSet::add_to_family(std::string_view family, std::string_view font, FontPriority priority) {
  std::lock_guard lock(mutex_);
  auto& next = pending_locked();
  const std::string_view name = intern(family);
  auto it = std::find_if(next.families.begin(), next.families.end(), [&](const Family& f) { return f.name == name; });
  if (it == next.families.end()) {
    next.families.push_back({name, {}});
    it = next.families.end() - 1;
  }
  const std::string_view kept = intern(font);
  if (priority == FontPriority::Highest) {
    it->fonts.insert(it->fonts.begin(), kept);
  } else {
    it->fonts.push_back(kept);
  }
}

ResolvedFont FontSet::resolve(const FontId& id, float pixels_per_point) {
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  if (!id.proportional()) {
    const int pixels = static_cast<int>(std::lround(id.size * pixels_per_point));
    std::lock_guard lock(mutex_);
    for (const auto& s : sized_) {
      if (s.pixels == pixels && s.family == id.family) return {s.font, id.size};
    }
    if (pixels > 0 && find(current_.families, id.family) != nullptr) {
      const bool asked = std::any_of(requests_.begin(), requests_.end(), [&](const Sized& r) {
        return r.pixels == pixels && r.family == id.family;
      });
      if (!asked) requests_.push_back({intern(id.family), pixels, nullptr});
    }
  }
  return {proportional_font(atlas), id.size};
}

bool FontSet::apply(ImFontAtlas& atlas, const unsigned short* ranges) {
  std::lock_guard lock(mutex_);
  if (pending_) {
    // A family whose fonts changed gets new atlas fonts when next asked for;
    // the old ones stay in the atlas (1.86 cannot remove a font) unused.
    std::erase_if(sized_, [&](const Sized& s) {
      const Family* before = find(current_.families, s.family);
      const Family* after = find(pending_->families, s.family);
      return after == nullptr || before == nullptr || before->fonts != after->fonts;
    });
    current_ = std::move(*pending_);
    pending_.reset();
  }
  if (requests_.empty()) return false;
  if (atlas.FontBuilderIO == nullptr) atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  bool added = false;
  for (auto& request : requests_) {
    const Family* family = find(current_.families, request.family);
    if (family == nullptr) continue;
    ImFont* made = nullptr;
    std::optional<float> first_span;
    for (std::string_view font_name : family->fonts) {
      auto font = std::find_if(current_.fonts.begin(), current_.fonts.end(),
                               [&](const Font& f) { return f.name == font_name; });
      if (font == current_.fonts.end() || !font->bytes.data || font->bytes.data->empty()) continue;
      ImFontConfig config;
      // The bytes stay the font set's; the atlas only reads them.
      config.FontDataOwnedByAtlas = false;
      config.FontNo = font->bytes.face;
      config.MergeMode = made != nullptr;
      // A fallback draws one em as large as the family's first font does.
      float pixels = static_cast<float>(request.pixels);
      if (made == nullptr) {
        first_span = span_locked(font->bytes);
      } else {
        pixels = merged_pixel_size(pixels, first_span, span_locked(font->bytes));
        if (pixels < kSmallMergedPixels) config.RasterizerMultiply = kSmallMergedInk;
      }
      const std::size_t n = std::min<std::size_t>(font_name.size(), sizeof(config.Name) - 1);
      std::copy_n(font_name.data(), n, config.Name);
      config.Name[n] = '\0';
      auto* bytes = const_cast<std::uint8_t*>(font->bytes.data->data());
      ImFont* f = atlas.AddFontFromMemoryTTF(bytes, static_cast<int>(font->bytes.data->size()),
                                             pixels, &config, ranges);
      // 1.86 copies bytes it does not own; the copy goes back at once and the
      // atlas reads the font set's bytes (which outlive it) in place, so a
      // family at several sizes never holds the Chinese face twice.
      ImFontConfig& added = atlas.ConfigData.back();
      if (added.FontDataOwnedByAtlas && added.FontData != bytes) {
        IM_FREE(added.FontData);
        added.FontData = bytes;
        added.FontDataOwnedByAtlas = false;
      }
      atlas_bytes_.push_back(font->bytes.data);
      if (made == nullptr) made = f;
    }
    if (made == nullptr) continue;
    request.font = made;
    sized_.push_back(request);
    added = true;
  }
  requests_.clear();
  if (!added) return false;
  atlas.Build();
  return true;
}

std::optional<float> FontSet::span_locked(const FontBytes& bytes) {
  const std::pair<const void*, int> key{bytes.data.get(), bytes.face};
  if (auto found = spans_.find(key); found != spans_.end()) return found->second;
  const std::optional<float> span = face_span_in_ems(*bytes.data, bytes.face);
  spans_.emplace(key, span);
  return span;
}

std::vector<std::string> FontSet::family_fonts(std::string_view family) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  if (const Family* f = find(current_.families, family)) {
    for (auto n : f->fonts) names.emplace_back(n);
  }
  return names;
}

std::size_t FontSet::atlas_font_count() const {
  std::lock_guard lock(mutex_);
  return sized_.size();
}

}  // namespace haldora::gui

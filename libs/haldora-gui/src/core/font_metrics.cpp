/*
 * Measures with FreeType how tall a font face is from ascender to descender, in ems, and uses two
 * such spans to bring a fallback font's em close to the main font's. A failed measurement gives an
 * empty optional, which merged_pixel_size answers with the unchanged size.
 */
#include "haldora/gui/font_metrics.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>

namespace haldora::gui {
namespace {

// One FreeType library for a measurement, freed with its face.
class Measure {
 public:
  Measure() {
    if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
  }
  ~Measure() {
    // The face goes first: FT_Done_FreeType also destroys the library's faces, so the other order
    // would free it twice.
    if (face_ != nullptr) FT_Done_Face(face_);
    if (library_ != nullptr) FT_Done_FreeType(library_);
  }
  Measure(const Measure&) = delete;
  Measure& operator=(const Measure&) = delete;

  FT_Library library() const { return library_; }
  FT_Face* face() { return &face_; }

  std::optional<float> span() const {
    if (face_ == nullptr || face_->units_per_EM == 0) return std::nullopt;
    const float span = static_cast<float>(face_->ascender - face_->descender) / static_cast<float>(face_->units_per_EM);
    if (!(span > 0.0f)) return std::nullopt;
    return span;
  }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

}  // namespace

std::optional<float> face_span_in_ems(std::span<const std::uint8_t> bytes, int face) {
  Measure measure;
  if (measure.library() == nullptr || bytes.empty()) return std::nullopt;
  // FreeType reads the bytes in place, so they must outlive the face, which is gone when this
  // function returns.
  if (FT_New_Memory_Face(measure.library(), bytes.data(), static_cast<FT_Long>(bytes.size()), face, measure.face()) != 0)
    return std::nullopt;
  return measure.span();
}

std::optional<float> face_span_in_ems(const std::filesystem::path& file, int face) {
  Measure measure;
  if (measure.library() == nullptr) return std::nullopt;
  if (FT_New_Face(measure.library(), file.c_str(), face, measure.face()) != 0) return std::nullopt;
  return measure.span();
}

float merged_pixel_size(float pixel_size, std::optional<float> main_span, std::optional<float> fallback_span) {
  if (!main_span || !fallback_span) return pixel_size;
  // With 16 pixels, a main span of 1.2 and a fallback span of 1.5 this gives 20.
  return std::max(1.0f, std::round(pixel_size * *fallback_span / *main_span));
}

}  // namespace haldora::gui

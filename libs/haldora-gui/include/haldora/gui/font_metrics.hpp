#pragma once
// Sizes for merging a fallback face into a main face. The toolkit's FreeType
// builder gives a face's pixel size to the height from its ascender to its
// descender; faces that span more ems there (Noto Sans CJK: 1.448 em, DejaVu
// Sans: 1.164 em) come out smaller at the same pixel size. A fallback merged
// at the size that gives both faces one em looks as large as the main face.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace haldora::gui {

// The ascender-to-descender height of a face in ems; nothing when the bytes
// or the file hold no readable face of that index.
std::optional<float> face_span_in_ems(std::span<const std::uint8_t> bytes, int face);
std::optional<float> face_span_in_ems(const std::filesystem::path& file, int face);

// The whole-pixel size at which a fallback of `fallback_span` draws one em
// as large as the main face of `main_span` at `pixel_size` (whole pixels keep
// its strokes on the pixel grid). Without both spans, `pixel_size`.
float merged_pixel_size(float pixel_size, std::optional<float> main_span, std::optional<float> fallback_span);

// Below this size a merged CJK face gets a little more ink: its thin strokes
// otherwise look soft next to the hinted Latin face.
inline constexpr float kSmallMergedPixels = 14.0f;
inline constexpr float kSmallMergedInk = 1.2f;

}  // namespace haldora::gui

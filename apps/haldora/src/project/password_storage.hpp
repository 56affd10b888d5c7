#pragma once
// The once-per-run offer to keep the saved S3 and FTP passwords encrypted:
// the body of its window and the frame's raise.

#include <cstdint>

#include "haldora/gui/draw_area.hpp"

namespace haldora::app {
struct App;
}

namespace haldora::project {

inline constexpr std::uint8_t kPasswordsDeclined = 1, kPasswordsProtect = 2, kPasswordsKeep = 3,
                              kPasswordsNone = 255;

// The three paragraphs and the three buttons; the answer of a clicked button
// (2 encrypt, 3 keep for now, 1 keep and don't ask again), 255 while none.
std::uint8_t password_storage_body(app::App& app, gui::DrawArea& area);

// Raises the offer when it was not made in this run, nothing else is asked
// or runs, and the account store holds passwords in the current format.
void offer_password_storage(app::App& app);

}  // namespace haldora::project

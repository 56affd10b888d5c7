#pragma once
// The logger's report texts as the device pane shows them. The link's
// report (and the card text of the SD card read) is built in English for
// the console too; the pane writes the parts that are words in the language
// shown, and leaves what the logger reported (names, numbers, units and
// error texts) as it is.

#include <string>
#include <string_view>

namespace haldora::device {

// A value of the Logger Info grid in the language shown.
std::string shown_info_value(std::string_view value);

// The card line of the SD card read ("Version : …     Type: …") in the
// language shown; a text of another form is returned as it is.
std::string shown_card_text(std::string_view card_text);

}  // namespace haldora::device

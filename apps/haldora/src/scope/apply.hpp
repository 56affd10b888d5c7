#pragma once
// Decoded channels arriving at a log tab: the scope's new channel list (the
// colour and visibility a channel had survive under its display name), the
// GNSS track, the event markers, the data range with an initial view, and
// fresh playback, selection and cursor measurements. GUI thread only.

#include "scope/extract.hpp"
#include "zvd_view/viewer.hpp"

namespace haldora::scope {

void apply_channels(zvd_view::ZvdLogTab& tab, data::ChannelExtraction extraction);

}  // namespace haldora::scope

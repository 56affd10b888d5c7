#pragma once
// The formats a download of logs can be saved in, as the Download drop-downs
// of the SD card and the cloud logs list them: the label shown (never
// translated) and the extension of the files it makes ("zvd": the logs as
// they are).

#include <array>
#include <string_view>

namespace haldora::logs {

struct DownloadFormat {
  std::string_view label;
  std::string_view extension;
};

inline constexpr std::array<DownloadFormat, 9> kDownloadFormats = {{
    {"Zov data (ZVD)", "zvd"},
    {"MDF4", "mf4"},
    {"CAN ASCII", "asc"},
    {"Vector BLF", "blf"},
    {"PCAN Trace", "trc"},
    {"Comma separated trace", "cst"},
    {"CSV", "csv"},
    {"Parquet", "parquet"},
    {"MATLAB", "mat"},
}};

}  // namespace haldora::logs

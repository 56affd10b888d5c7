#include "haldora_services/s3/parts.hpp"

#include <chrono>
#include <limits>

#include "haldora_services/s3/answers.hpp"
#include "text.hpp"

namespace haldora_services::s3 {

namespace {

template <class T>
T number_or_zero(std::optional<std::string> text) {
  if (!text) return 0;
  const auto value = detail::parse_decimal(*text);
  if (!value || *value > std::numeric_limits<T>::max()) return 0;
  return static_cast<T>(*value);
}

}  // namespace

std::optional<UploadParts> list_upload_parts(const S3Client& client, const MultipartUpload& upload) {
  using fenwyr_core::date::parse_rfc3339;
  UploadParts out;
  std::optional<std::string> marker;
  for (std::size_t page = 0; page < kPartPageLimit; ++page) {
    std::vector<QueryPair> query{{"uploadId", upload.upload_id}};
    if (marker) query.emplace_back("part-number-marker", *marker);
    auto answer = send_signed(client, "GET", upload.key, query, {}, std::nullopt, std::chrono::system_clock::now(),
                              std::nullopt, nullptr);
    if (!answer || answer->status != 200) return std::nullopt;
    const std::string body = detail::valid_utf8(
        std::string_view(reinterpret_cast<const char*>(answer->body.data()), answer->body.size()));
    for (const auto element : xml_element_texts(body, "Part")) {
      UploadPart part;
      part.part_number = number_or_zero<std::uint32_t>(xml_first_text(element, "PartNumber"));
      part.size = number_or_zero<std::uint64_t>(xml_first_text(element, "Size"));
      part.last_modified = xml_first_text(element, "LastModified").value_or("");
      if (const auto at = parse_rfc3339(part.last_modified); at && (!out.latest || *at > *out.latest)) {
        out.latest = at;
      }
      out.parts.push_back(std::move(part));
    }
    const auto truncated = xml_first_text(body, "IsTruncated");
    marker = xml_first_text(body, "NextPartNumberMarker");
    if (truncated != "true" || !marker || marker->empty()) {
      if (!out.latest) out.latest = parse_rfc3339(detail::trim(upload.initiated));
      return out;
    }
  }
  return std::nullopt;
}

}  // namespace haldora_services::s3

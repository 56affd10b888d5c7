// The storage's answers are outside input: any bytes as a listing page, an
// error answer or a Last-Modified header give a result that stays inside the
// text. A listed object keeps the prefix off its key, every element text is
// a view into the answer, and a decoded text never grows; the sentence of a
// refused request is made from any body.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "haldora_services/s3.hpp"
#include "haldora_services/s3/answers.hpp"
#include "haldora_services/s3/bucket.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace s3 = haldora_services::s3;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  for (const std::string_view tag : {"Key", "Contents", "CommonPrefixes", "Prefix", "UploadId", "Message"}) {
    for (const std::string_view inner : s3::xml_element_texts(text, tag)) {
      if (inner.data() < text.data() || inner.data() + inner.size() > text.data() + text.size()) std::abort();
    }
    if (auto first = s3::xml_first_text(text, tag); first && first->size() > size) std::abort();
  }
  if (s3::decode_character_references(text).size() > size) std::abort();

  std::vector<s3::S3Object> objects;
  s3::read_contents(text, "ZOV_SN1234567/", objects);
  for (const auto& object : objects) {
    if (object.key.size() > size || object.last_modified.size() > size) std::abort();
  }
  (void)s3::parse_rfc2822(text);
  (void)s3::is_logger_folder_name(text);

  // The same bytes as the body of a refused request.
  auto client = s3::client_from_settings([] {
    haldora_model::accounts::CloudAccount account;
    account.s3_type = 1;
    account.endpoint = "http://127.0.0.1:9";
    account.bucket = "logs";
    account.region = "eu-west-1";
    account.access_key = "AKIDEXAMPLE";
    account.secret_key = "secret";
    return account;
  }());
  if (client) {
    haldora_services::http::HttpResponse answer;
    answer.status = size > 0 ? static_cast<std::uint16_t>(400 + data[0] % 104) : 403;
    answer.body.assign(data, data + size);
    for (const auto access : {s3::S3Access::List, s3::S3Access::Read, s3::S3Access::Write}) {
      (void)s3::error_text(*client, answer, access);
    }
  }
  return 0;
}

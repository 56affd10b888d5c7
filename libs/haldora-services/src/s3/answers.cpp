/*
 * Reads S3's XML answers by plain text search and turns refused requests into sentences that tell
 * the user which setting to check. xml_element_texts cuts out raw elements, and xml_first_text
 * takes one value from such a piece and decodes its character references. error_text uses the
 * latter for the error code, message and region, then weighs them with the headers and the HTTP
 * status. A separate check decides whether a name has the form of a logger's folder. Nothing here
 * keeps state between calls.
 */
#include "haldora_services/s3/answers.hpp"

#include "fenwyr_core/common.hpp"
#include "fenwyr_core/utf8.hpp"
#include "text.hpp"

namespace haldora_services::s3 {

namespace {

// The longest reference name looked at, between "&" and ";".
constexpr std::size_t kMaxReferenceName = 9;

// Digits only, after one optional "+": "41" in base 16 gives 4 * 16 + 1 = 65, the letter A.
// Surrogates and values above 0x10FFFF are refused because they have no valid UTF-8 form.
std::optional<std::uint32_t> parse_code_point(std::string_view digits, int base) {
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    // Checked on each round, so the value entering the next multiplication is below 2^32 and the
    // 64-bit sum cannot overflow, however many digits follow.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// The replacement of one reference name, or nothing when it is not one.
std::optional<std::string> reference_value(std::string_view name) {
  if (name == "amp") return "&";
  if (name == "lt") return "<";
  if (name == "gt") return ">";
  if (name == "quot") return "\"";
  if (name == "apos") return "'";
  if (!name.starts_with('#')) return std::nullopt;
  name.remove_prefix(1);
  std::optional<std::uint32_t> code;
  // "#x41" is read in base 16 and "#65" in base 10; both give "A".
  if (name.starts_with('x') || name.starts_with('X')) {
    code = parse_code_point(name.substr(1), 16);
  } else {
    code = parse_code_point(name, 10);
  }
  if (!code) return std::nullopt;
  std::string out;
  fenwyr_core::utf8::append(out, static_cast<char32_t>(*code));
  return out;
}

std::string in_quotes(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  out.append(text);
  out.push_back('"');
  return out;
}

// "<tag>" or "</tag>".
std::string tag_text(std::string_view opening, std::string_view tag) {
  std::string out;
  out.reserve(opening.size() + tag.size() + 1);
  out.append(opening).append(tag).push_back('>');
  return out;
}

}  // namespace

// Makes a single pass and does not look at its own output again, so "&amp;lt;" becomes "&lt;" and
// not "<". Anything that is not a known reference stays as written.
std::string decode_character_references(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, amp - i));
    const std::size_t semi = text.find(';', amp + 1);
    // Skips far-off semicolons, so a stray "&" does not take a long stretch of text for a name.
    // The longest code point, "#x10FFFF", has 8 characters and fits.
    if (semi != std::string_view::npos && semi - amp - 1 <= kMaxReferenceName) {
      if (auto value = reference_value(text.substr(amp + 1, semi - amp - 1))) {
        out.append(*value);
        i = semi + 1;
        continue;
      }
    }
    // Emits the "&" alone and resumes right after it, so a reference inside the rejected stretch
    // is still found: "&x&lt;" gives "&x<".
    out.push_back('&');
    i = amp + 1;
  }
  return out;
}

// Finds the first "<tag>" at any depth, so pass one element's text to stay within that element. A
// tag with attributes or a namespace prefix does not match. A missing tag or closing tag gives
// nothing, while an empty element gives an empty string.
std::optional<std::string> xml_first_text(std::string_view text, std::string_view tag) {
  const std::string open = tag_text("<", tag);
  const std::string close = tag_text("</", tag);
  const std::size_t start = text.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  const std::size_t inner = start + open.size();
  const std::size_t end = text.find(close, inner);
  if (end == std::string_view::npos) return std::nullopt;
  // Trimming comes before decoding, so white space written as a reference, such as "&#32;",
  // survives at the ends of a value.
  return decode_character_references(detail::trim(text.substr(inner, end - inner)));
}

// Returns views into the given text, which must outlive them. They stay undecoded because they
// still hold inner tags: decoding here would turn an "&lt;" in a key into markup before
// xml_first_text searches it.
std::vector<std::string_view> xml_element_texts(std::string_view text, std::string_view tag) {
  const std::string open = tag_text("<", tag);
  const std::string close = tag_text("</", tag);
  std::vector<std::string_view> out;
  std::size_t from = 0;
  while (true) {
    const std::size_t start = text.find(open, from);
    if (start == std::string_view::npos) break;
    const std::size_t inner = start + open.size();
    const std::size_t end = text.find(close, inner);
    if (end == std::string_view::npos) break;
    out.push_back(text.substr(inner, end - inner));
    from = end + close.size();
  }
  return out;
}

// Goes from the most telling evidence to the least: a region hint, then the status alone if there
// is no error code, then the known codes, then the code and message as received. The access
// argument says what the caller was trying to do.
std::string error_text(const S3Client& client, const http::HttpResponse& answer, S3Access access) {
  const std::string body = detail::valid_utf8(
      std::string_view(reinterpret_cast<const char*>(answer.body.data()), answer.body.size()));
  const std::string code = xml_first_text(body, "Code").value_or("");
  const std::string message = xml_first_text(body, "Message").value_or("");
  const std::string status = std::to_string(answer.status);
  const std::string bucket = in_quotes(client.bucket);

  std::optional<std::string> header_region;
  for (const auto& [name, value] : answer.headers) {
    if (fenwyr_core::common::equals_ignore_ascii_case(name, "x-amz-bucket-region")) {
      header_region = value;
      break;
    }
  }
  std::string hint;
  // The header is preferred and, once present, the body's Region is not consulted, even if the
  // header is empty.
  if (header_region) {
    hint = *header_region;
  } else if (code == "AuthorizationHeaderMalformed") {
    hint = xml_first_text(body, "Region").value_or("");
  }

  // With settings on "us-east-1" and a hint of "eu-central-1", the user is told to switch. A hint
  // equal to the set region explains nothing, so the checks below go on.
  if (!hint.empty() && hint != client.region) {
    return "Bucket " + bucket + " is in region " + hint + ", but these settings use " + client.region + ". Choose " +
           hint + " as the Region.";
  }
  // Without a Code element the body is empty or not an S3 error, as from a proxy or another web
  // server, so the status is all there is to go by.
  if (code.empty()) {
    switch (answer.status) {
      case 301:
        return "Bucket " + bucket + " is in another region than " + client.region +
               ". Choose the bucket's region as the Region.";
      case 403:
        return "The storage refused the request (HTTP 403). Check the Access Key and the Secret Key.";
      case 404:
        return "Bucket " + bucket + " was not found on " + client.host +
               " (HTTP 404). Check the bucket name and the Endpoint.";
      default:
        return "The storage answered HTTP " + status + ", which is not an S3 answer. Check the Endpoint.";
    }
  }
  if (code == "PermanentRedirect" || code == "TemporaryRedirect") {
    const std::string endpoint = xml_first_text(body, "Endpoint").value_or("");
    const std::string pointer = endpoint.empty() ? "" : " (AWS points to " + endpoint + ")";
    return "Bucket " + bucket + " is in another region than " + client.region + pointer +
           ". Choose the bucket's region as the Region.";
  }
  if (code == "AccessDenied" || code == "AllAccessDisabled") {
    // Each case returns. A new S3Access value without a case would drop through to the general
    // sentence at the end.
    switch (access) {
      case S3Access::List:
        return "The credentials are valid, but they are not allowed to list bucket " + bucket +
               " (AccessDenied). The access key needs s3:ListBucket on it.";
      case S3Access::Read:
        return "The credentials are valid, but they are not allowed to read from bucket " + bucket +
               " (AccessDenied). The access key needs s3:GetObject on it (and s3:ListBucket, or a missing file is "
               "refused too).";
      case S3Access::Write:
        return "The credentials are valid, but they are not allowed to write to bucket " + bucket +
               " (AccessDenied). The access key needs s3:PutObject on it.";
    }
  }
  if (code == "NoSuchBucket") {
    return "Bucket " + bucket + " does not exist on " + client.host + " (NoSuchBucket). Check the bucket name" +
           (client.is_aws ? " and the Region" : " and the Endpoint") + ".";
  }
  if (code == "InvalidAccessKeyId") {
    return "The Access Key is not known to " + std::string(client.is_aws ? "AWS" : "the storage server") +
           " (InvalidAccessKeyId). Check the Access Key.";
  }
  if (code == "SignatureDoesNotMatch") {
    return "The Secret Key does not match the Access Key, or the Region is not the one " +
           std::string(client.is_aws ? "the bucket" : "the server") +
           " expects (SignatureDoesNotMatch). Check the Secret Key and the Region.";
  }
  if (code == "RequestTimeTooSkewed") {
    return "This PC's clock is too far from the storage server's time (RequestTimeTooSkewed). Correct the PC's date "
           "and time and try again.";
  }
  if (code == "InvalidBucketName") return bucket + " is not a valid bucket name (InvalidBucketName).";
  if (!message.empty()) return "The storage refused the request: " + code + ": " + message + " (HTTP " + status + ").";
  return "The storage refused the request: " + code + " (HTTP " + status + ").";
}

// Accepts a non-empty name followed by the serial part: "Pump_SN1234567" passes, while
// "_SN1234567" alone has just 10 characters and fails. The length test also keeps the tail
// subtraction below from wrapping.
bool is_logger_folder_name(std::string_view name) {
  constexpr std::size_t kTail = 10;  // "_SN" and seven digits
  if (name.size() <= kTail || name.starts_with('.')) return false;
  for (std::size_t i = 0; i < name.size();) {
    const auto d = fenwyr_core::utf8::decode_at(name, i);
    const char32_t c = d.code_point;
    // Refuses the C0 and C1 control characters and DEL. Bytes that do not decode as UTF-8 are
    // stepped over, not refused.
    if (d.valid && (c <= 0x1F || (c >= 0x7F && c <= 0x9F))) return false;
    // These are characters Windows does not allow in file names. The test for c < 0x80 must come
    // before the cast: U+012F cut to one byte would be 0x2F, a "/", and a legal letter would be
    // refused.
    if (d.valid && c < 0x80 && std::string_view("/\\:<>\"|?*").find(static_cast<char>(c)) != std::string_view::npos) {
      return false;
    }
    i += d.length;
  }
  const std::string_view tail = name.substr(name.size() - kTail);
  if (!tail.starts_with("_SN")) return false;
  for (const char c : tail.substr(3)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace haldora_services::s3

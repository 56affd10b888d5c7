#pragma once
// Reading the storage's answers: a small text-search reader for the few
// elements the bucket operations need (no XML library: namespaces and
// attributes play no part), the sentence for an error answer, and the test
// that picks the loggers' folders out of a bucket's top-level folders.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "haldora_services/http.hpp"
#include "haldora_services/s3.hpp"

namespace haldora_services::s3 {

// What a refused request tried to do; it chooses the wording of an
// access-denied answer.
enum class S3Access : std::uint8_t { List = 0, Read = 1, Write = 2 };

// The text of the first "<tag>...</tag>", trimmed (Unicode white space) and
// with its character references decoded; nothing when either tag is
// missing. An opening tag with attributes is not found.
std::optional<std::string> xml_first_text(std::string_view text, std::string_view tag);

// The raw inner texts of every "<tag>...</tag>" in order, as views into
// `text`; each search goes on after the last closing tag, so the text is
// read once from front to back. An opening tag without a closing one ends
// the list.
std::vector<std::string_view> xml_element_texts(std::string_view text, std::string_view tag);

// Replaces &amp; &lt; &gt; &quot; &apos; and numeric references (&#NN;
// &#xHH;, one "+" allowed after "#" or "#x") by their characters. Anything
// else (unknown names, surrogates, values above U+10FFFF or 32 bits, names
// longer than 9 bytes) keeps its "&" as written.
std::string decode_character_references(std::string_view text);

// The user's sentence for an error answer of the storage.
std::string error_text(const S3Client& client, const http::HttpResponse& answer, S3Access access);

// A logger's folder: longer than 10 bytes, no leading ".", no control
// character nor any of / \ : < > " | ? *, ending in "_SN" and 7 digits.
bool is_logger_folder_name(std::string_view name);

}  // namespace haldora_services::s3

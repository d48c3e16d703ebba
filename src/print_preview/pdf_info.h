#pragma once
// Puts a document's title, creating application and keywords into a PDF
// without rewriting it: the input stays byte for byte and an incremental
// update is appended (a new information dictionary object, a cross-reference
// section with its one entry, and a trailer chained to the previous section
// by /Prev). Only the shape this needs is read: the last classic trailer
// with /Size, /Root, /ID and /Info, and the old dictionary's /Producer and
// /CreationDate. A file of another shape (cross-reference streams, no
// /Size or /Root, numbers that don't fit the update) gives nothing and the
// caller keeps its bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace mosk::pdf_info {

struct PdfInfoFields {
  std::string title;
  std::string creator;
  std::string keywords;
};

// The input followed by the update, or none.
std::optional<std::string> append_info_update(std::string_view pdf, const PdfInfoFields& fields);

// The pieces, each on a byte range; positions are offsets into it.
//
// An unsigned number after optional white space: its value and the position
// after its digits. None without digits or beyond 64 bits.
std::optional<std::pair<uint64_t, size_t>> read_uint(std::string_view bytes, size_t pos);
// The position after the first occurrence of `key` not followed by an ASCII
// letter or digit.
std::optional<size_t> find_key(std::string_view bytes, std::string_view key);
// The content of the dictionary whose "<<" is at `start` (strings and
// nested dictionaries skipped), as offsets [begin, end) of `bytes`.
std::optional<std::pair<size_t, size_t>> find_dict_end(std::string_view bytes, size_t start);
// The content of object `number` `generation`'s dictionary, the last such
// object in the bytes.
std::optional<std::string_view> find_object_dict(std::string_view bytes, uint64_t number, uint64_t generation);
// A literal or hex string at `pos` (after white space), with its delimiters.
std::optional<std::string_view> read_string_value(std::string_view bytes, size_t pos);
// An array's text at `pos` (after white space), "[" to the first "]".
std::optional<std::string_view> read_array(std::string_view bytes, size_t pos);
// A text (UTF-8) as a UTF-16BE hex string with a byte-order mark: "Ab" ->
// "<FEFF00410062>". Invalid UTF-8 bytes become U+FFFD.
std::string utf16_hex_string(std::string_view text);

}  // namespace mosk::pdf_info

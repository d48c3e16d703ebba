/*
 * Holds the parts of record reading that need no template: error wordings, key ordering of parsed
 * objects, and functions over a whole text. Those last ones run one TextReader over the text and
 * call finish at the end, so anything but white space after the value fails. The object reader
 * asks keys_sorted first and builds a sorted_view only when the answer is no.
 */
#include "json/record.h"

#include <algorithm>

namespace mosk::json {

namespace detail {

std::string variant_list(const std::vector<std::string_view>& names) {
  std::string out;
  auto quoted = [&](std::string_view n) {
    out += '`';
    out += n;
    out += '`';
  };
  if (names.size() == 1) {
    quoted(names[0]);
  } else if (names.size() == 2) {
    quoted(names[0]);
    out += " or ";
    quoted(names[1]);
  } else {
    out += "one of ";
    for (size_t i = 0; i < names.size(); ++i) {
      if (i) out += ", ";
      quoted(names[i]);
    }
  }
  return out;
}

std::string unknown_variant(std::string_view text, const std::vector<std::string_view>& names) {
  std::string out = "unknown variant `" + std::string(text) + "`, ";
  // Caught here because variant_list would give a bare "one of " for an empty list.
  if (names.empty()) return out + "there are no variants";
  return out + "expected " + variant_list(names);
}

std::string elements_text(size_t n) { return std::to_string(n) + (n == 1 ? " element" : " elements"); }

std::string with_elements(std::string_view prefix, size_t n) {
  return std::string(prefix) + " with " + elements_text(n);
}

// The comparison is strict, so two equal neighbouring keys also count as unsorted. Objects with
// fewer than two members pass.
bool keys_sorted(const Json::object_t& members) {
  for (size_t i = 1; i < members.size(); ++i)
    if (!(members.data()[i - 1].first < members.data()[i].first)) return false;
  return true;
}

// The result points into `members`, which must outlive it and stay unchanged meanwhile.
std::vector<std::pair<std::string_view, const Json*>> sorted_view(const Json::object_t& members) {
  std::vector<std::pair<std::string_view, const Json*>> out;
  out.reserve(members.size());
  for (const auto& m : members) out.emplace_back(m.first, &m.second);
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

}  // namespace detail

Json parse(std::string_view text) {
  TextReader r(text);
  Json v = r.read_value();
  r.finish();
  return v;
}

void check_text(std::string_view text) {
  TextReader r(text);
  r.skip_value();
  r.finish();
}

std::vector<std::string> string_values(std::string_view text, std::optional<std::string_view> key) {
  std::vector<std::string> out;
  const TextReader::StringVisitor keep = [&](std::optional<std::string_view> member, std::string_view value) {
    // Without a key every string is kept; with one, a string whose `member` is none never matches.
    // The value is copied into `out`.
    if (!key || member == key) out.emplace_back(value);
  };
  TextReader r(text);
  r.skip_value(&keep);
  r.finish();
  return out;
}

}  // namespace mosk::json

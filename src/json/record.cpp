#include "json/record.h"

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
  if (names.empty()) return out + "there are no variants";
  return out + "expected " + variant_list(names);
}

std::string elements_text(size_t n) { return std::to_string(n) + (n == 1 ? " element" : " elements"); }

std::string with_elements(std::string_view prefix, size_t n) {
  return std::string(prefix) + " with " + elements_text(n);
}

}  // namespace detail

Json parse(std::string_view text) {
  TextReader r(text);
  Json v = r.read_value();
  r.finish();
  return v;
}

}  // namespace mosk::json

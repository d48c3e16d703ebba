#include "records/loopback.h"

#include "util/unicode.h"

namespace mosk::records {

std::string pairing_label(std::string_view body) {
  std::optional<std::string> label;
  try {
    label = json::read_text<PairBody>(body).label;
  } catch (const json::ReadError&) {
  }
  if (!label) return "Chrome";
  // Control characters go first, so one that stands between two letters
  // (a tab, a line break) joins them; the white space left then separates.
  std::string out;
  bool pending_space = false;
  size_t chars = 0;
  size_t pos = 0;
  while (pos < label->size() && chars < 60) {
    char32_t c = next_code_point(*label, pos);
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) continue;
    if (is_white_space(c)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) {
      out += ' ';
      ++chars;
      pending_space = false;
      if (chars == 60) break;
    }
    append_utf8(out, c);
    ++chars;
  }
  return out.empty() ? "Chrome" : out;
}

}  // namespace mosk::records

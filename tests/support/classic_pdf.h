#pragma once
// A PDF of the classic shape, made in code for tests and benchmarks: the
// objects numbered from 1 (the first is the catalog), the cross-reference
// table with their offsets, and a trailer with /Size and /Root.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace mosk::testing {

// `trailer_more`: further trailer entries ("/Info 4 0 R"); `ending`: what
// follows "%%EOF".
inline std::string classic_pdf(const std::vector<std::string>& objects, std::string_view trailer_more = "",
                               std::string_view ending = "\n") {
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char entry[24];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    out += entry;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R ";
  if (!trailer_more.empty()) out.append(trailer_more).append(" ");
  out += ">>\nstartxref\n" + std::to_string(xref) + "\n%%EOF";
  out += ending;
  return out;
}

}  // namespace mosk::testing

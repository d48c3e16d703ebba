#pragma once
// The fixture of the permit file tests: files made in code and sent as the
// interface sends them (base64 data URLs), and what lands in the temporary
// folder.
#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "permit_test.h"
#include "util/base64.h"
#include "util/files.h"

namespace mosk::testing {

class PermitFilesTest : public PermitTest {
 protected:
  // A small PDF-like file, different for each tag.
  static std::string pdf(std::string_view tag) { return "%PDF-1.7\n% " + std::string(tag) + "\n%%EOF\n"; }
  static std::string data_url(std::string_view bytes, std::string_view mime = "application/pdf") {
    return "data:" + std::string(mime) + ";base64," + base64_encode(bytes);
  }

  Json attach(const std::string& slot, const std::string& bytes, const std::string& name = "plan.pdf") {
    return ok("byggesak_slot_attach_file", {{"slotId", slot}, {"fileName", name}, {"dataUrl", data_url(bytes)}});
  }
  Answer attach_url(const std::string& slot, const std::string& url, const std::string& name = "plan.pdf") {
    return call("byggesak_slot_attach_file", {{"slotId", slot}, {"fileName", name}, {"dataUrl", url}});
  }

  int64_t image_rows() { return count_of("SELECT COUNT(*) FROM images"); }

  // The names in the temporary folder, sorted.
  std::vector<std::string> temp_names() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(temp_dir())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::string contents(const std::string& path) { return read_file_bytes(path); }
};

}  // namespace mosk::testing

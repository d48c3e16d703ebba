/*
 * Names and writes the copies of stored files that are handed to a viewer. copy_name puts a prefix
 * and part of the content hash before the result of safe_name, and both hash and name pass through
 * append_safe_chars. write then joins the finished name to the folder and returns the full path.
 */
#include "byggesak/temp_copy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "error/app_error.h"
#include "util/ascii.h"
#include "util/files.h"
#include "util/unicode.h"

namespace mosk::byggesak::temp_copy {

namespace {


// Every character but letters, digits, space, "-", "." and "_" as one "_":
// no separator, drive colon or control character reaches a file name.
void append_safe_chars(std::string& out, std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    // Works on whole code points, not bytes: "å" is kept, and "€", three bytes in UTF-8, becomes a
    // single "_".
    char32_t c = next_code_point(text, pos);
    bool keep = c == U' ' || c == U'-' || c == U'.' || c == U'_' || is_alphabetic(c) || is_numeric(c);
    if (keep) append_utf8(out, c);
    else out += '_';
  }
}

}  // namespace

std::string safe_name(std::string_view name, std::string_view extension) {
  std::string out;
  out.reserve(name.size() + extension.size() + 1);
  append_safe_chars(out, name);
  const std::string suffix = "." + std::string(extension);
  if (!ascii_iends_with(out, suffix)) out += suffix;
  return out;
}

std::string copy_name(std::string_view prefix, std::string_view hash, std::string_view name,
                      std::string_view extension) {
  std::string out(prefix);
  // A hash shorter than 12 characters is taken whole. Prefix "mosk_byggesak_", hash
  // "0123456789abcdef", name "report" and extension "pdf" give
  // "mosk_byggesak_0123456789ab_report.pdf".
  append_safe_chars(out, hash.substr(0, 12));
  out += '_';
  return out + safe_name(name, extension);
}

std::string write(const std::filesystem::path& dir, const std::string& file_name, std::string_view bytes) {
  const std::filesystem::path path = dir / file_name;
  try {
    write_file_atomic(path, bytes, FileAccess::Private);
  } catch (const std::system_error& e) {
    // Only the system's message is passed on, not the path; exceptions of other types go through
    // unchanged.
    throw AppError::invalid("could not write temp file: " + e.code().message());
  }
  return path_text(path);
}


}  // namespace mosk::byggesak::temp_copy

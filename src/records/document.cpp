/*
 * Checks a project's document header before it is stored, reads a stored one back, and works out
 * the letter after a given revision letter. check_document fills a fresh copy through the helpers
 * above it, so the caller's header stays unchanged and a failed check yields no partial result.
 * load_document does not run these checks.
 */
#include "records/document.h"

#include <array>

#include "error/app_error.h"
#include "records/tasks.h"
#include "util/debug_text.h"
#include "util/unicode.h"

namespace mosk::records {

namespace {

constexpr std::array<std::string_view, 5> kStatuses = {"draft", "for_comment", "for_approval", "approved",
                                                       "for_ordering"};
constexpr size_t kMaxRevisions = 200;
constexpr size_t kMaxLine = 500;

// The match is exact: neither case nor surrounding spaces are forgiven, so "Draft" is refused.
void check_status(const std::string& status) {
  for (std::string_view s : kStatuses)
    if (status == s) return;
  throw AppError::invalid("unknown document status " + debug_quote(status));
}

std::string one_line(std::string_view text, std::string_view label) {
  // The length is counted in characters after trimming, not in bytes; the loop then refuses
  // control characters, among them tab, line break and U+007F to U+009F.
  std::string_view t = trim(text);
  bool ok = char_count(t) <= kMaxLine;
  for (size_t pos = 0; ok && pos < t.size();) {
    char32_t c = next_code_point(t, pos);
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) ok = false;
  }
  if (!ok)
    throw AppError::invalid(std::string(label) + " must be under " + std::to_string(kMaxLine) +
                            " characters on one line");
  return std::string(t);
}

std::string check_letter(std::string_view letter) {
  std::string up = to_upper(trim(letter));
  // The size is in bytes, which equals letters here because the loop lets only A to Z through: "
  // ab " becomes "AB", while an empty or four-letter text is refused.
  bool ok = !up.empty() && up.size() <= 3;
  for (char c : up) ok = ok && c >= 'A' && c <= 'Z';
  if (!ok) throw AppError::invalid("revision letter must be A-Z, got " + debug_quote(up));
  return up;
}

}  // namespace

ProjectDocument check_document(const ProjectDocument& doc) {
  if (doc.revisions.size() > kMaxRevisions) throw AppError::invalid("too many revisions");
  ProjectDocument out;
  out.revisions.reserve(doc.revisions.size());
  for (const DocumentRevision& r : doc.revisions) {
    DocumentRevision n;
    n.letter = check_letter(r.letter);
    std::string_view date = trim(r.date);
    if (!parse_ymd(date)) throw AppError::invalid("revision date must be YYYY-MM-DD, got " + debug_quote(r.date));
    n.date = std::string(date);
    n.change = one_line(r.change, "revision change");
    check_status(r.status);
    n.status = r.status;
    out.revisions.push_back(std::move(n));
  }
  out.address = one_line(doc.address, "address");
  out.project_no = one_line(doc.project_no, "project number");
  out.property_no = one_line(doc.property_no, "property number");
  out.document_no = one_line(doc.document_no, "document number");
  check_status(doc.status);
  out.status = doc.status;
  return out;
}

ProjectDocument load_document(const std::optional<std::string>& stored) {
  if (!stored) return ProjectDocument{};
  try {
    return json::read_text<ProjectDocument>(*stored);
  } catch (const json::ReadError&) {
    return ProjectDocument{};
  }
}

std::string next_revision_letter(std::string_view letter) {
  if (letter.empty()) return "A";
  std::string out(letter);
  // Works like a carry from the right: in "AZ" the Z turns to A and the A to B, giving "BA"; "ZZ"
  // runs out of places and becomes "AAA".
  for (size_t i = out.size(); i-- > 0;) {
    if (out[i] != 'Z') {
      ++out[i];
      return out;
    }
    out[i] = 'A';
  }
  return "A" + out;
}

}  // namespace mosk::records

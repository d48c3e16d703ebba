#pragma once
// PDF form values: what the user typed into the fillable form of one
// attachment revision, kept as one JSON text (never parsed here) that every
// save replaces whole; and, per stored content, whether the PDF has a form
// at all (images.pdf_form_type, the interface's verdict cached by hash). The
// stored PDF is never changed; the interface fills a copy on demand, which
// write_filled_copy puts in the temporary folder for the desktop's viewer.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.h"
#include "dispatch/write.h"
#include "json/record.h"
#include "json/record_instances.h"

namespace mosk::byggesak::form_values {

struct FormValues {
  std::string attachment_id;
  std::string values_json;
  std::string updated_at;
  bool operator==(const FormValues&) const = default;
};
inline auto json_record(json::Tag<FormValues>) {
  using R = FormValues;
  return json::record<R>("FormValues",
      json::field("attachment_id", &R::attachment_id),
      json::field("values_json", &R::values_json),
      json::field("updated_at", &R::updated_at));
}

inline constexpr std::array<std::string_view, 3> kAllowedFormType = {"none", "acroform", "xfa"};

// The values saved for the attachment, or none; the attachment is not checked.
std::optional<FormValues> get(db::Connection& conn, std::string_view attachment_id);
// Saves the values of the live attachment (AppError Invalid "byggesak
// attachment not found: ID" otherwise), one change row "upsert"; returns them
// as saved, stamped with the command's time.
FormValues save(dispatch::Write& w, const std::string& attachment_id, const std::string& values_json);

// The cached form type of the content, or none (not inspected, or no row).
std::optional<std::string> form_type(db::Connection& conn, std::string_view hash);
// Caches the form type (already checked against kAllowedFormType); a hash
// with no row changes nothing.
void set_form_type(db::Connection& conn, std::string_view hash, std::string_view type);

// Writes the filled PDF of the data URL (any media type) as
// "mosk_byggesak_filled_<uuid>_<safe name>.pdf" in `dir` and returns its
// path; every call makes a new file. AppError Invalid: "Expected a PDF data
// URL.", "Expected a base64 PDF data URL.", "Invalid base64: ...", "Filled
// PDF is too large (N MB). Limit is 50 MB.", "could not write temp file: ...".
std::string write_filled_copy(const std::filesystem::path& dir, std::string_view data_url,
                              std::string_view file_name);

}  // namespace mosk::byggesak::form_values

// Read and written once, in byggesak/form_values.cpp.
MOSK_JSON_RECORD_EXTERN(mosk::byggesak::form_values::FormValues)

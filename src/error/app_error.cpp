/*
 * Builds the application's error value and its text forms. An error carries a kind, a text, two
 * numbers whose meaning depends on the kind, and an optional system error number. The named
 * factories fill these fields, and the constructor makes the display text from them once; to_json
 * sends that text with the kind's name, while diagnostic builds a more detailed form from the raw
 * fields when called. Exceptions of other types enter through app_error_from, which picks the
 * matching conversion.
 */
#include "error/app_error.h"

#include <array>

#include "error/sqlite_error.h"
#include "json/convert.h"
#include "util/debug_text.h"

namespace mosk {

namespace {

// Must stand in the order of AppError::Kind, since kind_name uses the enumerator's value as the
// index. A new kind needs its name at the same place.
constexpr std::array<std::string_view, 12> kKindNames = {
    "NotAMoskFile",    "SchemaTooNew",    "NoProjectOpen",           "AlreadyOpen",
    "Sqlite",          "Io",              "Json",                    "Invalid",
    "PathUnreachable", "OverheadStoreUnavailable", "PdfTextCacheUnavailable", "GlobalSearchUnavailable",
};

// With a number the text gets a suffix: "No such file or directory" and 2 give "No such file or
// directory (os error 2)".
std::string io_text(const std::string& description, std::optional<int> os_error) {
  if (!os_error) return description;
  return description + " (os error " + std::to_string(*os_error) + ")";
}

// Here a and b are used for SchemaTooNew alone. A Sqlite error keeps its codes in them too, but
// those show only in diagnostic().
std::string display_text(AppError::Kind kind, const std::string& text, int32_t a, int32_t b,
                         std::optional<int> os_error) {
  using K = AppError::Kind;
  switch (kind) {
    case K::NotAMoskFile: return "file is not a Mosk file (.mosk): " + text;
    case K::SchemaTooNew:
      // With a = 9 and b = 7 this ends in "(schema v9, this build supports up to v7)".
      return "file was created by a newer version of Mosk (schema v" + std::to_string(a) +
             ", this build supports up to v" + std::to_string(b) + ")";
    case K::NoProjectOpen: return "no project is currently open";
    case K::AlreadyOpen: return "a project is already open at " + text;
    case K::Sqlite: return "sqlite error: " + text;
    case K::Io: return "io error: " + io_text(text, os_error);
    case K::Json: return "serialization error: " + text;
    case K::Invalid: return "invalid input: " + text;
    case K::PathUnreachable: return "location unreachable: " + text;
    case K::OverheadStoreUnavailable: return "overhead tasks store unavailable: " + text;
    case K::PdfTextCacheUnavailable: return "PDF text cache unavailable: " + text;
    case K::GlobalSearchUnavailable: return "global search store unavailable: " + text;
  }
  // Reached only by a value outside the cases above. Leaving out a default lets compilers warn
  // when a new kind has no case.
  return text;
}

// Categories compare by identity, not by name. Codes of these two can be read as system error
// numbers.
bool is_os_category(const std::error_category& c) {
  return c == std::generic_category() || c == std::system_category();
}

}  // namespace

std::string_view kind_name(AppError::Kind kind) { return kKindNames[static_cast<size_t>(kind)]; }

AppError::AppError(Kind kind, std::string text, int32_t a, int32_t b, std::optional<int> os_error)
    : kind_(kind), text_(std::move(text)), a_(a), b_(b), os_error_(os_error) {
  // Reads the members, not the parameters, because text has been moved from by now.
  display_ = display_text(kind_, text_, a_, b_, os_error_);
}

AppError AppError::not_a_mosk_file(std::string why) { return AppError(Kind::NotAMoskFile, std::move(why)); }
AppError AppError::schema_too_new(int32_t found, int32_t supported) {
  return AppError(Kind::SchemaTooNew, "", found, supported);
}
AppError AppError::no_project_open() { return AppError(Kind::NoProjectOpen, ""); }
AppError AppError::already_open(std::string path) { return AppError(Kind::AlreadyOpen, std::move(path)); }
// The result code goes into a and the extended code into b; diagnostic() reads them back in that
// order.
AppError AppError::sqlite(int code, int extended_code, std::string message) {
  return AppError(Kind::Sqlite, std::move(message), code, extended_code);
}
AppError AppError::io_os(int os_error) {
  // The text is looked up from the number, so whatever wording the original exception carried is
  // dropped.
  return AppError(Kind::Io, std::generic_category().message(os_error), 0, 0, os_error);
}
AppError AppError::io_other(std::string description) { return AppError(Kind::Io, std::move(description)); }
AppError AppError::json(std::string message) { return AppError(Kind::Json, std::move(message)); }
AppError AppError::invalid(std::string message) { return AppError(Kind::Invalid, std::move(message)); }
AppError AppError::path_unreachable(std::string path) { return AppError(Kind::PathUnreachable, std::move(path)); }
AppError AppError::overhead_store_unavailable(std::string detail) {
  return AppError(Kind::OverheadStoreUnavailable, std::move(detail));
}
AppError AppError::pdf_text_cache_unavailable(std::string detail) {
  return AppError(Kind::PdfTextCacheUnavailable, std::move(detail));
}
AppError AppError::global_search_unavailable(std::string detail) {
  return AppError(Kind::GlobalSearchUnavailable, std::move(detail));
}

AppError AppError::from(const db::SqliteError& e) { return sqlite(e.code(), e.extended_code(), e.what()); }

AppError AppError::from(const std::system_error& e) {
  const auto& code = e.code();
  if (is_os_category(code.category())) return io_os(code.value());
  // In other categories, such as the one for iostreams, the value is not a system error number, so
  // only the message is kept and no "(os error N)" suffix appears.
  return io_other(code.message());
}

AppError AppError::from(const json::ReadError& e) { return json(e.what()); }

std::string_view AppError::tag() const { return kind_name(kind_); }

Json AppError::to_json() const {
  Json out = Json::object();
  out["tag"] = std::string(tag());
  // This is the full display text with its prefix, such as "invalid input: ", not the bare text
  // given to the factory.
  out["message"] = display_;
  return out;
}

std::string AppError::diagnostic() const {
  std::string name(tag());
  switch (kind_) {
    case Kind::NoProjectOpen: return name;
    case Kind::SchemaTooNew:
      // A found version of 9 against a supported 7 gives "SchemaTooNew { found: 9, supported: 7
      // }".
      return name + " { found: " + std::to_string(a_) + ", supported: " + std::to_string(b_) + " }";
    case Kind::AlreadyOpen: return name + " { path: " + debug_quote(text_) + " }";
    case Kind::Sqlite:
      return name + "(Error { code: " + std::to_string(a_) + ", extended_code: " + std::to_string(b_) +
             ", message: " + debug_quote(text_) + " })";
    case Kind::Io:
      // The system number decides the form: errors made by io_os print as Os with their code,
      // those made by io_other as Custom with the message alone.
      if (os_error_) {
        return name + "(Os { code: " + std::to_string(*os_error_) + ", message: " + debug_quote(text_) + " })";
      }
      return name + "(Custom { message: " + debug_quote(text_) + " })";
    case Kind::Json: return name + "(Error { message: " + debug_quote(text_) + " })";
    // Covers the kinds that carry nothing but a text, such as Invalid and PathUnreachable.
    default: return name + "(" + debug_quote(text_) + ")";
  }
}

// Tests the object's real type, so a caller can catch std::exception and still get the right kind.
// An AppError is copied as it is. An exception of none of these types gives none, which leaves the
// decision to the caller.
std::optional<AppError> app_error_from(const std::exception& e) {
  if (auto* app = dynamic_cast<const AppError*>(&e)) return *app;
  if (auto* sql = dynamic_cast<const db::SqliteError*>(&e)) return AppError::from(*sql);
  // Also matches derived types such as std::filesystem::filesystem_error, of which only the error
  // code is used; its paths are not carried over.
  if (auto* sys = dynamic_cast<const std::system_error*>(&e)) return AppError::from(*sys);
  if (auto* read = dynamic_cast<const json::ReadError*>(&e)) return AppError::from(*read);
  // This is the base class of the JSON library's own exceptions, so parse errors and type errors
  // both become the Json kind.
  if (auto* nl = dynamic_cast<const Json::exception*>(&e)) return AppError::json(nl->what());
  return std::nullopt;
}

}  // namespace mosk

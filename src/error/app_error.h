#pragma once
// AppError: the one error type of the commands and the routines they share.
// It carries a kind and its payload; its display text is what logs print and
// the `message` of the serialised form {"tag", "message"}.
//
// Lower layers convert without code at each call site: a database error
// becomes Sqlite, an operating-system error Io, a JSON reading error Json
// (see app_error_from below, which the dispatcher applies to whatever a
// command throws).
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "json/value.h"

namespace mosk::db {
class SqliteError;
}
namespace mosk::json {
class ReadError;
}

namespace mosk {

class AppError : public std::exception {
 public:
  // In this order; the names are the serialised tags.
  enum class Kind {
    NotAMoskFile,
    SchemaTooNew,
    NoProjectOpen,
    AlreadyOpen,
    Sqlite,
    Io,
    Json,
    Invalid,
    PathUnreachable,
    OverheadStoreUnavailable,
    PdfTextCacheUnavailable,
    GlobalSearchUnavailable,
  };

  static AppError not_a_mosk_file(std::string why);
  static AppError schema_too_new(int32_t found, int32_t supported);
  static AppError no_project_open();
  static AppError already_open(std::string path);
  // A database-layer error kept whole: result code, extended code, message.
  static AppError sqlite(int code, int extended_code, std::string message);
  // An operating-system error: the system's description and its number.
  static AppError io_os(int os_error);
  // An input/output failure that has no system error number.
  static AppError io_other(std::string description);
  static AppError json(std::string message);
  static AppError invalid(std::string message);
  static AppError path_unreachable(std::string path);
  // The machine-wide stores' kinds; the default payload is the text used
  // while the store is closed.
  static AppError overhead_store_unavailable(std::string detail = "the overhead tasks store is not open");
  static AppError pdf_text_cache_unavailable(std::string detail = "the PDF text cache is not open");
  static AppError global_search_unavailable(std::string detail = "the global search store is not open");

  // Conversions from the lower layers.
  static AppError from(const db::SqliteError& e);
  static AppError from(const std::system_error& e);
  static AppError from(const json::ReadError& e);

  Kind kind() const { return kind_; }
  std::string_view tag() const;
  // The display text, e.g. "no project is currently open".
  const std::string& message() const { return display_; }
  const char* what() const noexcept override { return display_.c_str(); }
  // {"tag": ..., "message": ...}, nothing else.
  Json to_json() const;
  // The structural form some log lines print: Kind(payload), Kind { field: value }.
  std::string diagnostic() const;

  // The payload, for callers that branch on it.
  const std::string& text() const { return text_; }
  int32_t found() const { return a_; }
  int32_t supported() const { return b_; }
  int sqlite_code() const { return a_; }
  int sqlite_extended_code() const { return b_; }
  std::optional<int> os_error() const { return os_error_; }

 private:
  AppError(Kind kind, std::string text, int32_t a = 0, int32_t b = 0, std::optional<int> os_error = std::nullopt);

  Kind kind_;
  std::string text_;  // the payload text or the wrapped layer's message
  int32_t a_;
  int32_t b_;
  std::optional<int> os_error_;
  std::string display_;
};

std::string_view kind_name(AppError::Kind kind);

// The AppError a thrown exception stands for: an AppError itself, or a
// database, operating-system or JSON error converted. Anything else: none.
std::optional<AppError> app_error_from(const std::exception& e);

}  // namespace mosk

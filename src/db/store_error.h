#pragma once
// Failures of the project store that are not database errors. Each carries the
// variant it stands for and the payload, and what() is the exact message the
// interface receives for that variant, so the command layer can map it
// one-to-one onto its shared error. Database failures stay db::SqliteError.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace mosk::db {

enum class StoreErrorKind { NotAMoskFile, SchemaTooNew, NoProjectOpen, AlreadyOpen, Json, Invalid };

class StoreError : public std::runtime_error {
 public:
  // NotAMoskFile, AlreadyOpen (text = the open project's path), Json, Invalid.
  static StoreError not_a_mosk_file(std::string text);
  static StoreError schema_too_new(int32_t found, int32_t supported);
  static StoreError no_project_open();
  static StoreError already_open(std::string path);
  static StoreError json(std::string text);
  static StoreError invalid(std::string text);

  StoreErrorKind kind() const { return kind_; }
  // The variant's name: "NotAMoskFile", "SchemaTooNew", ...
  const char* tag() const;
  // The payload text (empty for SchemaTooNew and NoProjectOpen).
  const std::string& text() const { return text_; }
  // SchemaTooNew only.
  int32_t found() const { return found_; }
  int32_t supported() const { return supported_; }

 private:
  StoreError(StoreErrorKind kind, std::string text, std::string message, int32_t found = 0, int32_t supported = 0);
  StoreErrorKind kind_;
  std::string text_;
  int32_t found_;
  int32_t supported_;
};

}  // namespace mosk::db

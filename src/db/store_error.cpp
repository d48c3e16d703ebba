/*
 * Builds the store's exceptions. Each factory composes the full what() text, then passes the kind,
 * the raw payload and that text to the private constructor, so the wording for a kind is decided
 * here alone. tag() turns the kind back into its name.
 */
#include "db/store_error.h"

namespace mosk::db {

// The message goes to the base class and only the payload stays in text_. Kinds without schema
// numbers leave found_ and supported_ at their default of 0.
StoreError::StoreError(StoreErrorKind kind, std::string text, std::string message, int32_t found, int32_t supported)
    : std::runtime_error(std::move(message)), kind_(kind), text_(std::move(text)), found_(found), supported_(supported) {}

StoreError StoreError::not_a_mosk_file(std::string text) {
  // Composed as its own statement because the return moves text away; already_open, json and
  // invalid depend on the same order.
  std::string msg = "file is not a Mosk file (.mosk): " + text;
  return StoreError(StoreErrorKind::NotAMoskFile, std::move(text), std::move(msg));
}

StoreError StoreError::schema_too_new(int32_t found, int32_t supported) {
  // For found 9 and supported 7 the parenthesis reads "(schema v9, this build supports up to v7)".
  std::string msg = "file was created by a newer version of Mosk (schema v" + std::to_string(found) +
                    ", this build supports up to v" + std::to_string(supported) + ")";
  return StoreError(StoreErrorKind::SchemaTooNew, "", std::move(msg), found, supported);
}

StoreError StoreError::no_project_open() {
  return StoreError(StoreErrorKind::NoProjectOpen, "", "no project is currently open");
}

StoreError StoreError::already_open(std::string path) {
  std::string msg = "a project is already open at " + path;
  return StoreError(StoreErrorKind::AlreadyOpen, std::move(path), std::move(msg));
}

StoreError StoreError::json(std::string text) {
  std::string msg = "serialization error: " + text;
  return StoreError(StoreErrorKind::Json, std::move(text), std::move(msg));
}

StoreError StoreError::invalid(std::string text) {
  std::string msg = "invalid input: " + text;
  return StoreError(StoreErrorKind::Invalid, std::move(text), std::move(msg));
}

const char* StoreError::tag() const {
  switch (kind_) {
    case StoreErrorKind::NotAMoskFile: return "NotAMoskFile";
    case StoreErrorKind::SchemaTooNew: return "SchemaTooNew";
    case StoreErrorKind::NoProjectOpen: return "NoProjectOpen";
    case StoreErrorKind::AlreadyOpen: return "AlreadyOpen";
    case StoreErrorKind::Json: return "Json";
    case StoreErrorKind::Invalid: return "Invalid";
  }
  // Reached only when kind_ holds a value outside the enumerators.
  return "Invalid";
}

}  // namespace mosk::db

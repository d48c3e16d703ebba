#pragma once
// The database layer's error: SQLite's result code, extended code and
// message. It lives beside AppError so that the conversion to AppError Sqlite
// needs nothing of the database layer itself.
#include <stdexcept>
#include <string>

namespace mosk::db {

class SqliteError : public std::runtime_error {
 public:
  SqliteError(int code, int extended_code, std::string message)
      : std::runtime_error(message), code_(code), extended_code_(extended_code) {}
  int code() const { return code_; }
  int extended_code() const { return extended_code_; }

 private:
  int code_;
  int extended_code_;
};

}  // namespace mosk::db

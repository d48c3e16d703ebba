#pragma once
// A path an interface call names: every path argument of every command is
// read as one of these, so no command hands the system a name it would cut
// short. The system ends a file name at a NUL character, so a text holding
// one ("victim.txt\u0000.mosk") would reach a file other than the one the
// text shows; such a text is refused before anything on disk is touched.
#include <filesystem>
#include <string>
#include <string_view>

namespace mosk::dispatch {

class PathArg {
 public:
  // AppError Io "file name contained an unexpected NUL byte" for a text
  // holding a NUL; any other text is kept as it is.
  static PathArg checked(std::string text);

  const std::string& text() const { return text_; }
  std::filesystem::path path() const { return std::filesystem::path(text_); }

 private:
  explicit PathArg(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// A project file's path: refused as a database error (AppError Sqlite), as
// opening it would be, when it holds a NUL, is empty or is ":memory:" (a
// database that keeps nothing); a relative path is made absolute against the
// working folder, so the open path and the recent list hold the file's real
// place (and SQLite never reads a name beginning "file:" as a URI).
PathArg project_file_path(std::string text);

}  // namespace mosk::dispatch

/*
 * Turns raw text into a PathArg or throws; both functions end in checked(), which tests for NUL.
 */
#include "dispatch/path_arg.h"

#include "error/app_error.h"

namespace mosk::dispatch {

namespace {
constexpr int kSqliteCantOpen = 14;  // SQLITE_CANTOPEN
}

PathArg PathArg::checked(std::string text) {
  if (text.find('\0') != std::string::npos) throw AppError::io_other("file name contained an unexpected NUL byte");
  return PathArg(std::move(text));
}

PathArg project_file_path(std::string text) {
  // Tested here first so the refusal is a Sqlite error, not the Io error of checked().
  if (text.find('\0') != std::string::npos)
    throw AppError::sqlite(kSqliteCantOpen, kSqliteCantOpen,
                           "nul byte found in provided data at position: " + std::to_string(text.find('\0')));
  // Must precede absolute(), which would turn ":memory:" into an ordinary file path in the working
  // folder.
  if (text.empty() || text == ":memory:")
    throw AppError::sqlite(kSqliteCantOpen, kSqliteCantOpen, "unable to open database file");
  std::filesystem::path p(text);
  if (p.is_relative()) p = std::filesystem::absolute(p);
  return PathArg::checked(p.string());
}

}  // namespace mosk::dispatch

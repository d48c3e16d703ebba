#include "util/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <string>

#include "util/ascii.h"
#include "util/bounded_files.h"
#include "util/ids.h"
#include "util/log.h"
#include "util/unicode.h"

namespace mosk {

namespace {

[[noreturn]] void fail(int err) { throw std::system_error(err, std::generic_category()); }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now, so a failure to flush is reported.
  void close_checked() {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail(errno);
  }

 private:
  int fd_;
};

}  // namespace

// read_file, read_file_bytes and read_file_if_present read through
// read_file_capped too: none of them opens a device or waits on a FIFO.
std::optional<std::string> read_file(const std::filesystem::path& path) {
  try {
    return read_file_if_present(path);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

namespace {

// A folder entry's name holds at most 255 bytes. A temporary name adds
// ".tmp-<pid>-<n>" (at most 26 bytes: two numbers of up to 10 digits), and a
// staged SQLite file gets its "-journal" (8 bytes) beside it.
constexpr size_t kNameMax = 255;
constexpr size_t kMarkMax = 26;
constexpr size_t kJournalMax = 8;
constexpr size_t kStemMax = kNameMax - kMarkMax - kJournalMax;
// What a shortened stem keeps of the name's end: room for an extension such
// as ".mosk" or ".mosk.bak-v12", by which the clean-up knows whose it is.
constexpr size_t kKeptEnd = 32;
constexpr size_t kDigestChars = 16;

// The shortest end of `text` of at most max_bytes bytes that begins on a
// character boundary.
std::string_view utf8_end(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  size_t start = text.size() - max_bytes;
  while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  return text.substr(start);
}

// The part of a temporary name that stands for its target's name: the name
// itself while a temporary made from it fits a folder entry, journal
// included; a longer name is cut to its beginning, a digest of the whole
// name and its end, so the name stays recognisable to the clean-up below
// and two long names that differ only in their middle still differ.
std::string temp_stem(std::string_view name) {
  if (name.size() <= kStemMax) return std::string(name);
  const std::string_view end = utf8_end(name, kKeptEnd);
  std::string stem(cut_utf8(name, kStemMax - 1 - kDigestChars - end.size()));
  stem += '~';
  stem += sha256_hex(name).substr(0, kDigestChars);
  stem += end;
  return stem;
}

}  // namespace

std::filesystem::path temp_name_beside(const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  return target.parent_path() / (temp_stem(target.filename().native()) + ".tmp-" + std::to_string(::getpid()) +
                                 "-" + std::to_string(counter++));
}

void write_file_atomic(const std::filesystem::path& target, std::string_view bytes, FileAccess access) {
  const std::filesystem::path temp = temp_name_beside(target);
  write_file_bytes(temp, bytes, FileSync::Durable, access);
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    fail(err);
  }
}

namespace {

// The process id of a name "<name>.tmp-<pid>-<n>", or none for any other name.
std::optional<pid_t> temp_writer_pid(std::string_view name) {
  size_t dash = name.rfind('-');
  if (dash == std::string_view::npos || dash + 1 == name.size()) return std::nullopt;
  std::string_view counter = name.substr(dash + 1);
  if (counter.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::string_view head = name.substr(0, dash);
  constexpr std::string_view kMark = ".tmp-";
  size_t mark = head.rfind(kMark);
  if (mark == std::string_view::npos || mark == 0) return std::nullopt;
  std::string_view digits = head.substr(mark + kMark.size());
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0) return std::nullopt;
  return pid;
}

bool process_runs(pid_t pid) { return pid != ::getpid() && (::kill(pid, 0) == 0 || errno == EPERM); }

// Anything but a folder: a file, a symbolic link (looked at, not followed),
// a FIFO or a socket. What a killed writer left at one of the program's
// temporary names, or what was planted there, goes; a folder is nobody's
// leftover.
bool is_unlinkable(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace

size_t remove_stale_temp_files(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec), end;
  size_t removed = 0;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    bool stale = false;
    if (auto pid = temp_writer_pid(name)) stale = !process_runs(*pid);
    else stale = name.size() > 16 && name.ends_with(".fresh-start.tmp");
    if (!stale) continue;
    if (is_unlinkable(it->path()) && ::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

namespace {

// Removes "<target>.tmp-<pid>-<n>" and the journals SQLite kept beside it,
// of processes that no longer run, in `dir`, for the targets whose stem
// (temp_stem) `wanted` names.
template <typename Wanted>
size_t remove_stale_staged(const std::filesystem::path& dir_in, const Wanted& wanted) {
  const std::filesystem::path dir = dir_in.empty() ? std::filesystem::path(".") : dir_in;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec), end;
  size_t removed = 0;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string file_name = it->path().filename().string();
    std::string_view name = file_name;
    for (std::string_view suffix : {"-wal", "-shm", "-journal"})
      if (name.ends_with(suffix)) {
        name.remove_suffix(suffix.size());
        break;
      }
    const auto pid = temp_writer_pid(name);
    if (!pid || *pid == ::getpid() || process_runs(*pid)) continue;
    if (!wanted(name.substr(0, name.rfind(".tmp-")))) continue;
    if (is_unlinkable(it->path()) && ::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

}  // namespace

size_t remove_stale_staged_files(const std::filesystem::path& target) {
  const std::string own = temp_stem(target.filename().native());
  return remove_stale_staged(target.parent_path(), [&](std::string_view name) { return name == own; });
}

size_t remove_stale_staged_copies(const std::filesystem::path& dir, std::string_view extension) {
  return remove_stale_staged(dir, [&](std::string_view name) {
    return name.size() > extension.size() && ascii_iends_with(name, extension);
  });
}

size_t remove_stale_staged_of(const std::filesystem::path& dir,
                              const std::function<bool(std::string_view name)>& wanted) {
  return remove_stale_staged(dir, wanted);
}

std::error_code create_private_dirs(const std::filesystem::path& dir) {
  std::error_code ec;
  if (dir.empty() || std::filesystem::is_directory(dir, ec)) return {};
  const auto parent = dir.parent_path();
  if (!parent.empty() && parent != dir) {
    if (auto parent_ec = create_private_dirs(parent)) return parent_ec;
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {errno, std::generic_category()};
  if (!std::filesystem::is_directory(dir, ec)) return ec ? ec : std::make_error_code(std::errc::not_a_directory);
  return {};
}

std::error_code create_private_file(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (fd.get() < 0 && errno != EEXIST) return {errno, std::generic_category()};
  return {};
}

std::string ReadFailure::text() const {
  switch (kind) {
    case Kind::NotRegular:
      return "Not a regular file: " + path;
    case Kind::TooLarge:
      return "File is too large";
    case Kind::System:
      break;
  }
  return std::generic_category().message(error);
}

namespace {

ReadFailure not_regular_failure(const std::filesystem::path& path, mode_t mode) {
  return ReadFailure{ReadFailure::Kind::NotRegular, S_ISDIR(mode) ? EISDIR : EINVAL, 0, path_text(path)};
}

}  // namespace

std::optional<ReadFailure> check_regular_file(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return ReadFailure{ReadFailure::Kind::System, errno, 0, path_text(path)};
  if (!S_ISREG(st.st_mode)) return not_regular_failure(path, st.st_mode);
  return std::nullopt;
}

Expected<std::string, ReadFailure> read_file_capped(const std::filesystem::path& path, uint64_t cap) {
  auto failure = [&](ReadFailure::Kind kind, int err, uint64_t size = 0) {
    return unexpected(ReadFailure{kind, err, size, path_text(path)});
  };
  // Looked at before opening, so no device is ever opened; looked at again
  // on the open descriptor, for a name swapped in between. O_NONBLOCK keeps
  // the open of a FIFO from waiting for a writer.
  if (auto refusal = check_regular_file(path)) return unexpected(std::move(*refusal));
  struct stat st {};
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return failure(ReadFailure::Kind::System, errno);
  if (::fstat(fd.get(), &st) != 0) return failure(ReadFailure::Kind::System, errno);
  if (!S_ISREG(st.st_mode)) return unexpected(not_regular_failure(path, st.st_mode));
  const uint64_t stated = static_cast<uint64_t>(st.st_size);
  if (stated > cap) return failure(ReadFailure::Kind::TooLarge, EFBIG, stated);
  std::string out;
  out.reserve(static_cast<size_t>(stated));
  char buf[65536];
  // One byte past the cap tells a file that grew beyond it from one that fits.
  while (out.size() <= cap) {
    const uint64_t want = std::min<uint64_t>(sizeof buf, cap + 1 - out.size());
    ssize_t n = ::read(fd.get(), buf, static_cast<size_t>(want));
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure(ReadFailure::Kind::System, errno);
    }
    if (n == 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
  return failure(ReadFailure::Kind::TooLarge, EFBIG, std::max<uint64_t>(stated, out.size()));
}

std::string read_file_bytes(const std::filesystem::path& path) {
  auto bytes = read_file_capped(path, kDefaultReadCap);
  if (!bytes) throw std::system_error(bytes.error().error, std::generic_category());
  return std::move(*bytes);
}

std::optional<std::string> read_file_if_present(const std::filesystem::path& path) {
  try {
    return read_file_bytes(path);
  } catch (const std::system_error& e) {
    if (e.code() == std::errc::no_such_file_or_directory) return std::nullopt;
    throw;
  }
}

void write_file_bytes(const std::filesystem::path& path, std::string_view bytes, FileSync sync, FileAccess access) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) fail(EISDIR);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) fail(errno);
  }
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
               access == FileAccess::Private ? 0600 : 0666));
  if (fd.get() < 0) fail(errno);
  // A file that could not be written whole is of no use to anyone.
  auto fail_removing = [&](int err) {
    ::unlink(path.c_str());
    fail(err);
  };
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_removing(errno);
    }
    done += static_cast<size_t>(n);
  }
  if (sync == FileSync::Durable && ::fsync(fd.get()) != 0) fail_removing(errno);
  try {
    fd.close_checked();
  } catch (const std::system_error& e) {
    fail_removing(e.code().value());
  }
}

std::vector<std::string> path_components(const std::string& path) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    if (!part.empty() && part != ".") out.push_back(std::move(part));
    i = j + 1;
  }
  return out;
}

bool same_path(const std::string& a, const std::string& b) {
  bool abs_a = !a.empty() && a.front() == '/';
  bool abs_b = !b.empty() && b.front() == '/';
  return abs_a == abs_b && path_components(a) == path_components(b);
}

std::string path_text(const std::filesystem::path& path) {
  const std::string& raw = path.native();
  if (is_valid_utf8(raw)) return raw;
  std::string out;
  out.reserve(raw.size() + 8);
  size_t pos = 0;
  while (pos < raw.size()) append_utf8(out, next_code_point(raw, pos));
  return out;
}

void keep_unreadable_copy(const std::filesystem::path& path, std::string_view log_tag) {
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  std::filesystem::path copy = path;
  copy += ".unreadable-" + std::to_string(millis);
  const std::string name = path.filename().string();
  std::error_code ec;
  std::filesystem::copy_file(path, copy, std::filesystem::copy_options::none, ec);
  if (ec) {
    log_line(log_tag, name + " could not be read and no copy of it could be kept: " + ec.message());
    return;
  }
  log_line(log_tag, name + " could not be read; kept a copy as " + copy.string());
}

}  // namespace mosk

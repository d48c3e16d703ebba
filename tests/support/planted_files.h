#pragma once
// What another process may leave at a name the program writes or reads: a
// symbolic link to a victim file, a FIFO or an empty folder. A planted FIFO
// is held open for reading (without waiting), so a writer that opens it
// anyway is not stopped and what it wrote through can be seen; the test
// fails instead of hanging.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace mosk::testing {

enum class Planted { Link, Fifo, Folder };

inline const char* planted_name(Planted kind) {
  switch (kind) {
    case Planted::Link: return "a symbolic link";
    case Planted::Fifo: return "a FIFO";
    case Planted::Folder: return "an empty folder";
  }
  return "?";
}

class PlantedFile {
 public:
  // `victim` is where a link points; the victim is made holding "victim".
  PlantedFile(Planted kind, std::filesystem::path path, std::filesystem::path victim = {})
      : kind_(kind), path_(std::move(path)), victim_(std::move(victim)) {
    switch (kind_) {
      case Planted::Link: {
        if (victim_.empty()) throw std::logic_error("a planted link needs a victim");
        int fd = ::open(victim_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, "victim", 6) != 6) throw std::system_error(errno, std::generic_category());
        ::close(fd);
        std::filesystem::create_symlink(victim_, path_);
        break;
      }
      case Planted::Fifo:
        if (::mkfifo(path_.c_str(), 0666) != 0) throw std::system_error(errno, std::generic_category());
        reader_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (reader_ < 0) throw std::system_error(errno, std::generic_category());
        break;
      case Planted::Folder:
        std::filesystem::create_directory(path_);
        break;
    }
  }
  ~PlantedFile() {
    if (reader_ >= 0) ::close(reader_);
  }
  PlantedFile(const PlantedFile&) = delete;
  PlantedFile& operator=(const PlantedFile&) = delete;

  // Nothing reached what was planted: the victim still holds "victim", and
  // no byte was written into the FIFO.
  bool untouched() const {
    if (kind_ == Planted::Link) {
      std::string bytes(64, '\0');
      int fd = ::open(victim_.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return false;
      ssize_t n = ::read(fd, bytes.data(), bytes.size());
      ::close(fd);
      return n == 6 && bytes.substr(0, 6) == "victim";
    }
    if (kind_ == Planted::Fifo) {
      char byte;
      return ::read(reader_, &byte, 1) <= 0;
    }
    return true;
  }

 private:
  Planted kind_;
  std::filesystem::path path_, victim_;
  int reader_ = -1;
};

// The file at `path` is a regular file itself, not a link to one.
inline bool is_plain_file(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

inline unsigned mode_bits(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

}  // namespace mosk::testing

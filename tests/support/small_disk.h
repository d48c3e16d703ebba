#pragma once
// A file system of a few megabytes that a test mounts for itself (a tmpfs,
// so it takes root, or the right to mount), to see what the program does
// when the disk fills up: fill() takes its room, release() gives it back.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.h"

namespace mosk::testing {

class SmallDisk {
 public:
  // A disk of `bytes` on a folder of its own; none where this process may
  // not mount one, with the reason in `why` (for GTEST_SKIP).
  static std::unique_ptr<SmallDisk> mount(size_t bytes, std::string& why) {
    auto disk = std::unique_ptr<SmallDisk>(new SmallDisk());
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", disk->dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      why = std::string("a small file system to fill could not be mounted (") + std::strerror(errno) +
            "); these tests need root, or the right to mount a tmpfs";
      return nullptr;
    }
    disk->mounted_ = true;
    return disk;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  std::string file(std::string_view name) const { return dir_.file(name); }

  uint64_t free_bytes() const {
    struct statvfs st {};
    if (::statvfs(dir_.path().c_str(), &st) != 0) return 0;
    return uint64_t(st.f_bavail) * st.f_frsize;
  }

  // Takes the disk's room until no more than `left` bytes are free.
  void fill(uint64_t left = 0) {
    const int fd = ::open(filler().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::vector<char> block(4096, 'f');
    while (free_bytes() > left) {
      if (::write(fd, block.data(), block.size()) <= 0) break;
    }
    ::close(fd);
  }
  // Gives back all the room fill() took.
  void release() { ::unlink(filler().c_str()); }

 private:
  SmallDisk() : dir_("small-disk") {}
  std::string filler() const { return dir_.file(".filler"); }

  TempDir dir_;
  bool mounted_ = false;
};

}  // namespace mosk::testing

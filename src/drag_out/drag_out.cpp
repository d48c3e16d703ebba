#include "drag_out/drag_out.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <span>
#include <system_error>
#include <vector>

#include "images/codec.h"
#include "images/resample.h"
#include "util/files.h"
#include "util/ids.h"
#include "util/unicode.h"

namespace mosk::drag_out {

namespace {

namespace fs = std::filesystem;

// The image decoder's memory limit for a drag picture: 512 MiB of RGBA.
constexpr uint64_t kPreviewMaxPixels = (uint64_t{512} << 20) / 4;

struct Components {
  bool absolute = false;
  std::vector<std::string> names;
};

// Splits at "/" and "\", dropping empty and "." components.
Components split(std::string_view text) {
  Components c;
  c.absolute = !text.empty() && (text.front() == '/' || text.front() == '\\');
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view name = text.substr(start, end - start);
    if (!name.empty() && name != ".") c.names.emplace_back(name);
    start = end + 1;
  }
  return c;
}

bool has_dot_dot(const Components& c) {
  for (const auto& n : c.names)
    if (n == "..") return true;
  return false;
}

// True when `inner` starts with every component of `outer`.
bool starts_with(const Components& inner, const Components& outer) {
  if (inner.absolute != outer.absolute || inner.names.size() < outer.names.size()) return false;
  for (size_t i = 0; i < outer.names.size(); ++i)
    if (inner.names[i] != outer.names[i]) return false;
  return true;
}

fs::path to_path(const Components& c) {
  fs::path p = c.absolute ? fs::path("/") : fs::path();
  for (const auto& n : c.names) p /= fs::path(n);
  return p;
}

Components root_components(const fs::path& root) {
  return split(root.lexically_normal().native());
}

// The folder holding a path: every component but the last; none when the
// path has no folder part or climbs with "..".
std::optional<Components> holding_folder(std::string_view path_text) {
  Components c = split(path_text);
  if (c.names.empty() || has_dot_dot(c)) return std::nullopt;
  c.names.pop_back();
  if (c.names.empty() && !c.absolute) return std::nullopt;
  return c;
}

// The drag-out folder lies in a temporary folder other users may write to:
// it must be a real folder (no symbolic link) that belongs to this user.
// Gives the error that makes it unusable, or none.
std::error_code check_private_folder(const fs::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return {errno, std::generic_category()};
  if (S_ISLNK(st.st_mode)) return std::make_error_code(std::errc::too_many_symbolic_link_levels);
  if (!S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::not_a_directory);
  if (st.st_uid != ::geteuid()) return std::make_error_code(std::errc::permission_denied);
  return {};
}

bool is_real_directory(const fs::path& dir) {
  struct stat st {};
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::span<const uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::string message(std::string_view prefix, const std::error_code& ec) { return std::string(prefix) + ec.message(); }

void write_or_fail(const fs::path& path, std::string_view bytes, std::string_view prefix) {
  try {
    write_file_bytes(path, bytes);
  } catch (const std::system_error& e) {
    throw PrepareError(message(prefix, e.code()));
  }
}

}  // namespace

fs::path folder(const std::optional<fs::path>& runtime_dir, const fs::path& temp_dir) {
  if (runtime_dir) return *runtime_dir / kFolderName;
  return temp_dir / (std::string(kFolderName) + "-" + std::to_string(::geteuid()));
}

const std::string& builtin_fallback_icon() {
  // A picture frame: a white card with a grey border holding a sky-blue
  // field, a sun and a green hill, on a transparent ground.
  static const std::string png = [] {
    constexpr uint32_t kSide = kPreviewSide;
    std::vector<uint8_t> rgba(size_t{kSide} * kSide * 4, 0);
    auto put = [&](uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b) {
      uint8_t* p = &rgba[(size_t{y} * kSide + x) * 4];
      p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
    };
    for (uint32_t y = 8; y < 56; ++y) {
      for (uint32_t x = 4; x < 60; ++x) {
        const bool border = x < 6 || x >= 58 || y < 10 || y >= 54;
        const bool inner = x >= 10 && x < 54 && y >= 14 && y < 50;
        if (border) put(x, y, 120, 124, 130);
        else if (!inner) put(x, y, 250, 250, 250);
        else {
          const int dx = int(x) - 42, dy = int(y) - 24;
          const int hill = 50 - int((x - 10) * (54 - x) / 24);
          if (dx * dx + dy * dy <= 25) put(x, y, 250, 200, 60);
          else if (int(y) >= hill) put(x, y, 96, 160, 88);
          else put(x, y, 170, 205, 235);
        }
      }
    }
    auto bytes = images::encode_png_rgba(rgba.data(), kSide, kSide);
    return std::string(bytes.begin(), bytes.end());
  }();
  return png;
}

std::string make_preview(std::string_view image_bytes) {
  images::Image img;
  try {
    img = images::decode(as_bytes(image_bytes), kPreviewMaxPixels);
  } catch (const images::ImageError&) {
    return std::string(image_bytes);
  }
  if (img.width == 0 || img.height == 0) return std::string(image_bytes);

  uint32_t w = kPreviewSide;
  uint32_t h = kPreviewSide;
  std::vector<uint8_t> scaled;
  if (img.width == kPreviewSide && img.height == kPreviewSide) {
    scaled = std::move(img.rgba);
  } else {
    double factor = std::min(double(kPreviewSide) / img.width, double(kPreviewSide) / img.height);
    auto side = [factor](uint32_t s) {
      double v = std::round(factor * s);  // halves away from zero
      return v < 1 ? uint32_t{1} : static_cast<uint32_t>(v);
    };
    w = side(img.width);
    h = side(img.height);
    scaled = images::resize_lanczos3(img.rgba.data(), img.width, img.height, images::kRgba, w, h);
  }

  // Source-over onto fully transparent black gives the source pixel itself
  // wherever it has any alpha, and leaves the canvas where it has none.
  std::vector<uint8_t> canvas(size_t{kPreviewSide} * kPreviewSide * 4, 0);
  uint32_t left = (kPreviewSide - w) / 2;
  uint32_t top = (kPreviewSide - h) / 2;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* src = &scaled[(size_t{y} * w + x) * 4];
      if (src[3] == 0) continue;
      uint8_t* dst = &canvas[(size_t{y + top} * kPreviewSide + x + left) * 4];
      std::copy(src, src + 4, dst);
    }
  }
  auto png = images::encode_png_rgba(canvas.data(), kPreviewSide, kPreviewSide);
  return std::string(png.begin(), png.end());
}

DragOutPaths prepare(const fs::path& root, const std::optional<std::string>& image_bytes, std::string_view payload_json,
                     const fs::path& resource_dir) {
  const fs::path drag_dir = root / new_uuid();
  {
    std::error_code ec;
    fs::create_directories(root.parent_path(), ec);
    // Only this user may look into it, as in a per-user temporary folder.
    if (!ec && ::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) ec = {errno, std::generic_category()};
    if (!ec) ec = check_private_folder(root);
    if (!ec && !fs::create_directory(drag_dir, ec) && !ec) ec = std::make_error_code(std::errc::file_exists);
    if (ec) throw PrepareError(message("create drag temp dir: ", ec));
  }

  const fs::path thumb = drag_dir / kThumbName;
  std::string bytes;
  if (image_bytes) {
    bytes = *image_bytes;
    write_or_fail(thumb, bytes, "write drag thumbnail: ");
  } else {
    fs::path icon = resource_dir.empty() ? fs::path(kFallbackIconName) : resource_dir / kFallbackIconName;
    try {
      bytes = read_file_bytes(icon);
    } catch (const std::system_error&) {
      throw PrepareError("no image bytes and no fallback icon available");
    }
    write_or_fail(thumb, bytes, "write fallback drag icon: ");
  }

  const fs::path preview = drag_dir / kPreviewName;
  std::string preview_bytes;
  try {
    preview_bytes = make_preview(bytes);
  } catch (const std::exception& e) {
    throw PrepareError(std::string("write drag preview icon: ") + e.what());
  }
  write_or_fail(preview, preview_bytes, "write drag preview icon: ");

  write_or_fail(drag_dir / kSidecarName, payload_json, "write drag sidecar: ");
  return DragOutPaths{path_text(thumb), path_text(preview)};
}

bool lies_inside(const fs::path& root, const fs::path& path) {
  Components p = split(path.native());
  return !has_dot_dot(p) && starts_with(p, root_components(root));
}

void cleanup(const fs::path& root, std::string_view thumb_path) {
  auto dir = holding_folder(thumb_path);
  if (!dir) return;
  const Components r = root_components(root);
  if (!starts_with(*dir, r) || check_private_folder(root)) return;
  // Built from the root and the checked names, never from the given text.
  // A link passed through on the way would lead out of the drag-out folder,
  // so every folder between the root and the one removed must be a real
  // one; the removed one itself, when a link, goes as a link.
  fs::path target = root;
  for (size_t i = r.names.size(); i < dir->names.size(); ++i) {
    if (i > r.names.size() && !is_real_directory(target)) return;
    target /= fs::path(dir->names[i]);
  }
  std::error_code ec;
  fs::remove_all(target, ec);  // links inside are removed, not followed
}

void clear_on_startup(const fs::path& root) {
  struct stat st {};
  if (::lstat(root.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode) && st.st_uid != ::geteuid()) return;  // another user's: not ours to clear
  std::error_code ec;
  fs::remove_all(root, ec);  // a link in its place is removed, not followed
}

std::optional<fs::path> sidecar_for(const fs::path& root, const fs::path& path) {
  const std::string& text = path.native();
  auto dir = holding_folder(text);
  if (!dir || !starts_with(*dir, root_components(root)) || check_private_folder(root)) return std::nullopt;
  fs::path sidecar = to_path(*dir) / kSidecarName;
  std::error_code ec;
  if (!fs::is_regular_file(sidecar, ec)) return std::nullopt;  // links followed
  return sidecar;
}

}  // namespace mosk::drag_out

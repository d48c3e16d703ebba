#pragma once
// Library items dragged out of a window travel as real files: each prepared
// drag gets its own folder "<drag-out folder>/<uuid>" holding the dragged
// image ("thumb.png", the bytes exactly as given), a 64 × 64 drag picture
// ("preview.png") and the interface's description of the item
// ("asset.moskasset.json", the text exactly as given). A file dropped back on
// a window is recognised by the sidecar beside it.
//
// `root` below is always the drag-out folder itself (see folder()). No state
// is kept in memory: the file system is the only record of prepared drags.
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace mosk::drag_out {

inline constexpr std::string_view kFolderName = "mosk-drag";
inline constexpr std::string_view kThumbName = "thumb.png";
inline constexpr std::string_view kPreviewName = "preview.png";
inline constexpr std::string_view kSidecarName = "asset.moskasset.json";
inline constexpr std::string_view kFallbackIconName = "drag-fallback-icon.png";
inline constexpr uint32_t kPreviewSide = 64;

// This user's drag-out folder: "mosk-drag" in the user's runtime folder
// when there is one, else "mosk-drag-<uid>" in the temporary folder, so
// users of one machine never share (or clear) each other's folder.
std::filesystem::path folder(const std::optional<std::filesystem::path>& runtime_dir,
                             const std::filesystem::path& temp_dir);

// The drag picture of a drag without image bytes: a 64 x 64 PNG drawn by
// the program, written into the resource folder at build time as
// "drag-fallback-icon.png" (tools/drag_icon.cpp).
const std::string& builtin_fallback_icon();

// A failure of prepare(); what() is the text the interface receives.
class PrepareError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct DragOutPaths {
  std::string thumb_path;
  std::string preview_path;
};

// Writes a new drag folder. Without image bytes the fallback icon of the
// resource folder is the dragged image (an empty resource folder means the
// icon's bare name, relative to the working folder); when it cannot be read
// the drag fails with "no image bytes and no fallback icon available". What
// a failure already wrote stays until the next start-up clean-up.
DragOutPaths prepare(const std::filesystem::path& root, const std::optional<std::string>& image_bytes,
                     std::string_view payload_json, const std::filesystem::path& resource_dir);

// The drag picture for image bytes: the image fitted into 64 × 64 (enlarged
// or reduced, Lanczos3, aspect kept), centred on a transparent canvas, as a
// PNG. Bytes that do not decode as an image are returned unchanged.
std::string make_preview(std::string_view image_bytes);

// Whether `path` lies inside `root` (root itself included), compared
// component by component: "/" and "\" both separate, "." components are
// skipped, names compare exactly. A ".." anywhere never lies inside.
bool lies_inside(const std::filesystem::path& root, const std::filesystem::path& path);

// Removes the folder holding `thumb_path` with everything in it when that
// folder lies inside the root (see lies_inside): a drag's own folder, or the
// whole drag-out folder for a path directly in it. Nothing outside the root
// is ever removed: a root that is not this user's own folder, and a folder
// reached through a symbolic link below the root, are left alone. Never
// fails; reports nothing.
void cleanup(const std::filesystem::path& root, std::string_view thumb_path);

// Removes the whole drag-out folder when it is this user's own (a link in
// its place is removed, never followed); never fails.
void clear_on_startup(const std::filesystem::path& root);

// The sidecar of the drag folder that holds `path`: none unless that folder
// lies inside the root and holds a regular file of the sidecar's name, and
// the root is this user's own folder (no link).
std::optional<std::filesystem::path> sidecar_for(const std::filesystem::path& root, const std::filesystem::path& path);

}  // namespace mosk::drag_out

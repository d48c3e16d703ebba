#pragma once
// Saving the print preview as a PDF file the user picks: the save dialog
// first, then the print, the document information, and the file. The file
// is written beside the destination and renamed over it, so a failed save
// leaves an existing file as it was and no temporary file behind.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"
#include "platform/shell.h"
#include "print_preview/render.h"
#include "util/expected.h"

namespace mosk::print_preview {

struct SaveRequest {
  std::string suggested_name;
  std::optional<uint32_t> page_count = {};  // only echoed back
  PageSize page = {};
  std::optional<std::string> title = {}, creator = {}, keywords = {};
  // The window that asked: the dialog is its own, in front of it and
  // holding it until answered.
  std::optional<std::string> window = {};
};

struct PdfSaveOutcome {
  bool canceled = false;
  std::optional<std::string> path;
  std::optional<uint32_t> page_count;
  std::optional<uint64_t> file_size;
  bool operator==(const PdfSaveOutcome&) const = default;
};
// {canceled, path, pageCount, fileSize}, in that order.
Json outcome_json(const PdfSaveOutcome& outcome);

// The name the dialog proposes: "Kitchen" -> "Kitchen.pdf"; a name that ends
// in ".pdf" in any case is kept.
std::string proposed_file_name(std::string_view suggested);

// The outcome, or the failure text: "save dialog task failed: ...",
// "cannot convert dialog URL to a filesystem path", the render's texts,
// "failed to write PDF to PATH: ...".
Expected<PdfSaveOutcome> save_preview_pdf(platform::Shell& shell, const SaveRequest& request, const RenderWait& wait);

}  // namespace mosk::print_preview

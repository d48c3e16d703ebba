/*
 * Asks the user for a target, renders the preview, adds the document information and writes the
 * file. The dialog comes first, so cancelling costs no print, and the target is written only after
 * a successful render.
 */
#include "print_preview/save.h"

#include <filesystem>
#include <system_error>

#include "platform/dialog_pick.h"
#include "print_preview/pdf_info.h"
#include "util/ascii.h"
#include "util/files.h"

namespace mosk::print_preview {

namespace fs = std::filesystem;

// The four keys are present in every case, with null for a value that is missing.
Json outcome_json(const PdfSaveOutcome& o) {
  Json out = Json::object();
  out["canceled"] = o.canceled;
  out["path"] = o.path ? Json(*o.path) : Json();
  out["pageCount"] = o.page_count ? Json(*o.page_count) : Json();
  out["fileSize"] = o.file_size ? Json(*o.file_size) : Json();
  return out;
}

// The test ignores case: "Plan.PDF" stays as it is, while "Plan" becomes "Plan.pdf".
std::string proposed_file_name(std::string_view suggested) {
  if (ascii_iends_with(suggested, ".pdf")) return std::string(suggested);
  return std::string(suggested) + ".pdf";
}

Expected<PdfSaveOutcome> save_preview_pdf(platform::Shell& shell, const SaveRequest& request, const RenderWait& wait) {
  platform::SaveDialog dialog;
  dialog.default_path = fs::path(proposed_file_name(request.suggested_name));
  dialog.filters = {platform::FileFilter{"PDF files", {"pdf"}}};
  dialog.parent = request.window;
  std::optional<platform::DialogPick> pick;
  try {
    pick = shell.pick_save_file(dialog);
  } catch (const std::exception& e) {
    return unexpected(std::string("save dialog task failed: ") + e.what());
  }
  if (!pick) return PdfSaveOutcome{true, std::nullopt, std::nullopt, std::nullopt};
  const auto target = platform::dialog_pick_path(*pick);
  if (!target) return unexpected(std::string("cannot convert dialog URL to a filesystem path"));

  auto bytes = render_preview_pdf(shell, request.page, wait);
  if (!bytes) return unexpected(bytes.error());
  // One given field is enough, and the others are then written as empty strings. With none given,
  // the printed PDF keeps its own information.
  if (request.title || request.creator || request.keywords) {
    const pdf_info::PdfInfoFields fields{request.title.value_or(""), request.creator.value_or(""),
                                         request.keywords.value_or("")};
    // A PDF whose shape does not allow the update is saved as printed instead of failing the save.
    if (auto updated = pdf_info::append_info_update(*bytes, fields)) *bytes = std::move(*updated);
  }

  const std::string shown = path_text(*target);
  try {
    write_file_atomic(*target, *bytes);
  } catch (const std::system_error& e) {
    return unexpected("failed to write PDF to " + shown + ": " + e.code().message());
  }
  // The file is already written here, so a failed size query just leaves the size empty.
  std::error_code ec;
  const uintmax_t size = fs::file_size(*target, ec);
  return PdfSaveOutcome{false, shown, request.page_count, ec ? std::nullopt : std::optional<uint64_t>(size)};
}

}  // namespace mosk::print_preview

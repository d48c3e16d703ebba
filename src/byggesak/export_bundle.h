#pragma once
// The export bundle of a permit case: the files the interface assembled
// (rendered documents, texts), written under the names it gave into a
// folder the user picks. Nothing of the project is read or written. Entries
// are written one by one; a failure stops the export with the earlier files
// left written.
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "platform/shell.h"
#include "records/arguments.h"
#include "records/replies.h"

namespace mosk::byggesak::export_bundle {

// A failed export; its text is shown as it is.
class ExportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// True for a name that stays one plain file inside the folder: not empty,
// not ".", and without "..", "/", "\", ":" or a NUL (which the system would
// cut the name at).
bool is_plain_file_name(std::string_view name);

// Asks the shell's folder picker for the folder and writes the files into
// it (created, or replaced whole). Cancelling writes nothing and is no
// failure. ExportError: "folder picker task failed: ...", "cannot convert
// dialog URL to a filesystem path", "invalid export file name: NAME", "failed
// to decode NAME: ...", "failed to write PATH: ...".
records::ExportBundleOutcome export_files(platform::Shell& shell, const std::vector<records::ExportFile>& files);

}  // namespace mosk::byggesak::export_bundle

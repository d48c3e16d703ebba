#pragma once
// The table of the program's commands: every name the interface may call,
// with its mode, the form its failures take and the handles it receives.
// Handlers are not here: each area lists its own (see handler_tables.h); a
// name without a handler is answered like an unknown name.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace mosk::dispatch {

enum class Mode : uint8_t {
  Sync,   // runs on the shell's thread, answering before the next call is taken
  Async,  // runs on the worker pool; answers in any order
};

enum class FailureForm : uint8_t {
  AppError,     // the {"tag", "message"} object
  BareText,     // a JSON string holding the message
  OwnObject,    // a value of the command's own
  AlwaysFails,  // the diagnostic command: fails with a bare string, every time
};

// What a command receives from the shell besides its arguments. The project
// and library states are taken by the many commands that work on them and
// are not flagged here.
enum Handle : uint16_t {
  kAppHandle = 1 << 0,
  kWindow = 1 << 1,
  kOverheadTasks = 1 << 2,
  kPdfTextCache = 1 << 3,
  kGlobalSearch = 1 << 4,
  kFontsWindowMode = 1 << 5,
  kPreviewSnapshot = 1 << 6,
  kLibrarySelection = 1 << 7,
};

struct CommandSpec {
  std::string_view name;
  uint8_t subsystem;
  Mode mode;
  FailureForm failure;
  uint16_t handles;
  bool takes_args;  // false: the interface passes an empty object
};

// All commands of the program, sorted by name.
std::span<const CommandSpec> command_specs();

// Exact, case-sensitive lookup of a name among a list of names. A name whose
// length no listed name has is refused by one length test, before any
// comparison; nothing is allocated by a lookup.
class NameIndex {
 public:
  explicit NameIndex(std::span<const CommandSpec> specs);
  // The position of the name in the list, or none.
  std::optional<size_t> find(std::string_view name) const;

 private:
  std::span<const CommandSpec> specs_;
  size_t min_len_ = 0;
  size_t max_len_ = 0;
  std::vector<std::vector<uint32_t>> by_length_;
};

}  // namespace mosk::dispatch

#pragma once
// The dispatcher: turns one call of the interface into one of the table's
// commands. Synchronous commands run inside dispatch(), on the caller's (the
// shell's) thread; asynchronous ones are started on the worker pool and
// dispatch() returns at once. Every call it takes is answered exactly once.
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "state/states.h"
#include "dispatch/command.h"
#include "dispatch/background.h"
#include "dispatch/command_table.h"
#include "dispatch/worker_pool.h"
#include "json/text_reader.h"
#include "json/value.h"
#include "platform/bridge_call.h"
#include "platform/shell.h"

namespace mosk::dispatch {

// The one-shot answer channel of a call. Only the first answer is delivered;
// a responder dropped unanswered rejects its call, so no caller waits forever.
class Responder {
 public:
  using Sink = std::function<void(bool ok, Json value)>;
  explicit Responder(Sink sink) : sink_(std::move(sink)) {}
  Responder(Responder&& other) noexcept : sink_(std::move(other.sink_)) { other.sink_ = nullptr; }
  Responder& operator=(Responder&&) = delete;
  Responder(const Responder&) = delete;
  ~Responder();

  void resolve(Json value) { answer(true, std::move(value)); }
  void reject(Json value) { answer(false, std::move(value)); }
  bool answered() const { return !sink_; }

 private:
  void answer(bool ok, Json value);
  Sink sink_;
};

struct Call {
  std::string name;
  Json args;  // an object
  std::string window;
  Responder responder;
  std::vector<json::KeyPath> repeated_keys = {};  // as BridgeCall's
  platform::CallAttachments attachments = {};     // as BridgeCall's
};

// "Command NAME not found": what the shell answers for a call no command takes.
std::string not_found_text(std::string_view name);

class Dispatcher {
 public:
  // Builds the table from the command specs and the areas' handler tables.
  // Throws std::logic_error when a handler names no command or a name twice.
  // The states and the shell must outlive the dispatcher; its destructor waits
  // for the asynchronous commands already started. `clock` is the time every
  // command takes its timestamps from (tests inject their own).
  Dispatcher(std::span<const CommandSpec> specs, const std::vector<std::span<const HandlerEntry>>& handlers,
             state::AppStates& states, platform::Shell& shell, Clock clock = system_now, size_t max_workers = 64);

  // Takes the call when its name is a command with a handler, and returns
  // true; otherwise leaves the call untouched and returns false.
  bool dispatch(Call& call);

  // dispatch(), and when the call was not taken, rejects it with
  // not_found_text() as the shell does.
  void invoke(Call call);
  // invoke() for a call as a bridge hands it over.
  void invoke(platform::BridgeCall call, platform::BridgeAnswer answer) {
    invoke(Call{std::move(call.command), std::move(call.args), std::move(call.window), Responder(std::move(answer)),
                std::move(call.repeated_keys), std::move(call.attachments)});
  }
  // A bridge's entry point that leads straight to this dispatcher.
  platform::BridgeInvoke bridge_invoke() {
    return [this](platform::BridgeCall call, platform::BridgeAnswer answer) {
      invoke(std::move(call), std::move(answer));
    };
  }

  // The table entry of a command that has a handler, or null.
  const CommandSpec* find(std::string_view name) const;

  // The jobs commands started in the background (Ctx::background).
  BackgroundJobs& background() { return background_; }

 private:
  void run(const CommandSpec& spec, Handler handler, Call& call);

  std::span<const CommandSpec> specs_;
  NameIndex index_;
  std::vector<Handler> handlers_;  // parallel to specs_; null when not built
  state::AppStates& states_;
  platform::Shell& shell_;
  Clock clock_;
  // Two threads: a cut-out job holds a decoded photograph (up to a few
  // hundred MB) and inference runs one at a time anyway.
  BackgroundJobs background_{2};
  WorkerPool pool_;  // last: its threads stop before the rest goes away, and
                     // before background_, which the commands feed
};

}  // namespace mosk::dispatch

/*
 * Routes a named call to its handler and sees that it is answered. The constructor places the
 * handlers in a table parallel to the command list; dispatch looks the name up there and calls run
 * directly for Sync commands or on the pool for the others. run turns the handler's reply or
 * exception into a resolve or reject on the call's Responder, which passes on the first answer
 * only.
 */
#include "dispatch/dispatcher.h"

#include <memory>
#include <stdexcept>

#include "error/app_error.h"
#include "dispatch/failure.h"
#include "util/log.h"

namespace mosk::dispatch {

namespace {

// The rejection value of a failed command, by what it threw and its form.
Json failure_value(const CommandSpec& spec, std::exception_ptr failure) {
  // Rethrown so that the catch clauses can sort it by type. The command's own text or value is
  // matched first and goes out as it is, whatever form the spec names.
  try {
    std::rethrow_exception(failure);
  } catch (const TextFailure& e) {
    return e.what();
  } catch (const ValueFailure& e) {
    return e.value();
  } catch (const std::exception& e) {
    if (auto err = app_error_from(e)) {
      // Both bare forms send only the message; an OwnObject command that throws an application
      // error still gets the object from to_json.
      if (spec.failure == FailureForm::BareText || spec.failure == FailureForm::AlwaysFails) return err->message();
      return err->to_json();
    }
    // An unexpected fault inside the command: contained here, so the process
    // and every other command go on.
    log_line("dispatch", "command " + std::string(spec.name) + " failed: " + e.what());
    return e.what();
  } catch (...) {
    log_line("dispatch", "command " + std::string(spec.name) + " failed with an unknown exception");
    return "command " + std::string(spec.name) + " failed";
  }
}

}  // namespace

Responder::~Responder() {
  // A call destroyed unanswered is rejected, so its caller does not wait forever.
  if (sink_) answer(false, "call dropped without an answer");
}

void Responder::answer(bool ok, Json value) {
  if (!sink_) return;
  auto sink = std::move(sink_);
  // Cleared before the sink runs, because moving alone need not leave it empty. A second answer,
  // even one made from inside the sink, then does nothing, and neither does the destructor.
  sink_ = nullptr;
  try {
    sink(ok, std::move(value));
  } catch (const std::exception& e) {
    log_line("dispatch", std::string("answer could not be delivered: ") + e.what());
  }
}

std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

Dispatcher::Dispatcher(std::span<const CommandSpec> specs, const std::vector<std::span<const HandlerEntry>>& handlers,
                       state::AppStates& states, platform::Shell& shell, Clock clock, size_t max_workers)
    : specs_(specs),
      index_(specs),
      handlers_(specs.size(), nullptr),
      states_(states),
      shell_(shell),
      clock_(std::move(clock)),
      pool_(max_workers) {
  for (auto table : handlers) {
    for (const auto& entry : table) {
      auto i = index_.find(entry.name);
      // Mistakes in the handler tables stop construction. A command that no table lists keeps a
      // null handler and is treated as unknown.
      if (!i) throw std::logic_error("handler for unknown command " + std::string(entry.name));
      if (handlers_[*i] != nullptr) throw std::logic_error("second handler for command " + std::string(entry.name));
      handlers_[*i] = entry.handler;
    }
  }
}

const CommandSpec* Dispatcher::find(std::string_view name) const {
  auto i = index_.find(name);
  if (!i || handlers_[*i] == nullptr) return nullptr;
  return &specs_[*i];
}

// False leaves the call untouched, so invoke can still use its name and responder. After true the
// caller must not use the call again: an Async one has been moved from.
bool Dispatcher::dispatch(Call& call) {
  auto i = index_.find(call.name);
  if (!i || handlers_[*i] == nullptr) return false;
  const CommandSpec& spec = specs_[*i];
  Handler handler = handlers_[*i];
  if (spec.mode == Mode::Sync) {
    run(spec, handler, call);
    return true;
  }
  // The task needs its own Call, since the caller's may be gone before a worker starts. If the
  // task is destroyed without running, the Responder's destructor rejects it.
  auto task = std::make_shared<Call>(std::move(call));
  pool_.submit([this, &spec, handler, task] { run(spec, handler, *task); });
  return true;
}

void Dispatcher::invoke(Call call) {
  if (!dispatch(call)) call.responder.reject(not_found_text(call.name));
}

void Dispatcher::run(const CommandSpec& spec, Handler handler, Call& call) {
  try {
    // Args and Ctx only refer to the call's data, so the call must stay alive until the handler
    // returns.
    Args args(spec.name, call.args, &call.repeated_keys, &call.attachments);
    Ctx ctx{states_, shell_, call.window, spec.name, clock_, &background_};
    Json reply = handler(args, ctx);
    call.responder.resolve(std::move(reply));
  } catch (...) {
    call.responder.reject(failure_value(spec, std::current_exception()));
  }
}

}  // namespace mosk::dispatch

/*
 * Connects the account and paired-browser commands to the functions that carry them out. A static
 * table maps each command name to a handler, which reads its arguments, passes on the states,
 * shell, clock or background jobs it needs from the context, and turns the result into JSON.
 * Failures leave a handler as a TextFailure exception carrying the plain error text, and commands
 * with nothing to report return JSON null.
 */
#include "auth/commands.h"

#include "auth/account.h"
#include "auth/clip_poller.h"
#include "clip_cloud/renewal.h"
#include "dispatch/background.h"
#include "dispatch/failure.h"
#include "json/record.h"

namespace mosk::auth {
namespace {

// Turns an Expected into a plain value or an exception, so a handler can use the result in the
// same expression. For Expected<void> the constexpr branch drops out and only the failure check
// remains.
template <class T>
T value_or_fail(Expected<T> result) {
  if (!result) throw dispatch::TextFailure(result.error());
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

Json auth_sign_in_start(const dispatch::Args&, dispatch::Ctx& ctx) {
  value_or_fail(sign_in_start(sign_in_state(), ctx.clock()));
  return nullptr;
}

Json auth_exchange_code(const dispatch::Args& args, dispatch::Ctx& ctx) {
  auto code = args.get<std::string>("code");
  return json::to_value(
      value_or_fail(exchange_code(sign_in_state(), ctx.states, ctx.shell, code, ctx.clock(), ctx.background)));
}

Json auth_refresh_profile(const dispatch::Args&, dispatch::Ctx& ctx) {
  value_or_fail(refresh_profile(ctx.states, ctx.shell, ctx.background));
  return nullptr;
}

Json auth_status(const dispatch::Args&, dispatch::Ctx&) { return json::to_value(status()); }

Json auth_first_launch_get(const dispatch::Args&, dispatch::Ctx& ctx) {
  return value_or_fail(first_launch(ctx.clock()));
}

Json auth_display_name_state(const dispatch::Args&, dispatch::Ctx&) { return json::to_value(display_name_state()); }

Json auth_skip_display_name(const dispatch::Args&, dispatch::Ctx& ctx) {
  value_or_fail(skip_display_name(ctx.clock()));
  return nullptr;
}

Json auth_set_display_name(const dispatch::Args& args, dispatch::Ctx& ctx) {
  auto name = args.get<std::string>("name");
  dispatch::BackgroundJobs* jobs = ctx.background;
  // The callback answers whether the job was taken: false when there is no background queue or it
  // refuses the job. It captures the queue pointer by value, not the context.
  value_or_fail(set_display_name(
      name, [jobs](std::function<void()> push) { return jobs != nullptr && jobs->submit(std::move(push)); }));
  return nullptr;
}

Json auth_sign_out(const dispatch::Args&, dispatch::Ctx& ctx) {
  // Nothing is checked here, so this command reports no failure text of its own.
  sign_out(ctx.states, ctx.shell);
  return nullptr;
}

Json auth_delete_account(const dispatch::Args& args, dispatch::Ctx& ctx) {
  auto confirm_email = args.get<std::string>("confirmEmail");
  // The typed address is passed on as received; this handler does not compare it with the
  // account's.
  value_or_fail(delete_account(ctx.states, ctx.shell, confirm_email));
  return nullptr;
}

// The browsers paired for clipping; failures are bare texts ("signed_out"
// is compared by the interface exactly).
Json clipper_paired_list(const dispatch::Args&, dispatch::Ctx& ctx) {
  // Uses the same kind of session as the clip poller, so an expired token is renewed here as well.
  // It is built for this one call because it refers to the context's shell.
  auto listed = clip_cloud::list_paired_browsers(clip_session(ctx.shell));
  if (!listed) throw dispatch::TextFailure(listed.error());
  return json::to_value(*listed);
}

Json clipper_unpair(const dispatch::Args& args, dispatch::Ctx& ctx) {
  auto id = args.get<std::string>("id");
  auto revoked = clip_cloud::revoke_clip_token(clip_session(ctx.shell), id);
  if (!revoked) throw dispatch::TextFailure(revoked.error());
  return nullptr;
}

// Names must match what the interface sends. A new handler can be called only once it is listed
// here.
constexpr dispatch::HandlerEntry kCommands[] = {
    {"auth_sign_in_start", auth_sign_in_start},
    {"auth_exchange_code", auth_exchange_code},
    {"auth_refresh_profile", auth_refresh_profile},
    {"auth_status", auth_status},
    {"auth_first_launch_get", auth_first_launch_get},
    {"auth_display_name_state", auth_display_name_state},
    {"auth_skip_display_name", auth_skip_display_name},
    {"auth_set_display_name", auth_set_display_name},
    {"auth_sign_out", auth_sign_out},
    {"auth_delete_account", auth_delete_account},
    {"clipper_paired_list", clipper_paired_list},
    {"clipper_unpair", clipper_unpair},
};

}  // namespace

// The span points into a constant array with static lifetime, so callers may keep it.
std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::auth

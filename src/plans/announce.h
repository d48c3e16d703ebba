#pragma once
// Every changing command of the plans area (drawings, version drawings,
// pins, markup) tells all windows "plans:updated", with a null payload, once
// its transaction has committed and the project lock is released; a failed
// command tells nobody.
#include <string>
#include <utility>

#include "dispatch/write.h"

namespace mosk::plans {

inline constexpr const char* kPlansUpdated = "plans:updated";

// dispatch::write_reply with the event queued: sent only after the commit.
template <class Body>
Json write_and_announce(dispatch::Ctx& ctx, Body&& body) {
  return dispatch::write_reply(ctx, [&](dispatch::Write& w) {
    w.emit(kPlansUpdated, nullptr);
    return std::forward<Body>(body)(w);
  });
}

}  // namespace mosk::plans

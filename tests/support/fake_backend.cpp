/*
 * Runs a loopback HTTP server that logs each request and answers it from a test's script or from
 * in-memory routes. For each request libmicrohttpd calls on_uri, which allocates an Incoming;
 * on_request fills it over several calls and, once the body is complete, asks FakeBackend::answer
 * for a reply, waits out its hold or delay and queues it; on_completed frees the Incoming.
 * Connections have their own threads, so one mutex guards the scripts, logs and accounts, and the
 * route helpers run with it already held. Tokens handed out by mint are what later requests are
 * checked against.
 */
#include "support/fake_backend.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "json/record.h"
#include "json/writer.h"
#include "util/base64.h"
#include "util/ids.h"

namespace mosk::testing {
namespace {

// The URL-safe alphabet without padding, as the parts of a JWT use it: the single byte "a" encodes
// to "YQ==" and comes out as "YQ". claims() undoes these steps.
std::string base64url(std::string_view bytes) {
  std::string text = base64_encode(bytes);
  while (!text.empty() && text.back() == '=') text.pop_back();
  std::replace(text.begin(), text.end(), '+', '-');
  std::replace(text.begin(), text.end(), '/', '_');
  return text;
}

// `bytes` counts random bytes, not characters: 32 bytes give 43 characters, 9 bytes give 12.
std::string random_text(size_t bytes) {
  std::string raw(bytes, '\0');
  random_bytes(raw.data(), raw.size());
  return base64url(raw);
}

ScriptedReply json_reply(int status, const Json& body) {
  return ScriptedReply{status, {{"Content-Type", "application/json"}}, json::write_json(body)};
}

// One connection's request while it arrives.
struct Incoming {
  LoggedRequest request;
  bool headers_read = false;
};

// MHD calls this with the target as sent, query included. on_request gets the path with the query
// split off, so the target has to be kept here. The returned pointer arrives in on_request as
// *state.
void* on_uri(void*, const char* uri, MHD_Connection*) {
  auto* in = new Incoming;
  in->request.target = uri;
  return in;
}

// A header without a value comes as a null pointer and is kept as an empty string. MHD_YES asks
// for the next header.
MHD_Result collect_header(void* cls, MHD_ValueKind, const char* key, const char* value) {
  static_cast<Incoming*>(cls)->request.headers.push_back({key, value != nullptr ? value : ""});
  return MHD_YES;
}

// A body sent from a callback: `limit` bytes of it, then `after` (the end
// of the stream, or an error that closes the connection short of the
// announced length).
struct CutShort {
  std::string body;
  size_t limit;
  ssize_t after = MHD_CONTENT_READER_END_WITH_ERROR;
};

// `pos` is how much of the body MHD already has. With a limit of 5 and room for 4096 bytes, the
// first call copies 5 and the next, at pos 5, returns `after`.
ssize_t read_cut_short(void* cls, uint64_t pos, char* buf, size_t max) {
  auto* c = static_cast<CutShort*>(cls);
  if (pos >= c->limit) return c->after;
  const size_t n = std::min<size_t>(max, c->limit - pos);
  std::copy_n(c->body.data() + pos, n, buf);
  return static_cast<ssize_t>(n);
}

void free_cut_short(void* cls) { delete static_cast<CutShort*>(cls); }

// MHD calls this several times for one request: first with the headers alone, then for each piece
// of the body, and last with an upload size of zero. The reply is made in that last call; the
// earlier ones return MHD_YES without queuing anything, which tells MHD to go on reading.
MHD_Result on_request(void* cls, MHD_Connection* connection, const char*, const char* method, const char*,
                      const char* upload_data, size_t* upload_size, void** state) {
  auto* in = static_cast<Incoming*>(*state);
  if (!in->headers_read) {
    in->headers_read = true;
    in->request.method = method;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, &collect_header, in);
    return MHD_YES;
  }
  if (*upload_size != 0) {
    // Body pieces may arrive in any sizes, so they are appended. Setting the size to zero
    // afterwards reports the piece as consumed; otherwise MHD would offer the same bytes again.
    in->request.body.append(upload_data, *upload_size);
    *upload_size = 0;
    return MHD_YES;
  }
  auto* backend = static_cast<FakeBackend*>(cls);
  // answer() holds the mutex only while it picks the reply. The wait below works on a copy with
  // the mutex free, so one held reply does not block other connections or the test's own calls.
  const ScriptedReply reply = backend->answer(in->request);
  // With a hold, `delay` is the upper limit of the wait and not an addition to it; a hold with the
  // default delay of 0 does not wait.
  if (reply.hold.valid())
    reply.hold.wait_for(reply.delay);
  else if (reply.delay.count() > 0)
    std::this_thread::sleep_for(reply.delay);
  backend->note_answered(in->request);
  MHD_Response* response = nullptr;
  if (reply.cut_short) {
    // MHD may read the body after this function has returned and `reply` is gone, so the callback
    // gets its own heap copy, which free_cut_short deletes along with the response. A body of 10
    // bytes is announced as 10 and stops after 5.
    auto* c = new CutShort{reply.body, reply.body.size() / 2};
    response = MHD_create_response_from_callback(reply.body.size(), 4096, &read_cut_short, c, &free_cut_short);
  } else if (reply.unknown_length) {
    auto* c = new CutShort{reply.body, reply.body.size(), MHD_CONTENT_READER_END_OF_STREAM};
    response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, &read_cut_short, c, &free_cut_short);
  } else {
    // `reply` ends with this call while the sending may come later, hence the copying mode.
    response =
        MHD_create_response_from_buffer(reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
  }
  for (const http::Header& h : reply.headers) MHD_add_response_header(response, h.name.c_str(), h.value.c_str());
  const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
  // The queue holds its own reference to the response, so this gives up only the one from its
  // creation.
  MHD_destroy_response(response);
  return queued;
}

// Runs when a request ends, whether it was answered or broken off, which makes it the one place
// that frees what on_uri allocated.
void on_completed(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
  delete static_cast<Incoming*>(*state);
  *state = nullptr;
}

}  // namespace

FakeBackend::FakeBackend() {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Port 0 lets the system choose a free port, so several backends can run at once; the number
  // chosen is read back from the daemon below.
  addr.sin_port = 0;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  daemon_ = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION, 0, nullptr, nullptr,
                             &on_request, this, MHD_OPTION_SOCK_ADDR, &addr, MHD_OPTION_URI_LOG_CALLBACK, &on_uri,
                             nullptr, MHD_OPTION_NOTIFY_COMPLETED, &on_completed, nullptr, MHD_OPTION_END);
  if (daemon_ == nullptr) throw std::runtime_error("the fake backend could not start");
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
  port_ = info != nullptr ? info->port : 0;
  if (port_ == 0) throw std::runtime_error("the fake backend has no port");
}

// Stopping the daemon waits for its connection threads, so callbacks are over before the mutex and
// maps they use are destroyed. A reply still in its delay holds this up.
FakeBackend::~FakeBackend() { MHD_stop_daemon(daemon_); }

// Scripting a target again starts it from the first new reply. An empty list hands the target back
// to the built-in routes, because answer() passes over empty scripts.
void FakeBackend::script(const std::string& method, const std::string& target, std::vector<ScriptedReply> replies) {
  std::lock_guard lock(mutex_);
  scripts_[{method, target}] = std::move(replies);
  served_[{method, target}] = 0;
}

void FakeBackend::set_auth_delay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  auth_delay_ = delay;
}

supabase::TokenPair FakeBackend::issue_session(const std::string& sub) {
  std::lock_guard lock(mutex_);
  return mint(sub);
}

// The counter `n` keeps the claims of two tokens apart even when they are minted for the same sub
// within one second. The third part is random text, not a computed signature: this backend
// recognises a token by finding it in live_access_.
supabase::TokenPair FakeBackend::mint(const std::string& sub) {
  const auto exp = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch() + std::chrono::hours(1))
                       .count();
  Json claims{{"sub", sub}, {"exp", exp}, {"role", "authenticated"}, {"n", ++minted_}};
  // Added last, so an account's extra claims can replace the standard ones, for instance an `exp`
  // in the past.
  if (auto extra = extra_claims_.find(sub); extra != extra_claims_.end())
    for (const auto& [key, value] : extra->second.items()) claims[key] = value;
  supabase::TokenPair pair;
  pair.access_token =
      base64url(R"({"alg":"HS256","typ":"JWT"})") + "." + base64url(json::write_json(claims)) + "." + random_text(32);
  pair.refresh_token = random_text(9);
  live_refresh_[pair.refresh_token] = sub;
  live_access_[pair.access_token] = sub;
  return pair;
}

// The delay travels with the reply instead of being slept here, since the callers hold the mutex;
// on_request waits it out later.
ScriptedReply FakeBackend::token_reply(const supabase::TokenPair& pair, const std::string& sub) const {
  ScriptedReply r = json_reply(200, Json{{"access_token", pair.access_token},
                                         {"token_type", "bearer"},
                                         {"expires_in", 3600},
                                         {"refresh_token", pair.refresh_token},
                                         {"user", Json{{"id", sub}}}});
  r.delay = auth_delay_;
  return r;
}

// The request is logged before anything else, so refused and unrouted ones count too. A script
// wins over every built-in route, which lets a test override a single endpoint and keep the rest.
ScriptedReply FakeBackend::answer(const LoggedRequest& request) {
  std::lock_guard lock(mutex_);
  log_.push_back(request);
  const std::pair<std::string, std::string> key{request.method, request.target};
  if (auto s = scripts_.find(key); s != scripts_.end() && !s->second.empty()) {
    size_t& n = served_[key];
    // With two replies, requests one, two and three see n as 0, 1 and 2 and get replies 0, 1 and
    // 1: the index stops at the last reply while the count goes on.
    return s->second[std::min(n++, s->second.size() - 1)];
  }
  if (std::optional<ScriptedReply> routed = account_route(request)) return *routed;
  if (std::optional<ScriptedReply> routed = feedback_route(request)) return *routed;
  if (std::optional<ScriptedReply> routed = clip_route(request)) return *routed;
  if (request.method == "POST" && request.target == "/auth/v1/signup") {
    const std::string sub = new_uuid();
    return token_reply(mint(sub), sub);
  }
  if (request.method == "POST" && request.target == "/auth/v1/token?grant_type=refresh_token") {
    std::string token;
    try {
      token = json::parse(request.body).at("refresh_token").get<std::string>();
    } catch (const std::exception&) {
      return json_reply(400, Json{{"code", 400}, {"error_code", "validation_failed"}, {"msg", "bad body"}});
    }
    ScriptedReply refused;
    // Used tokens are remembered apart from live ones so that a replayed token gets a different
    // error from one never issued.
    if (used_refresh_.count(token) != 0) {
      refused = json_reply(400, Json{{"code", 400},
                                     {"error_code", "refresh_token_already_used"},
                                     {"msg", "Invalid Refresh Token: Already Used"}});
    } else if (auto live = live_refresh_.find(token); live != live_refresh_.end()) {
      // Copied before the erase, which destroys the string that `live` points to.
      const std::string sub = live->second;
      live_refresh_.erase(live);
      used_refresh_.insert(token);
      return token_reply(mint(sub), sub);
    } else {
      refused = json_reply(400, Json{{"code", 400},
                                     {"error_code", "refresh_token_not_found"},
                                     {"msg", "Invalid Refresh Token: Refresh Token Not Found"}});
    }
    refused.delay = auth_delay_;
    return refused;
  }
  return json_reply(404, Json{{"message", "no route for " + request.method + " " + request.target}});
}

// The claims apply to tokens minted from now on; those already handed out keep what they were
// minted with.
void FakeBackend::add_account(const std::string& sub, Json profile, Json claims) {
  std::lock_guard lock(mutex_);
  profiles_[sub] = std::move(profile);
  extra_claims_[sub] = std::move(claims);
}

void FakeBackend::add_sign_in_code(const std::string& code, const std::string& sub) {
  std::lock_guard lock(mutex_);
  codes_[code] = sub;
}

Json FakeBackend::profile(const std::string& sub) const {
  std::lock_guard lock(mutex_);
  auto it = profiles_.find(sub);
  return it == profiles_.end() ? Json() : it->second;
}

std::optional<ScriptedReply> FakeBackend::account_route(const LoggedRequest& request) {
  const std::string& m = request.method;
  const std::string& t = request.target;
  if (m == "POST" && t == "/api/zozorud/auth/exchange") {
    std::string code;
    // A body that cannot be read leaves `code` empty and goes on to the lookup, so it is normally
    // refused like an unknown code.
    try {
      code = json::parse(request.body).at("code").get<std::string>();
    } catch (const std::exception&) {
    }
    auto found = codes_.find(code);
    // A code whose account does not exist is refused without being used up, so it works once the
    // account is added.
    if (found == codes_.end() || profiles_.count(found->second) == 0)
      return json_reply(400, Json{{"error", "invalid_code"}});
    const std::string sub = found->second;
    codes_.erase(found);
    const supabase::TokenPair pair = mint(sub);
    return json_reply(200, Json{{"access_token", pair.access_token},
                                {"refresh_token", pair.refresh_token},
                                {"profile", profiles_[sub]}});
  }
  const bool me = t == "/api/zozorud/me" && (m == "GET" || m == "PATCH");
  const bool account_call = m == "POST" && (t == "/functions/v1/delete-account" || t == "/rest/v1/rpc/revoke_clip_token");
  if (!me && !account_call) return std::nullopt;
  // These calls need an account as well as a minted token: a session from issue_session for a sub
  // without a profile gets 401 here, though the feedback and clip routes accept it.
  const std::string sub = bearer_sub(request);
  if (sub.empty() || profiles_.count(sub) == 0) return json_reply(401, Json{{"message", "invalid JWT"}});
  if (m == "GET") return json_reply(200, profiles_[sub]);
  if (m == "PATCH") {
    try {
      // The right side of an assignment is evaluated first, so a bad body throws before the
      // profile is touched.
      profiles_[sub]["display_name"] = json::parse(request.body).at("display_name");
    } catch (const std::exception&) {
      return json_reply(400, Json{{"error", "bad body"}});
    }
    return ScriptedReply{204};
  }
  if (t == "/functions/v1/delete-account") {
    // The account's tokens stay in live_access_; later account calls with them fail on the missing
    // profile instead.
    profiles_.erase(sub);
    return json_reply(200, Json{{"ok", true}});
  }
  return ScriptedReply{204};
}

// The token is looked up as a whole string and its claims are not read, so its `exp` plays no part
// here.
std::string FakeBackend::bearer_sub(const LoggedRequest& request) const {
  if (auto auth = http::header_value(request.headers, "Authorization"); auth && auth->starts_with("Bearer "))
    if (auto live = live_access_.find(std::string(auth->substr(7))); live != live_access_.end()) return live->second;
  return {};
}

std::optional<ScriptedReply> FakeBackend::feedback_route(const LoggedRequest& request) {
  static const std::string kStorage = "/storage/v1/object/";
  static const std::string kObjects = kStorage + "feedback-screenshots/";
  const bool row = request.target == "/rest/v1/tester_feedback";
  const bool object = request.target.starts_with(kObjects) &&
                      (request.target.ends_with(".png") || request.target.ends_with(".jpg"));
  if (request.method != "POST" || (!row && !object)) return std::nullopt;
  if (bearer_sub(request).empty()) return json_reply(401, Json{{"message", "invalid JWT"}});
  if (object) {
    // Only the storage prefix is cut off, so the bucket name stays part of the key. The path alone
    // is remembered, not the uploaded bytes, and a second insert of the same path reports the
    // duplicate.
    const std::string path = request.target.substr(kStorage.size());  // bucket/owner/name
    if (!objects_.insert(path).second)
      return json_reply(409,
                        Json{{"statusCode", "409"}, {"error", "Duplicate"}, {"message", "The resource already exists"}});
    return json_reply(200, Json{{"Key", path}});
  }
  Json stored;
  try {
    stored = json::parse(request.body);
  } catch (const std::exception&) {
    return json_reply(400, Json{{"code", "PGRST102"}, {"message", "Empty or invalid json"}});
  }
  if (!stored.is_object()) return json_reply(400, Json{{"code", "PGRST102"}, {"message", "not an object"}});
  // Set after parsing, so an "id" sent in the row is replaced.
  stored["id"] = new_uuid();
  return json_reply(201, Json::array({stored}));
}

std::optional<ScriptedReply> FakeBackend::clip_route(const LoggedRequest& request) {
  const std::string& m = request.method;
  const std::string& t = request.target;
  const bool queue = t.starts_with("/rest/v1/capture_queue?");
  const bool tokens = t.starts_with("/rest/v1/clip_tokens?");
  const bool issue = m == "POST" && t == "/rest/v1/rpc/issue_clip_token";
  if (!queue && !tokens && !issue) return std::nullopt;
  if (bearer_sub(request).empty()) return json_reply(401, Json{{"message", "invalid JWT"}});
  if (issue) return json_reply(200, Json{{"id", new_uuid()}, {"token", "clip-" + new_uuid()}});
  if (m == "DELETE" && queue) return ScriptedReply{204};
  // Reached by methods other than GET on either table, DELETE on clip_tokens included, as only the
  // queue takes deletions.
  if (m != "GET") return json_reply(405, Json{{"message", "method not allowed"}});
  ScriptedReply empty = json_reply(200, Json::array());
  if (queue) empty.headers.push_back({"Content-Range", "*/0"});
  return empty;
}

std::vector<LoggedRequest> FakeBackend::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

size_t FakeBackend::count(std::string_view method, std::string_view target) const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(std::count_if(
      log_.begin(), log_.end(), [&](const LoggedRequest& r) { return r.method == method && r.target == target; }));
}

// Kept apart from log_, which grows on arrival: a request that count() includes and answered()
// does not is still waiting in its hold or delay.
void FakeBackend::note_answered(const LoggedRequest& request) {
  std::lock_guard lock(mutex_);
  answered_.emplace_back(request.method, request.target);
}

size_t FakeBackend::answered(std::string_view method, std::string_view target) const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(std::count_if(answered_.begin(), answered_.end(), [&](const auto& a) {
    return a.first == method && a.second == target;
  }));
}

// Cuts out the text between the first two dots: in "aa.bbb.cc" they stand at 2 and 6, so 3
// characters are taken from 3. The alphabet is then turned back and the padding restored, as a
// part of 6 characters needs two "=" to reach 8.
Json FakeBackend::claims(std::string_view token) {
  const size_t a = token.find('.');
  const size_t b = token.find('.', a + 1);
  std::string part(token.substr(a + 1, b - a - 1));
  std::replace(part.begin(), part.end(), '-', '+');
  std::replace(part.begin(), part.end(), '_', '/');
  while (part.size() % 4 != 0) part.push_back('=');
  return json::parse(base64_decode(part).value_or(""));
}

}  // namespace mosk::testing

// The Secret Service store through libsecret. Each call runs libsecret's
// asynchronous form on the store's own main context, with a deadline that
// cancels it: a keyring that hangs costs a settings command at most the
// limit, never the whole command. Entries carry the attributes "service"
// and "account".
#include <mutex>

#include "platform/credentials.h"
#include "platform/secret_schema.h"

namespace mosk::platform {

const SecretSchema* secret_schema() {
  static const SecretSchema s = [] {
    SecretSchema out{};
    out.name = "app.mosk.zozorud.Credential";
    out.flags = SECRET_SCHEMA_NONE;
    out.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    out.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return out;
  }();
  return &s;
}

namespace {

struct HashTableUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;

Attributes attributes(const std::string& service, const std::string& account) {
  // The table borrows the texts; they outlive every call that uses it.
  Attributes t(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(t.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  g_hash_table_insert(t.get(), const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  return t;
}

// "5 s", "0.25 s".
std::string seconds_text(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  std::string text = std::to_string(ms / 1000);
  if (ms % 1000 != 0) {
    std::string frac = std::to_string(1000 + ms % 1000).substr(1);
    while (frac.back() == '0') frac.pop_back();
    text += "." + frac;
  }
  return text + " s";
}

// One libsecret request and its outcome.
struct Call {
  GAsyncResult* result = nullptr;
  bool timed_out = false;
  GCancellable* cancellable = nullptr;
};

void on_ready(GObject*, GAsyncResult* result, gpointer data) {
  static_cast<Call*>(data)->result = G_ASYNC_RESULT(g_object_ref(result));
}

gboolean on_deadline(gpointer data) {
  auto* call = static_cast<Call*>(data);
  call->timed_out = true;
  g_cancellable_cancel(call->cancellable);
  return G_SOURCE_REMOVE;
}

class SecretServiceStore final : public CredentialStore {
 public:
  explicit SecretServiceStore(std::chrono::milliseconds limit) : limit_(limit), context_(g_main_context_new()) {}
  ~SecretServiceStore() override {
    if (bus_ != nullptr) g_object_unref(bus_);
    drain();
    g_main_context_unref(context_);
  }

  std::optional<std::string> get(std::string_view service, std::string_view account) override {
    std::lock_guard lock(mutex_);
    if (!connect().empty()) return std::nullopt;
    const std::string s(service), a(account);
    Attributes attrs = attributes(s, a);
    Call call = run([&](GCancellable* c, GAsyncReadyCallback done, gpointer data) {
      secret_password_lookupv(secret_schema(), attrs.get(), c, done, data);
    });
    GError* error = nullptr;
    gchar* value = secret_password_lookup_finish(call.result, &error);
    g_object_unref(call.result);
    if (error != nullptr) {
      g_error_free(error);
      disconnect();
      return std::nullopt;
    }
    if (value == nullptr) return std::nullopt;
    std::string out(value);
    secret_password_free(value);
    return out;
  }

  Expected<void> set(std::string_view service, std::string_view account, std::string_view value) override {
    std::lock_guard lock(mutex_);
    if (std::string failure = connect(); !failure.empty()) return unexpected(failure);
    const std::string s(service), a(account), v(value);
    const std::string label = s + " " + a;
    Attributes attrs = attributes(s, a);
    Call call = run([&](GCancellable* c, GAsyncReadyCallback done, gpointer data) {
      secret_password_storev(secret_schema(), attrs.get(), SECRET_COLLECTION_DEFAULT, label.c_str(), v.c_str(), c, done,
                             data);
    });
    GError* error = nullptr;
    secret_password_store_finish(call.result, &error);
    g_object_unref(call.result);
    return finish(call, error);
  }

  Expected<bool> remove(std::string_view service, std::string_view account) override {
    std::lock_guard lock(mutex_);
    if (std::string failure = connect(); !failure.empty()) return unexpected(failure);
    const std::string s(service), a(account);
    Attributes attrs = attributes(s, a);
    Call call = run([&](GCancellable* c, GAsyncReadyCallback done, gpointer data) {
      secret_password_clearv(secret_schema(), attrs.get(), c, done, data);
    });
    GError* error = nullptr;
    const bool removed = secret_password_clear_finish(call.result, &error);  // false without an error: none there
    g_object_unref(call.result);
    if (Expected<void> done = finish(call, error); !done) return unexpected(done.error());
    return removed;
  }

 private:
  // REQUIRES: mutex_. Holds the session bus so that losing it never ends
  // the process (GLib's shared connection would raise SIGTERM) and so that
  // libsecret uses this connection. Empty on success, else the failure.
  std::string connect() {
    if (bus_ != nullptr && !g_dbus_connection_is_closed(bus_)) return {};
    disconnect();
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus_ == nullptr) {
      std::string failure = std::string(kCredentialsUnavailable) + (error ? error->message : "no session bus");
      if (error != nullptr) g_error_free(error);
      return failure;
    }
    g_dbus_connection_set_exit_on_close(bus_, FALSE);
    return {};
  }

  // REQUIRES: mutex_. After a failure the next call starts from a fresh
  // connection, so a keyring or bus that came back is found again.
  void disconnect() {
    secret_service_disconnect();
    if (bus_ != nullptr) g_object_unref(bus_);
    bus_ = nullptr;
    drain();
  }

  // REQUIRES: mutex_. The proxies libsecret makes during a request listen
  // for signals in the context the request ran in, and GLib hands their
  // clean-up to that context when they go; it runs only when the context
  // is run. A context dropped after each request dropped that clean-up, and
  // with it what each subscription held.
  void drain() {
    while (g_main_context_iteration(context_, FALSE)) {
    }
  }

  // REQUIRES: mutex_. Runs one request to its end or to the deadline on
  // the store's context.
  template <class Begin>
  Call run(Begin begin) {
    GMainContext* context = context_;
    drain();
    g_main_context_push_thread_default(context);
    Call call;
    call.cancellable = g_cancellable_new();
    begin(call.cancellable, on_ready, &call);
    GSource* deadline = g_timeout_source_new(static_cast<guint>(limit_.count()));
    g_source_set_callback(deadline, on_deadline, &call, nullptr);
    g_source_attach(deadline, context);
    while (call.result == nullptr) g_main_context_iteration(context, TRUE);
    g_source_destroy(deadline);
    g_source_unref(deadline);
    g_main_context_pop_thread_default(context);
    g_object_unref(call.cancellable);
    call.cancellable = nullptr;
    return call;
  }

  // REQUIRES: mutex_.
  Expected<void> finish(const Call& call, GError* error) {
    if (error == nullptr) return {};
    std::string failure = std::string(kCredentialsUnavailable) +
                          (call.timed_out ? "no answer within " + seconds_text(limit_) : std::string(error->message));
    g_error_free(error);
    disconnect();
    return unexpected(std::move(failure));
  }

  std::chrono::milliseconds limit_;
  std::mutex mutex_;
  GMainContext* context_;           // REQUIRES: mutex_ to run
  GDBusConnection* bus_ = nullptr;  // REQUIRES: mutex_
};

}  // namespace

std::unique_ptr<CredentialStore> secret_service_credential_store(std::chrono::milliseconds limit) {
  return std::make_unique<SecretServiceStore>(limit);
}

}  // namespace mosk::platform

#pragma once
#include <pthread.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "assets/table.h"
#include "config/permissions.h"
#include "config/semver.h"
#include "json/value.h"

namespace mosk::config {
// The application's built-in configuration, fixed at build time: nothing is
// read from disk. Built once at start-up and read-only afterwards, so it can be
// shared between threads without a lock.

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
};

struct WindowConfig {
  std::string label;
  std::string title;
  std::string url;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool decorations = true;
  bool drag_drop_enabled = true;
};

struct SecurityConfig {
  bool content_security_policy = false;
  bool freeze_prototype = false;
  // Local files a page may load through the asset protocol. "$RESOURCE" and
  // "$APPDATA" are resolved by the shell; "**" spans folder levels.
  std::vector<std::string> asset_protocol_scope;
};

struct DevelopmentConfig {
  std::string dev_url;
  std::string frontend_dist;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of a minisign public-key file
};

struct AppConfig {
  Identity identity;
  std::vector<WindowConfig> windows;  // exactly one: "main"
  SecurityConfig security;
  DevelopmentConfig development;
  std::vector<std::string> icons;
  bool tray_icon = false;
  bool global_script_object = false;
  Json plugins;  // {"deep-link": …, "updater": …}, in that order
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct WindowIcon {
  int width = 0;
  int height = 0;
  std::string rgba;  // straight alpha, rows top to bottom
};

enum class Pattern { plain };

struct AppContext {
  AppConfig config;
  assets::AssetProvider assets;
  WindowIcon default_window_icon;
  PackageInfo package;
  Pattern pattern = Pattern::plain;
  PermissionTable permissions;
};

// The program's version ("0.7.3"), as the package and the files it writes carry it.
const char* program_version();

// Assembles the context. No input, no I/O, no failure path.
AppContext build_application_context();

// How a thread is started (pthread_create's signature); tests pass one that fails.

// The name the context thread carries (at most 15 bytes, the system's limit).
inline constexpr const char* kContextThreadName = "mosk-context";
using ThreadStarter = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

// A start-up failure that ends the program with exit status 101; what() is
// the line to log.
class ContextFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Builds the context on a thread of its own with an 8 MiB stack and waits for
// it; what the start-up uses before the shell opens any window. Throws
// ContextFailure: "unable to create thread with 8MiB stack" when the thread
// cannot be made (the main thread's smaller stack is never used instead), or
// "building the application context failed: ..." when the build fails.
AppContext build_application_context_on_thread(ThreadStarter start = ::pthread_create);

// The built-in addresses and public client key of the account features: the
// hosted backend, its key and the web application, and the cloud cut-out
// service. The code reads MOSK_SUPABASE_URL, MOSK_SUPABASE_ANON_KEY,
// MOSK_WEB_BASE and MOSK_CLOUD_CUTOUT_URL at each request and falls back to
// these. Placeholders (".invalid" hosts never resolve) until the services
// are chosen for releases.
struct AccountDefaults {
  const char* supabase_url;
  const char* supabase_anon_key;  // public by design: it names the project, grants nothing alone
  const char* web_base;
  const char* cloud_cutout_url;  // the segmentation service, without its "/v1/segment"
};
const AccountDefaults& account_defaults();

// The updater's settings read back from the plugin configuration.
UpdaterSettings updater_settings(const AppConfig& config);
// The URL schemes claimed for deep links.
std::vector<std::string> deep_link_schemes(const AppConfig& config);
// The configured main window ("main").
const WindowConfig& main_window(const AppConfig& config);
}  // namespace mosk::config

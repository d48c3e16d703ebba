/*
 * Assembles the program's fixed configuration, window icon, assets and permissions into one
 * AppContext, and reads single settings back out of it. The constants at the top feed the builder
 * functions, which build_application_context() combines. The threaded variant runs that same
 * assembly on a larger stack and turns a failure into ContextFailure. The accessors at the end
 * look up the keys and the window label written here, so both sides must change together.
 */
#include "config/context.h"

#include <exception>
#include <stdexcept>

#include "config/version.h"
#include "util/thread_name.h"

namespace mosk::config {
namespace {

// Used as a C string from here on, so the characters of kProgramVersion must be followed by a
// terminating zero.
constexpr const char* kVersion = kProgramVersion.data();
constexpr const char* kUpdaterEndpoint = "https://updates.mosk.example/latest.json";
constexpr const char* kUpdaterPubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQjg2QjkwMkVBMjE2RTI4OQpSV1NKNGhhaUxwQnJ1QlVSK0NBcnV5"
    "TkdtSTIzY3dlZlZLVnRld0pQK2N5aExwZStiQWh4N3ViWgo=";

constexpr AccountDefaults kAccountDefaults{
    "https://backend.mosk.invalid",
    "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9."
    "eyJpc3MiOiJzdXBhYmFzZSIsInJlZiI6InBsYWNlaG9sZGVyLXByb2plY3RzIiwicm9sZSI6ImFub24iLCJpYXQiOjE3MDAwMDAwMDAsImV4cCI6"
    "NDEwMjQ0NDgwMH0.AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
    "https://app.mosk.invalid",
    "https://segment.mosk.invalid",
};

SecurityConfig security() {
  SecurityConfig s;
  s.content_security_policy = false;
  s.freeze_prototype = false;
  // The last two serve the fonts of a development checkout, wherever it
  // lies. They are in every build: the pages they serve are the program's
  // own, which read any file of the user's through file_read_as_base64
  // already, so a folder named src/assets/fonts gives them nothing more.
  s.asset_protocol_scope = {"$RESOURCE/fonts/**", "$APPDATA/fonts/**", "$APPDATA/font-menus/**",
                            "**/mosk/src/assets/fonts/**", "**/src/assets/fonts/**"};
  return s;
}

// updater_settings() and deep_link_schemes() read these keys with at(), which throws when a key is
// missing.
Json plugin_configuration() {
  Json plugins = Json::object();
  plugins["deep-link"] = Json{{"zozorud", Json{{"schemes", Json::array({"mosk"})}}}};
  plugins["updater"] = Json{{"endpoints", Json::array({kUpdaterEndpoint})}, {"pubkey", kUpdaterPubkey}};
  return plugins;
}

// The brand mark at 16 × 16: a dark grey tile with an orange square in its
// lower right corner, transparent corners.
WindowIcon window_icon() {
  // Four bytes per pixel, 16 * 16 * 4 = 1024 in all, in the order red, green, blue, alpha.
  WindowIcon icon{16, 16, std::string(16 * 16 * 4, '\0')};
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      bool corner = (x == 0 || x == 15) && (y == 0 || y == 15);
      unsigned char r = 0x2f, g = 0x2f, b = 0x2f, a = corner ? 0 : 0xff;
      // The square covers columns and rows 10 to 13, which is 4 by 4 pixels and leaves two pixels
      // of tile to the right and below.
      if (x >= 10 && x <= 13 && y >= 10 && y <= 13) r = 0xe8, g = 0x70, b = 0x2a;
      // Rows follow one another: the pixel at x = 10, y = 10 starts at byte (10 * 16 + 10) * 4 =
      // 680.
      size_t i = static_cast<size_t>(y * 16 + x) * 4;
      icon.rgba[i] = static_cast<char>(r);
      icon.rgba[i + 1] = static_cast<char>(g);
      icon.rgba[i + 2] = static_cast<char>(b);
      icon.rgba[i + 3] = static_cast<char>(a);
    }
  }
  return icon;
}

}  // namespace

const char* program_version() { return kVersion; }

const AccountDefaults& account_defaults() { return kAccountDefaults; }

AppContext build_application_context() {
  AppConfig config;
  config.identity = {"Mosk", kVersion, "app.mosk.zozorud"};

  WindowConfig main;
  // main_window() finds the window by this label.
  main.label = "main";
  main.title = "Mosk";
  main.url = "index.html";
  main.width = 1280;
  main.height = 800;
  main.min_width = 960;
  main.min_height = 600;
  main.decorations = false;
  main.drag_drop_enabled = false;
  config.windows.push_back(std::move(main));

  config.security = security();
  config.development = {"http://localhost:1420/", "web/dist"};
  config.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                  "icons/icon.ico"};
  config.tray_icon = false;
  config.global_script_object = false;
  config.plugins = plugin_configuration();

  PackageInfo package;
  package.name = config.identity.product_name;
  package.version = *parse_semver(kVersion);  // a constant known to parse
  package.authors = "you";
  package.description = "A desktop workspace for interior designers and builders";
  package.package_name = "mosk-zozorud";

  // Built before the return statement, so that it can be moved into the context with the other
  // parts.
  PermissionTable permissions = build_permission_table();

  return AppContext{std::move(config), assets::AssetProvider::embedded(), window_icon(), std::move(package),
                    Pattern::plain, std::move(permissions)};
}

AppContext build_application_context_on_thread(ThreadStarter start) {
  // Carries the outcome back from the thread: result on success, error otherwise. It lives on this
  // function's stack, which is sound because the thread is joined before the function returns.
  struct Job {
    std::optional<AppContext> result;
    std::exception_ptr error;
  } job;
  // Captures nothing, so it converts to the plain function pointer that pthread_create expects;
  // the job arrives through arg instead.
  auto body = [](void* arg) -> void* {
    auto* j = static_cast<Job*>(arg);
    // Named so that a stack dump or a thread list tells what it was doing.
    name_this_thread(kContextThreadName);
    try {
      j->result.emplace(build_application_context());
    } catch (...) {
      // An exception that left the thread's entry function would end the program, so it is stored
      // and rethrown on the calling thread.
      j->error = std::current_exception();
    }
    return nullptr;
  };
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 8u << 20 is 8,388,608 bytes, or 8 MiB.
  pthread_attr_setstacksize(&attr, 8u << 20);
  pthread_t thread;
  int rc = start(&thread, &attr, body, &job);
  // The attributes matter only while the thread is created, so they are released on both the
  // success and the failure path.
  pthread_attr_destroy(&attr);
  // A non-zero result means no thread exists, so this must throw before the join.
  if (rc != 0) throw ContextFailure("unable to create thread with 8MiB stack");
  // After the join the thread's writes to job are visible here, and no lock is needed.
  pthread_join(thread, nullptr);
  if (job.error) {
    try {
      std::rethrow_exception(job.error);
    } catch (const std::exception& e) {
      throw ContextFailure(std::string("building the application context failed: ") + e.what());
    } catch (...) {
      throw ContextFailure("building the application context failed");
    }
  }
  // With no error stored, the body ran emplace to its end, so result holds a value.
  return std::move(*job.result);
}

UpdaterSettings updater_settings(const AppConfig& config) {
  UpdaterSettings out;
  const Json& u = config.plugins.at("updater");
  for (const auto& e : u.at("endpoints")) out.endpoints.push_back(e.get<std::string>());
  out.pubkey = u.at("pubkey").get<std::string>();
  return out;
}

// Collects the schemes of every entry under "deep-link" and ignores the entries' names, so a
// further entry would be picked up without a change here.
std::vector<std::string> deep_link_schemes(const AppConfig& config) {
  std::vector<std::string> out;
  for (const auto& [name, entry] : config.plugins.at("deep-link").items())
    for (const auto& s : entry.at("schemes")) out.push_back(s.get<std::string>());
  return out;
}

// Returns a reference into config, which must outlive its use; a temporary AppConfig would leave
// it dangling.
const WindowConfig& main_window(const AppConfig& config) {
  for (const auto& w : config.windows)
    if (w.label == "main") return w;
  throw std::logic_error("no main window configured");
}

}  // namespace mosk::config

/*
 * Checks the built application context, from its identity and window to its plugin settings and
 * asset patterns, and then how versions are parsed and ordered. Values are compared with literals,
 * so a new version number or permission has to be entered here as well. The thread test passes in
 * its own start function, which records what the builder asked for in a global and still runs the
 * real body on a real thread.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <string>

#include "config/context.h"
#include "util/base64.h"

namespace mosk::config {
namespace {

TEST(ApplicationContext, CarriesIdentityWindowAndPackage) {
  AppContext ctx = build_application_context_on_thread();
  EXPECT_EQ(ctx.config.identity.product_name, "Mosk");
  EXPECT_EQ(ctx.config.identity.version, "0.7.3");
  EXPECT_EQ(ctx.config.identity.identifier, "app.mosk.zozorud");
  EXPECT_EQ(ctx.package.name, "Mosk");
  EXPECT_EQ(ctx.package.version.to_string(), "0.7.3");
  EXPECT_EQ(ctx.package.package_name, "mosk-zozorud");

  ASSERT_EQ(ctx.config.windows.size(), 1u);
  const WindowConfig& w = main_window(ctx.config);
  EXPECT_EQ(w.title, "Mosk");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.width, 1280);
  EXPECT_EQ(w.height, 800);
  EXPECT_EQ(w.min_width, 960);
  EXPECT_EQ(w.min_height, 600);
  EXPECT_FALSE(w.decorations);
  EXPECT_FALSE(w.drag_drop_enabled);

  EXPECT_FALSE(ctx.config.security.content_security_policy);
  // With four values to a pixel, 1024 makes 256 pixels.
  EXPECT_EQ(ctx.default_window_icon.rgba.size(), 1024u);
  // An exact count: adding or removing one permission fails here until the number follows.
  EXPECT_EQ(ctx.permissions.allowed.size(), 112u);
  EXPECT_TRUE(ctx.assets.get("/index.html").has_value());
}

TEST(ApplicationContext, PluginConfigurationHoldsDeepLinkThenUpdater) {
  AppContext ctx = build_application_context();
  std::vector<std::string> keys;
  for (const auto& [k, v] : ctx.config.plugins.items()) keys.push_back(k);
  // The order of iteration is part of the check, not just the set of keys.
  EXPECT_EQ(keys, (std::vector<std::string>{"deep-link", "updater"}));
  EXPECT_EQ(deep_link_schemes(ctx.config), std::vector<std::string>{"mosk"});

  UpdaterSettings u = updater_settings(ctx.config);
  ASSERT_EQ(u.endpoints.size(), 1u);
  EXPECT_EQ(u.endpoints[0].rfind("https://", 0), 0u);
  EXPECT_TRUE(u.endpoints[0].ends_with("/latest.json"));
  // No brace means that the address holds no placeholder to be filled in.
  EXPECT_EQ(u.endpoints[0].find('{'), std::string::npos);
  EXPECT_EQ(u.pubkey.size(), 152u);
  // The setting is a whole minisign key file in base64, so the decoded text opens with the file's
  // comment line and not with the key. Its 152 characters decode to at most 114 bytes.
  auto file = base64_decode(u.pubkey);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->rfind("untrusted comment: minisign public key ", 0), 0u);
}

TEST(ApplicationContext, EveryBuildHasTheFiveAssetPatterns) {
  AppContext ctx = build_application_context();
  EXPECT_EQ(ctx.config.security.asset_protocol_scope,
            (std::vector<std::string>{"$RESOURCE/fonts/**", "$APPDATA/fonts/**", "$APPDATA/font-menus/**",
                                      "**/mosk/src/assets/fonts/**", "**/src/assets/fonts/**"}));
}

// What the context thread was started with and what it called itself.
struct SeenThread {
  size_t stack_size = 0;
  std::string name;
  void* (*body)(void*) = nullptr;
  void* arg = nullptr;
};
// Global because the signature of pthread_create leaves no room for a test's own state. It
// describes one thread at a time.
SeenThread seen_thread;

// Runs the builder's body first and reads the name afterwards, since the thread names itself
// inside that body. The body's result is passed on for whoever joins the thread.
void* observed_body(void*) {
  void* result = seen_thread.body(seen_thread.arg);
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  seen_thread.name = name;
  return result;
}

// Takes the same parameters as pthread_create. The body and its argument are stored before the
// thread is created, so the new thread is sure to find them.
int observing_start(pthread_t* thread, const pthread_attr_t* attr, void* (*body)(void*), void* arg) {
  pthread_attr_getstacksize(attr, &seen_thread.stack_size);
  seen_thread.body = body;
  seen_thread.arg = arg;
  return pthread_create(thread, attr, observed_body, nullptr);
}

TEST(ApplicationContext, IsBuiltOnANamedThreadWithAnEightMebibyteStack) {
  // Clears the record, so that values from an earlier run cannot satisfy the checks.
  seen_thread = {};
  AppContext ctx = build_application_context_on_thread(observing_start);
  EXPECT_EQ(ctx.config.identity.product_name, "Mosk");
  // 8 * 1024 * 1024 bytes.
  EXPECT_EQ(seen_thread.stack_size, 8388608u);
  EXPECT_EQ(seen_thread.name, kContextThreadName);
}

TEST(SemVer, ParsesAndOrdersVersions) {
  // Parsing is strict: three numbers, no leading "v", no leading zeros, and nothing empty after
  // the hyphen.
  EXPECT_FALSE(parse_semver("0.7").has_value());
  EXPECT_FALSE(parse_semver("v0.7.3").has_value());
  EXPECT_FALSE(parse_semver("01.2.3").has_value());
  EXPECT_FALSE(parse_semver("1.2.3-").has_value());
  EXPECT_FALSE(parse_semver("1.2.3-01").has_value());
  EXPECT_EQ(parse_semver("1.2.3-rc.1+build.5")->to_string(), "1.2.3-rc.1+build.5");

  // Each version must sort below the next. Numbers compare as numbers, so "beta.2" comes before
  // "beta.11" and 0.7.3 before 0.7.10. A pre-release precedes its release, and a numeric part
  // precedes a word, as "alpha.1" does "alpha.beta".
  const char* ascending[] = {"0.7.2", "0.7.3-alpha", "0.7.3-alpha.1", "0.7.3-alpha.beta", "0.7.3-beta.2",
                             "0.7.3-beta.11", "0.7.3", "0.7.10", "0.8.0", "1.0.0"};
  for (size_t i = 0; i + 1 < std::size(ascending); ++i)
    EXPECT_LT(compare(*parse_semver(ascending[i]), *parse_semver(ascending[i + 1])), 0) << ascending[i];
  // Build metadata is kept in the text but has no say in the order.
  EXPECT_EQ(compare(*parse_semver("0.7.3+a"), *parse_semver("0.7.3+b")), 0);
}

}  // namespace
}  // namespace mosk::config

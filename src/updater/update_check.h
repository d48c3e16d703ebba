#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "config/context.h"

namespace mosk::updater {
// The release manifest served at the updater's endpoint.
struct PlatformRelease {
  std::string url;
  std::string signature;  // base64 of a minisign signature file
};
struct ReleaseManifest {
  std::string version;
  std::string notes;
  std::string pub_date;
  std::map<std::string, PlatformRelease> platforms;
};

// Throws UpdateError when the text is not a manifest with a semantic version.
ReleaseManifest parse_manifest(std::string_view json_text);

// "linux-x86_64", "linux-aarch64", … for the running machine.
std::string current_platform();

struct UpdateCheck {
  bool available = false;  // a newer, correctly signed release exists
  std::string version;     // the manifest's version
  std::string notes;
  std::string pub_date;
  std::string url;
};

// Fetches the manifest from the configured endpoints (the first that answers),
// and when its version is newer than `current_version` downloads this
// platform's installer and verifies its signature against the configured
// public key. Nothing is installed. Throws UpdateError when no endpoint
// answers, the manifest is malformed, this platform has no entry, or the
// signature does not verify.
UpdateCheck check_for_update(const config::UpdaterSettings& settings, std::string_view current_version,
                             std::string_view platform);
}  // namespace mosk::updater

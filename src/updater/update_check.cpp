/*
 * Decides whether a newer release exists and whether its installer carries a valid signature.
 * check_for_update drives the rest: it reads the key and running version, fetches and parses a
 * manifest, compares versions, and only for a newer one downloads the installer into memory and
 * verifies it. The installer bytes are dropped afterwards; the caller gets just the details and
 * the address. Problems surface as UpdateError, except that a failing endpoint gives way to the
 * next.
 */
#include "updater/update_check.h"

#include <sys/utsname.h>

#include "config/semver.h"
#include "json/record.h"
#include "json/value.h"
#include "updater/error.h"
#include "updater/http_fetch.h"
#include "updater/minisign.h"

namespace mosk::updater {
namespace {

// The limits are 1 MiB for a manifest and 1 GiB for an installer; http_get throws when a body
// exceeds the one it is given.
constexpr std::size_t kMaxManifestBytes = 1u << 20;
constexpr std::size_t kMaxInstallerBytes = std::size_t{1} << 30;

// A JSON null counts as absent: an error for a required member, otherwise empty text. A value of
// another type is refused even when the member is optional.
std::string text_member(const Json& object, const char* key, bool required) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) {
    if (required) throw UpdateError(std::string("the update manifest has no \"") + key + "\"");
    return {};
  }
  if (!it->is_string()) throw UpdateError(std::string("the update manifest's \"") + key + "\" is not text");
  return it->get<std::string>();
}

config::SemVer version_of(std::string_view text, const char* what) {
  // Manifests commonly write "v1.2.3"; the "v" carries no meaning.
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);
  auto v = config::parse_semver(text);
  if (!v) throw UpdateError(std::string(what) + " \"" + std::string(text) + "\" is not a semantic version");
  return *v;
}

}  // namespace

ReleaseManifest parse_manifest(std::string_view json_text) {
  Json doc;
  try {
    doc = json::parse(json_text);
  } catch (const json::ReadError&) {
    throw UpdateError("the update manifest is not a JSON object");
  }
  if (!doc.is_object()) throw UpdateError("the update manifest is not a JSON object");
  ReleaseManifest m;
  m.version = text_member(doc, "version", true);
  // Called only for its exception; the manifest keeps the text as written, including a leading
  // "v".
  version_of(m.version, "the manifest's version");
  m.notes = text_member(doc, "notes", false);
  m.pub_date = text_member(doc, "pub_date", false);
  auto platforms = doc.find("platforms");
  if (platforms != doc.end()) {
    if (!platforms->is_object()) throw UpdateError("the update manifest's \"platforms\" is not an object");
    for (const auto& [name, entry] : platforms->items()) {
      if (!entry.is_object()) throw UpdateError("the update manifest's platform \"" + name + "\" is not an object");
      // Every platform's entry is checked, so a missing signature for one platform refuses the
      // manifest for all of them.
      m.platforms[name] = {text_member(entry, "url", true), text_member(entry, "signature", true)};
    }
  }
  return m;
}

std::string current_platform() {
  struct utsname u {};
  // When uname fails, x86_64 is assumed. The two renamings below map other names for the same
  // machines to the ones used as manifest keys.
  std::string machine = ::uname(&u) == 0 ? u.machine : "x86_64";
  if (machine == "amd64") machine = "x86_64";
  if (machine == "arm64") machine = "aarch64";
  return "linux-" + machine;
}

UpdateCheck check_for_update(const config::UpdaterSettings& settings, std::string_view current_version,
                             std::string_view platform) {
  // Key and version are read first, so a bad configuration fails before any network traffic.
  MinisignPublicKey key = parse_public_key(settings.pubkey);
  config::SemVer current = version_of(current_version, "the running version");

  std::optional<FetchResult> fetched;
  std::string last_error = "no update endpoint is configured";
  for (const auto& endpoint : settings.endpoints) {
    try {
      fetched = http_get(endpoint, FetchOptions{kMaxManifestBytes, 30});
      // Only fetching falls back to the next endpoint. A manifest that arrives but does not parse
      // throws below without trying the others. If all fail, the last one's message is reported.
      break;
    } catch (const UpdateError& e) {
      last_error = e.what();
    }
  }
  if (!fetched) throw UpdateError(last_error);

  ReleaseManifest manifest = parse_manifest(fetched->body);
  UpdateCheck out;
  out.version = manifest.version;
  out.notes = manifest.notes;
  out.pub_date = manifest.pub_date;
  // An equal or older version returns with `available` false and no url: "v1.2.3" against a
  // running 1.2.3 compares as 0. A platform missing from the manifest is therefore no error here.
  if (config::compare(version_of(manifest.version, "the manifest's version"), current) <= 0) return out;

  auto entry = manifest.platforms.find(std::string(platform));
  if (entry == manifest.platforms.end())
    throw UpdateError("the update manifest has no release for " + std::string(platform));
  out.url = entry->second.url;
  FetchResult installer = http_get(entry->second.url, FetchOptions{kMaxInstallerBytes, 600});
  // Throws on a mismatch, so `available` below is set only after the signature has verified.
  verify_signature(key, entry->second.signature, installer.body);
  out.available = true;
  return out;
}

}  // namespace mosk::updater

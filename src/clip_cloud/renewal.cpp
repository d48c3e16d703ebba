/*
 * Binds each clip request to with_one_renewal, which supplies the token and may call the lambda a
 * second time with a renewed one.
 */
#include "clip_cloud/renewal.h"

namespace mosk::clip_cloud {

Expected<std::vector<records::PairedBrowser>, std::string> list_paired_browsers(const Session& session) {
  return with_one_renewal<std::vector<records::PairedBrowser>>(
      session, [](std::string_view token) { return get_paired_browsers(token); });
}

Expected<records::IssuedToken, std::string> issue_clip_token(const Session& session, std::string_view label) {
  return with_one_renewal<records::IssuedToken>(
      session, [label](std::string_view token) { return rpc_issue_clip_token(token, label); });
}

Expected<void, std::string> revoke_clip_token(const Session& session, std::string_view token_id) {
  // Always holds a value, even for an empty id, which then fails as "bad id". Passing an empty
  // optional instead would send a null id and unpair every browser.
  const std::optional<std::string> id{std::string(token_id)};
  return with_one_renewal<void>(session, [&id](std::string_view token) { return rpc_revoke_clip_token(token, id); });
}

Expected<void, std::string> delete_capture_row(const Session& session, std::string_view clip_id) {
  // The id is checked inside the request, so without a token the answer is "signed_out" even for a
  // malformed id.
  return with_one_renewal<void>(session,
                                [clip_id](std::string_view token) { return delete_capture_row_as(token, clip_id); });
}

}  // namespace mosk::clip_cloud

#include "byggesak/case_templates/commands.h"

#include <optional>
#include <string>

#include "byggesak/case_templates/apply.h"
#include "byggesak/case_templates/store.h"
#include "dispatch/write.h"
#include "json/record.h"
#include "records/template_store.h"

namespace mosk::byggesak::case_templates {

namespace {

using dispatch::Args;
using dispatch::Ctx;

Json byggesak_template_list(const Args&, Ctx& ctx) { return json::to_value(list_saved_templates(ctx.shell)); }

Json byggesak_template_get(const Args& args, Ctx& ctx) {
  return json::to_value(load_saved_template(ctx.shell, args.get<std::string>("id")));
}

// The files of the template's attachments are copied out of the open
// project (needed only when there are any, so a template without files saves
// with no project open) before the template is written;
// a hash the project does not hold is left out, and applying the template
// later gives that slot no file.
Json byggesak_template_save(const Args& args, Ctx& ctx) {
  ByggesakTemplate t = records::prepare_byggesak_save(args.get<ByggesakTemplate>("template"));
  const std::vector<std::string> hashes = records::attachment_hashes(t);
  if (!hashes.empty()) {
    const auto blobs = blobs_dir(ctx.shell);
    dispatch::read(ctx, [&](db::Connection& conn) {
      for (const std::string& hash : hashes) {
        // Each hash becomes a file name in the blob folder; blobs copied for
        // earlier hashes stay when a later one is refused.
        records::require_safe_id(hash);
        std::optional<std::vector<uint8_t>> bytes;
        try {
          auto st = conn.prepare("SELECT bytes FROM images WHERE hash = ?1");
          st.bind_all(hash);
          if (st.step() && !st.is_null(0)) bytes = st.get_blob(0);
        } catch (const db::SqliteError&) {
        }
        if (bytes)
          store_blob(blobs, hash, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
      }
    });
  }
  write_template(ctx.shell, t);
  return json::to_value(t);
}

Json byggesak_template_delete(const Args& args, Ctx& ctx) {
  delete_template(ctx.shell, args.get<std::string>("id"));
  return nullptr;
}

// The template is read before the project is locked; the whole application
// is one write, so a case gets all of a template or none of it.
Json byggesak_template_apply(const Args& args, Ctx& ctx) {
  const auto case_id = args.get<std::string>("caseId");
  const ByggesakTemplate t = load_saved_template(ctx.shell, args.get<std::string>("templateId"));
  const auto blobs = blobs_dir(ctx.shell);
  return dispatch::write_reply(ctx, [&](dispatch::Write& w) { return apply_to_case(w, case_id, t, blobs); });
}

constexpr dispatch::HandlerEntry kCommands[] = {
    {"byggesak_template_list", byggesak_template_list},
    {"byggesak_template_get", byggesak_template_get},
    {"byggesak_template_save", byggesak_template_save},
    {"byggesak_template_delete", byggesak_template_delete},
    {"byggesak_template_apply", byggesak_template_apply},
};

}  // namespace

std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::byggesak::case_templates

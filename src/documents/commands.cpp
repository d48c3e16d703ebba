/*
 * Turns the interface's document and template requests into calls on the document and template
 * functions. Handlers take their arguments out by name, do the work and answer with a JSON value
 * or null. Document handlers run inside a dispatch read or write, which hands them the project
 * connection or a Write, while template handlers pass on only ctx.shell. The table near the end
 * ties each command name to its handler, and commands() gives it out.
 */
#include "documents/commands.h"

#include <optional>
#include <string>

#include "dispatch/rules.h"
#include "dispatch/write.h"
#include "documents/documents.h"
#include "documents/templates.h"
#include "json/record.h"

namespace mosk::documents {

namespace {

using dispatch::Args;
using dispatch::Ctx;
using dispatch::Write;

constexpr std::string_view kTitleEmpty = "document title cannot be empty";

// The template is looked up before the project is locked, so its errors come
// first, even with no project open.
Json documents_create_for_slot(const Args& args, Ctx& ctx) {
  const auto slot_id = args.get<std::string>("slotId");
  const auto raw_title = args.get<std::string>("title");
  const auto template_id = args.get_opt<std::string>("templateId");
  // Without a template id these defaults stand: kind "freeform", numbering "1." and the blank
  // content.
  Start start;
  if (template_id) {
    DocumentTemplate t = get_template(ctx.shell, *template_id);
    // Filled by position, so the order must match the fields of Start. Only the built-in id gives
    // the kind "folgebrev"; another template's document is "freeform".
    start = Start{template_id, *template_id == kFolgebrevId ? "folgebrev" : "freeform", t.numbering_style,
                  t.content_json};
  }
  return dispatch::write_reply(ctx, [&](Write& w) {
    // Checked before create_for_slot, so an empty title is reported ahead of a missing or occupied
    // slot.
    const std::string title = rules::require_name(raw_title, kTitleEmpty);
    // create_for_slot gives back only the id, so the row is read again on the same connection to
    // answer with the document as stored.
    return get_document(w.conn, create_for_slot(w, slot_id, title, start));
  });
}

Json documents_get_for_slot(const Args& args, Ctx& ctx) {
  const auto slot_id = args.get<std::string>("slotId");
  auto doc = dispatch::read(ctx, [&](db::Connection& c) { return get_for_slot(c, slot_id); });
  // A live slot without a document answers null; a missing slot has already thrown in
  // get_for_slot.
  return doc ? json::to_value(*doc) : Json(nullptr);
}

// One column of a live document; `check` refuses a bad value under the lock.
template <class Check>
Document change_column(Ctx& ctx, const std::string& id, Column column, Check check) {
  return dispatch::write(ctx, [&](Write& w) {
    // check() is evaluated as an argument, so a refused value throws before the UPDATE is issued.
    // What it returns is the value stored.
    set_column(w, id, column, check());
    return get_document(w.conn, id);
  });
}

Json documents_rename(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  const auto title = args.get<std::string>("title");
  // The value returned by require_name is stored, not the raw argument.
  return json::to_value(change_column(ctx, id, Column::Title, [&] { return rules::require_name(title, kTitleEmpty); }));
}

Json documents_set_numbering(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  const auto style = args.get<std::string>("numberingStyle");
  return json::to_value(change_column(ctx, id, Column::NumberingStyle, [&] {
    check_numbering_style(style);
    return style;
  }));
}

Json documents_update_content(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  const auto content = args.get<std::string>("contentJson");
  // change_column still reads the document back although the reply is null, so a failed read fails
  // this command too.
  change_column(ctx, id, Column::Content, [&] {
    check_content(content);
    return content;
  });
  return nullptr;
}

Json documents_delete(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  dispatch::write(ctx, [&](Write& w) { delete_document(w, id); });
  return nullptr;
}

Json document_templates_list(const Args&, Ctx& ctx) { return json::to_value(list_templates(ctx.shell)); }

Json document_templates_get(const Args& args, Ctx& ctx) {
  return json::to_value(get_template(ctx.shell, args.get<std::string>("id")));
}

Json document_templates_save(const Args& args, Ctx& ctx) {
  // Answers with the template as saved, so the interface learns the id that an unnamed template
  // was given.
  return json::to_value(save_template(ctx.shell, args.get<DocumentTemplate>("template")));
}

Json document_templates_delete(const Args& args, Ctx& ctx) {
  delete_template(ctx.shell, args.get<std::string>("id"));
  return nullptr;
}

constexpr dispatch::HandlerEntry kCommands[] = {
    {"documents_create_for_slot", documents_create_for_slot},
    {"documents_get_for_slot", documents_get_for_slot},
    {"documents_rename", documents_rename},
    {"documents_set_numbering", documents_set_numbering},
    {"documents_update_content", documents_update_content},
    {"documents_delete", documents_delete},
    {"document_templates_list", document_templates_list},
    {"document_templates_get", document_templates_get},
    {"document_templates_save", document_templates_save},
    {"document_templates_delete", document_templates_delete},
};

}  // namespace

// The span points into a table with static lifetime, so callers may keep it.
std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::documents

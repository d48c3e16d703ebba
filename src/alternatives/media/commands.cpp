/*
 * Handles each command by reading its arguments and then calling the gallery, document or clip
 * functions on the connection that dispatch hands to a lambda: read_reply for reads, write for
 * changes. The PDF command works differently: it downloads first and opens one short write per
 * file, tied through write_at to the project that was open when the call began. Changing handlers
 * drop the row counts of the functions they call, so a change that matched nothing replies null
 * like one that did. The table at the end pairs each command name with its handler.
 */
#include "alternatives/media/commands.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "alternatives/media/clip.h"
#include "alternatives/media/documents.h"
#include "alternatives/media/gallery.h"
#include "alternatives/media/pdf_download.h"
#include "dispatch/pinned_write.h"
#include "dispatch/write.h"
#include "json/record.h"
#include "util/ids.h"
#include "util/log.h"

namespace mosk::alt_metadata {

namespace {

// Addresses past the tenth are neither fetched nor logged: given 12, the loop tries indexes 0 to 9
// and the reply is at most 10.
constexpr size_t kMaxPdfAddresses = 10;

Json alt_images_list(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto alt_id = args.get<std::string>("altId");
  return dispatch::read_reply(ctx, [&](db::Connection& c) { return list_alt_images(c, alt_id); });
}

// Appends to the end of the gallery. The place is computed and used inside one write, so no other
// write through the same lock can take it in between: with places 0, 1 and 4 the new picture gets
// 5. A picture already in the gallery keeps its old place.
Json alt_image_add(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto alt_id = args.get<std::string>("altId");
  const auto hash = args.get<std::string>("hash");
  const auto source = args.get_opt<std::string>("sourceUrl");
  dispatch::write(ctx, [&](dispatch::Write& w) {
    insert_alt_image(w.conn, alt_id, hash, next_image_position(w.conn, alt_id), source, w.now());
  });
  return nullptr;
}

// Unlike alt_image_add, the caller chooses the place. Leaving it out means 0, not the end, and no
// other row is moved, so the new row can tie with one already at that place.
Json alt_image_attach(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto alt_id = args.get<std::string>("altId");
  const auto hash = args.get<std::string>("hash");
  const auto source = args.get_opt<std::string>("sourceUrl");
  const auto position = args.get_opt<int32_t>("position");
  dispatch::write(ctx, [&](dispatch::Write& w) {
    insert_alt_image(w.conn, alt_id, hash, position.value_or(0), source, w.now());
  });
  return nullptr;
}

// The remaining places are not renumbered. Detaching the main picture makes the one with the next
// lowest place the main one.
Json alt_image_detach(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto alt_id = args.get<std::string>("altId");
  const auto hash = args.get<std::string>("hash");
  dispatch::write(ctx, [&](dispatch::Write& w) { detach_alt_image(w.conn, alt_id, hash); });
  return nullptr;
}

// A hash that is not in the gallery changes no row and still replies null.
Json alt_image_set_main(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto alt_id = args.get<std::string>("altId");
  const auto hash = args.get<std::string>("hash");
  dispatch::write(ctx, [&](dispatch::Write& w) { set_main_image(w.conn, alt_id, hash); });
  return nullptr;
}

// One address's file and link, under one hold of the project lock and only
// into `project`, the file the call started on (none: no project was open,
// and none is written to). The link is a statement of its own: when only it
// fails, the stored file stays stored and the link's error comes back.
std::optional<AppError> store_pdf(dispatch::Ctx& ctx, const std::optional<std::string>& project,
                                  const std::string& alt_id, const std::string& url, const std::string& body,
                                  int32_t position) {
  // The caller catches this and logs it as this address's failure, so the command itself still
  // returns its count.
  if (!project) throw AppError::no_project_open();
  const std::string hash = sha256_hex(body);
  return dispatch::write_at(ctx, *project, [&](dispatch::Write& w) -> std::optional<AppError> {
    // The file goes in before the link that names its hash. When the same bytes are already stored
    // this adds nothing, and the link below points at the existing row.
    insert_attachment(w.conn, hash, "application/pdf", body, url, std::nullopt, static_cast<int64_t>(body.size()),
                      w.now());
    // Caught inside the lambda so that the write ends normally and keeps the file. An error from
    // insert_attachment is not caught here and leaves through write_at instead.
    try {
      insert_alt_document(w.conn, alt_id, hash, "datasheet", std::nullopt, url, position, w.now());
    } catch (const db::SqliteError& e) {
      return AppError::from(e);
    }
    return std::nullopt;
  });
}

// Downloads run outside the project lock; each address takes it only for its
// two inserts. The call never fails once its arguments are read: every
// failure is the address's own, logged and left out of the count, a project
// closed or replaced meanwhile included (the file opened instead receives
// nothing).
Json alt_attach_pdfs_from_urls(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto alt_id = args.get<std::string>("altId");
  const auto urls = args.get<std::vector<std::string>>("urls");
  // Taken before the first download, because the open project can change while downloads run. If
  // no path can be had it stays empty: the addresses are still fetched, but each store fails and
  // the count is 0.
  std::optional<std::string> project;
  try {
    project = dispatch::open_project_path(ctx);
  } catch (const AppError&) {
  }
  int64_t stored = 0;
  PdfFetchOptions options;
  options.proxy = proxy_from_environment();  // one client for the whole call
  // The index also becomes the document's position, so a failed address leaves a gap: if the
  // second of three fails, the stored ones get 0 and 2. Numbering starts at 0 on each call,
  // whatever documents the alternative already has.
  for (size_t i = 0; i < urls.size() && i < kMaxPdfAddresses; ++i) {
    const std::string& url = urls[i];
    const PdfFetch fetched = fetch_pdf(url, options);
    // Here continue moves on to the next address, while the break under Body leaves only the
    // switch and goes on to the size check.
    switch (fetched.outcome) {
      case PdfFetch::Outcome::RequestFailed:
        log_line("pdfs", "GET " + url + " failed: " + fetched.error);
        continue;
      case PdfFetch::Outcome::NotPdf:
        log_line("pdfs", url + " has unexpected content-type '" + fetched.content_type + "' \u2014 skipping");
        continue;
      case PdfFetch::Outcome::ReadFailed:
        log_line("pdfs", "read body " + url + " failed: " + fetched.error);
        continue;
      case PdfFetch::Outcome::Body:
        break;
    }
    const auto& body = fetched.body;
    // fetch_pdf stops one byte past the cap, so with the default of 5242880 a body of exactly that
    // size is kept and 5242881 means too large. The size logged for such a file is where reading
    // stopped, not its full length.
    if (body.empty() || body.size() > options.max_bytes) {
      log_line("pdfs", url + " outside size range (" + std::to_string(body.size()) + " bytes) \u2014 skipping");
      continue;
    }
    // Failures arrive in two ways, returned (the link's error) or thrown (no project, the write,
    // or the file's insert). Both end up in `failed`, so one log line serves them all.
    std::optional<AppError> failed;
    try {
      failed = store_pdf(ctx, project, alt_id, url, body, static_cast<int32_t>(i));
    } catch (const AppError& e) {
      failed = e;
    } catch (const db::SqliteError& e) {
      failed = AppError::from(e);
    }
    // The count is of addresses handled without error, not of new rows: two addresses serving the
    // same bytes add 2, though the second insert of file and link is skipped.
    if (failed) log_line("pdfs", "store/attach failed for " + url + ": " + failed->diagnostic());
    else ++stored;
  }
  return stored;
}

Json alt_documents_list(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto alt_id = args.get<std::string>("altId");
  return dispatch::read_reply(ctx, [&](db::Connection& c) { return list_alt_documents(c, alt_id); });
}

// The file can still be read through attachment_get with the same hash.
Json alt_document_detach(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto alt_id = args.get<std::string>("altId");
  const auto hash = args.get<std::string>("hash");
  dispatch::write(ctx, [&](dispatch::Write& w) { detach_alt_document(w.conn, alt_id, hash); });
  return nullptr;
}

// Needs no alternative: the hash alone finds the file, even when nothing links to it any more.
Json attachment_get(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto hash = args.get<std::string>("hash");
  return dispatch::read_reply(ctx, [&](db::Connection& c) { return get_attachment(c, hash); });
}

Json alt_clip_metadata_get(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto alt_id = args.get<std::string>("altId");
  return dispatch::read_reply(ctx, [&](db::Connection& c) { return get_clip_metadata(c, alt_id); });
}

// The record replaces the whole group, so a caller changing one column must send the other values
// back as well.
Json alt_clip_metadata_set(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto alt_id = args.get<std::string>("altId");
  const auto metadata = args.get<records::ClipMetadata>("metadata");
  dispatch::write(ctx, [&](dispatch::Write& w) { set_clip_metadata(w.conn, alt_id, metadata, w.now()); });
  return nullptr;
}

Json alt_spec_json_set(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto alt_id = args.get<std::string>("altId");
  const auto text = args.get<std::string>("json");
  // Checked before the write starts, so bad text is refused without taking the project for
  // writing. set_spec_json stores what it is given and relies on this call.
  check_spec_json(text);
  dispatch::write(ctx, [&](dispatch::Write& w) { set_spec_json(w.conn, alt_id, text, w.now()); });
  return nullptr;
}

// A handler is reachable only through its entry here, so a new command needs both the function and
// a line in this table.
constexpr dispatch::HandlerEntry kCommands[] = {
    {"alt_images_list", alt_images_list},
    {"alt_image_add", alt_image_add},
    {"alt_image_attach", alt_image_attach},
    {"alt_image_detach", alt_image_detach},
    {"alt_image_set_main", alt_image_set_main},
    {"alt_attach_pdfs_from_urls", alt_attach_pdfs_from_urls},
    {"alt_documents_list", alt_documents_list},
    {"alt_document_detach", alt_document_detach},
    {"attachment_get", attachment_get},
    {"alt_clip_metadata_get", alt_clip_metadata_get},
    {"alt_clip_metadata_set", alt_clip_metadata_set},
    {"alt_spec_json_set", alt_spec_json_set},
};

}  // namespace

// The array lives as long as the program, so the span stays valid for whoever keeps it.
std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::alt_metadata

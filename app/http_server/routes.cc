// The library routes: reads of libraries, documents, schemas, views and list metadata; staged
// writes filed with the review queue; row comments of workbook lists.
#include <sys/stat.h>

#include <exception>

#include "app/commands/commands.h"
#include "app/commands/services.h"
#include "app/documents/documents.h"
#include "app/http_server/http_server.h"
#include "app/http_server/internal.h"
#include "app/review/review.h"
#include "app/workbook/workbook.h"
#include "fmt/format.h"

namespace vorn::http {

namespace fs = std::filesystem;

namespace {

// The one event name for the writes of these routes. Listeners tell them apart by the payload: a
// comment carries a "change" key, while staged writes carry just docId and libraryId.
constexpr std::string_view kRemoteChange = "vorn://remote-change";

// Events are sent by the routes themselves, after the whole request succeeded.
workbook::WorkbookEnv workbook_env() { return commands::workbook_env(nullptr); }

// Call it after the write has succeeded. With no app attached it does nothing, and an exception
// from the app is swallowed, because the write is already stored and a failed notice must not turn
// its reply into an error.
void emit(const ServerState& state, const OrderedJson& payload) {
  if (!state.deps.app) return;
  try {
    state.deps.app->emit(kRemoteChange, payload);
  } catch (...) {
    // Delivery is fire-and-forget.
  }
}

HttpReply refusal_reply(const Refusal& r) { return text_reply(r.status, r.text); }

// Authorises and checks the library folder; the reply on failure.
std::variant<std::pair<AuthorizedRequest, fs::path>, HttpReply> authorize_with_folder(
    const ServerState& state, const RequestContext& ctx, const std::string& library_id) {
  // The caller is authorised before the folder is looked at, so a refused request learns nothing
  // about whether the folder exists. On success the pair holds the caller's identity and the
  // checked folder; callers test for the HttpReply alternative first and return it unchanged.
  auto auth =
      authorize_library_request(state.deps.settings, ctx, library_id, state.settings_cache.get());
  if (auto* r = std::get_if<Refusal>(&auth)) return refusal_reply(*r);
  auto& ok = std::get<AuthorizedRequest>(auth);
  auto folder = require_library_path(ok.library_path);
  if (!folder) return text_reply(500, folder.message());
  // The move out of ok comes last, since require_library_path above still reads ok.library_path.
  return std::make_pair(std::move(ok), std::move(*folder));
}

// The resolved file of a document address: the workbook file for a workbook document.
struct Address {
  fs::path file;
  std::optional<std::string> workbook_doc;  // the id inside the workbook
};

// Splits "Books/a.vorn::d1" into the file part "Books/a.vorn", which is resolved against the
// library, and the inner id "d1", which is kept as it came. An id that does not split is taken
// whole as a file path. The inner id is not checked here; routes that use it as a path call
// check_inner_id as well.
std::variant<Address, HttpReply> resolve_address(const fs::path& library,
                                                 const std::string& doc_id) {
  Address a;
  std::string path = doc_id;
  if (auto wb = split_workbook_address(doc_id)) {
    path = wb->first;
    a.workbook_doc = wb->second;
  }
  auto file = resolve_item_path(library, path);
  if (!file) return text_reply(400, file.message());
  a.file = std::move(*file);
  return a;
}

// A document address opened for reading. Links are followed; what is reached must be a regular
// file inside the library, and it is that very file which the route then reads.
struct OpenedAddress : Address {
  std::optional<FileDescriptor> fd;  // none when nothing could be opened there
  // The path that readers taking a path are given: the open file itself, else the address,
  // which they then find missing as before.
  fs::path read_path() const { return fd ? reopen_path(*fd) : file; }
  // The returned function holds a pointer to this object, so the object must stay in place and
  // alive while the function is in use. The routes call it on the OpenedAddress that already sits
  // in their local variant, never on a temporary.
  std::function<Result<std::string>()> reader() const {
    return [this]() -> Result<std::string> {
      if (!fd) return make_error("The document cannot be read");
      return read_open_file(fd->get());
    };
  }
};

// Resolves the id, then opens the file once, so that the stamp, the cache lookup and the read in a
// route all concern the same file even if the path is replaced meanwhile.
std::variant<OpenedAddress, HttpReply> open_address(const fs::path& library,
                                                    const std::string& doc_id) {
  auto addr = resolve_address(library, doc_id);
  if (auto* r = std::get_if<HttpReply>(&addr)) return std::move(*r);
  OpenedAddress opened{std::move(std::get<Address>(addr)), std::nullopt};
  auto fd = open_file_within(library, opened.file);
  // Just the invalid-path failure is answered here, with 400. After another failure, such as a
  // missing file, the address is returned without a descriptor, and the route's own reader then
  // fails and picks the status and wording that suit that route.
  if (fd) {
    opened.fd = std::move(*fd);
  } else if (fd.message() == kInvalidFilePath) {
    return text_reply(400, fd.message());
  }
  return opened;
}

// A sidecar that may not be read is refused as the document would be.
HttpReply sidecar_refusal(const std::string& text) {
  // The status is chosen by comparing the message text with kInvalidFilePath, so that constant
  // must stay the exact message the sidecar readers give for a refused path. Other messages become
  // 500.
  return text_reply(text == kInvalidFilePath ? 400 : 500, text);
}

// Builds one element of the document listing as text. The id is written twice, as "id" and as
// "path", so a document inside a workbook has its full "file::id" address in both.
std::string document_summary_json(std::string_view id, std::string_view kind, std::string_view name,
                                  std::string_view updated_at) {
  std::string out;
  JsonWriter w(out, false);
  w.begin_object();
  w.key("id");
  w.string(id);
  w.key("kind");
  w.string(kind);
  w.key("name");
  w.string(name);
  w.key("path");
  w.string(id);
  w.key("updatedAt");
  w.string(updated_at);
  w.end_object();
  return out;
}

// ---- Reads ----

HttpReply get_library(const ServerState& state, const PathParams& p, const RequestContext& ctx) {
  // The summary is looked up by id in the app directory and not in the library folder, so plain
  // authorisation is enough and the folder check of authorize_with_folder is left out.
  auto auth =
      authorize_library_request(state.deps.settings, ctx, p.library_id, state.settings_cache.get());
  if (auto* r = std::get_if<Refusal>(&auth)) return refusal_reply(*r);
  auto dir = vorn_get_app_dir(state.deps.settings.paths);
  if (!dir) return text_reply(500, dir.message());
  // Two layers are unwrapped: the outer result says whether the lookup worked, the inner optional
  // whether a directory is configured. Both failures end in 500, with different texts.
  if (!dir->has_value()) return text_reply(500, "Vorn app directory not configured");
  auto summary = library_summary(**dir, p.library_id);
  if (!summary) return text_reply(404, summary.message());
  return json_reply(200, record_to_compact(*summary));
}

// Which listed files lie inside the library once links to folders are followed: the folders
// of a listing are few, so each is resolved once.
class LibraryBounds {
 public:
  // When the library folder cannot be resolved, root_ stays empty and holds() then answers false
  // for every file, so the listing comes out empty instead of unchecked.
  explicit LibraryBounds(const fs::path& library) {
    std::error_code ec;
    root_ = fs::canonical(library, ec);
  }

  // Judges a file by its parent folder alone; a link in the last component is not followed here.
  // That is why list_documents still opens a workbook through open_file_within before it reads the
  // manifest.
  bool holds(const fs::path& file) {
    if (root_.empty()) return false;
    const fs::path folder = file.parent_path();
    // The entry starts as false and is computed just when it was newly added, so 500 files in 3
    // folders cost 3 resolutions. A folder that fails to resolve keeps the false and its files are
    // left out.
    auto [it, added] = folders_.try_emplace(folder.native(), false);
    if (added) {
      std::error_code ec;
      const fs::path real = fs::canonical(folder, ec);
      // Files lying directly in the library have the root itself as their folder, which the
      // equality test accepts; deeper folders go through lies_within.
      it->second = !ec && (real == root_ || lies_within(root_, real));
    }
    return it->second;
  }

 private:
  fs::path root_;
  std::map<std::string, bool> folders_;
};

HttpReply list_documents(const ServerState& state, const PathParams& p, const RequestContext& ctx) {
  auto a = authorize_with_folder(state, ctx, p.library_id);
  if (auto* r = std::get_if<HttpReply>(&a)) return std::move(*r);
  const fs::path& library = std::get<0>(a).second;
  auto items = list_library_items(library, false);
  if (!items) return text_reply(500, items.message());
  std::string out = "[";
  // The array is assembled as text. At the first element out holds just "[", size 1, so no comma
  // is put before it; later elements find a longer string and get one.
  auto append = [&out](const std::string& element) {
    if (out.size() > 1) out += ',';
    out += element;
  };
  LibraryBounds bounds(library);
  for (const LibraryItem& item : *items) {
    // What a link to a folder outside the library leads to is not the library's.
    if (!bounds.holds(library / item.id)) continue;
    append(document_summary_json(item.id, item_kind_name(item.kind), item.name, item.updated_at));
    if (item.kind != ItemKind::kWorkbook) continue;
    auto file = open_file_within(library, library / item.id);
    // A workbook that cannot be opened, or whose manifest cannot be read, has already been listed
    // itself by now. Skipping here drops just its inner documents and keeps the rest of the
    // listing.
    if (!file) continue;
    auto manifest = workbook::read_manifest_from_container(reopen_path(*file));
    if (!manifest || !manifest->has_value()) continue;
    for (const DocumentEntry& entry : (*manifest)->documents) {
      // The joined id, such as "Books/a.vorn::d1", is the form split_workbook_address takes apart
      // again, so a client can send a listed id straight back. Inner documents carry the update
      // time of their workbook.
      const std::string id = item.id + "::" + entry.id;
      append(document_summary_json(id, entry.kind, entry.name, item.updated_at));
    }
  }
  out += ']';
  return json_reply(200, std::move(out));
}

HttpReply get_document(const ServerState& state, const PathParams& p, const RequestContext& ctx) {
  auto a = authorize_with_folder(state, ctx, p.library_id);
  if (auto* r = std::get_if<HttpReply>(&a)) return std::move(*r);
  const fs::path& library = std::get<0>(a).second;
  auto addr = open_address(library, p.doc_id);
  if (auto* r = std::get_if<HttpReply>(&addr)) return std::move(*r);
  const OpenedAddress& ad = std::get<OpenedAddress>(addr);

  // One stat gives the validator and tells whether the kept reply still stands.
  const auto stamp = ad.fd ? open_file_stamp(ad.fd->get()) : std::nullopt;
  // The tag is made from the stamp of the open descriptor, not from a new look at the path, so it
  // describes the file that is read below. Without a descriptor or a usable time there is no tag,
  // and the request goes on without the 304 check.
  const auto etag = stamp ? document_etag(*stamp) : std::nullopt;
  if (etag) {
    const std::string* inm = ctx.headers.first("if-none-match");
    // The header must equal the tag exactly, quotes included. A list of tags, a weak tag or "*"
    // does not match and gets the full reply.
    if (inm && is_header_text(*inm) && *inm == *etag) return empty_reply(304);
  }
  // Used for kept and freshly built bodies alike, so both carry the same tag for the same stamp.
  auto finish = [&etag](std::string body) {
    HttpReply reply = json_reply(200, std::move(body));
    if (etag) reply.headers.emplace_back("ETag", *etag);
    return reply;
  };
  // Workbook documents leave before the cache is consulted. The cache key is the file path alone,
  // and several inner documents share one workbook file, so they would collide under that key.
  if (ad.workbook_doc) {
    auto doc =
        workbook::read_closed_workbook_document(workbook_env(), ad.read_path(), *ad.workbook_doc);
    if (!doc) return text_reply(404, doc.message());
    return finish(record_to_compact(*doc));
  }
  // A plain document's reply depends on its file alone.
  const std::string& key = ad.file.native();
  if (stamp) {
    if (auto kept = state.document_cache->find(key, *stamp)) return finish(*kept);
  }
  // The clock is read before the file is loaded, so the time handed to the cache is never later
  // than the start of the read. Taking it afterwards would hide a change made during the read.
  const auto now = wall_clock_ns();
  auto item = load_item_record(library, ad.file, ad.reader());
  if (!item) return text_reply(404, "Document not found");
  std::string body = record_to_compact(item->document);
  // Stored under the stamp taken before the read, and copied rather than moved because the body is
  // still needed for the reply. Failed loads return earlier and are not kept.
  if (stamp) state.document_cache->store(key, *stamp, body, now);
  return finish(std::move(body));
}

// Schema and views also take the part after "::" as a folder of the extracted workbook.
std::optional<HttpReply> check_inner_id(const fs::path& library, const Address& ad) {
  // An empty result means the id may be used; a value is the refusal to send. The resolved inner
  // path is dropped, since just the success of resolving it matters here.
  if (!ad.workbook_doc) return std::nullopt;
  auto inner = resolve_item_path(library, *ad.workbook_doc);
  if (!inner) return text_reply(400, inner.message());
  return std::nullopt;
}

HttpReply get_schema(const ServerState& state, const PathParams& p, const RequestContext& ctx) {
  auto a = authorize_with_folder(state, ctx, p.library_id);
  if (auto* r = std::get_if<HttpReply>(&a)) return std::move(*r);
  const fs::path& library = std::get<0>(a).second;
  auto addr = open_address(library, p.doc_id);
  if (auto* r = std::get_if<HttpReply>(&addr)) return std::move(*r);
  const OpenedAddress& ad = std::get<OpenedAddress>(addr);
  if (auto r = check_inner_id(library, ad)) return std::move(*r);

  if (ad.workbook_doc) {
    auto schema = workbook::read_closed_workbook_schema(ad.read_path(), *ad.workbook_doc);
    if (!schema) return text_reply(500, schema.message());
    // A JSON null from the workbook reader means that the document has no schema, which is a 404,
    // while a failed read is a 500.
    if (schema->is_null()) return text_reply(404, "No schema found for this document");
    return json_reply(200, to_compact(*schema));
  }
  auto item = load_item_record(library, ad.file, ad.reader());
  if (!item) return text_reply(404, "Document not found");
  // The kind is known only after the item has been loaded, so a missing document gives 404 before
  // the wrong kind can give 400.
  if (item->kind != ItemKind::kList) {
    return text_reply(400, "Schema is only available for list documents");
  }
  // The sidecar is found by the item's name within the library, not by the document id of the
  // request. ReadFor::kOutsideCaller marks the read as made for an HTTP client; a refusal comes
  // back as a message that sidecar_refusal maps to 400 or 500.
  auto schema = read_schema_sidecar(library, item->name, ReadFor::kOutsideCaller);
  if (!schema) return sidecar_refusal(schema.message());
  if (!schema->has_value()) return text_reply(404, "No schema found for this list");
  return json_reply(200, to_compact(**schema));
}

HttpReply get_views(const ServerState& state, const PathParams& p, const RequestContext& ctx) {
  auto a = authorize_with_folder(state, ctx, p.library_id);
  if (auto* r = std::get_if<HttpReply>(&a)) return std::move(*r);
  const fs::path& library = std::get<0>(a).second;
  auto addr = open_address(library, p.doc_id);
  if (auto* r = std::get_if<HttpReply>(&addr)) return std::move(*r);
  const OpenedAddress& ad = std::get<OpenedAddress>(addr);
  if (auto r = check_inner_id(library, ad)) return std::move(*r);

  // Follows the same steps as get_schema, except that there is no 404 for absent views: whatever
  // value the reader returns is sent with 200.
  if (ad.workbook_doc) {
    auto views = workbook::read_closed_workbook_views(ad.read_path(), *ad.workbook_doc);
    if (!views) return text_reply(500, views.message());
    return json_reply(200, to_compact(*views));
  }
  auto item = load_item_record(library, ad.file, ad.reader());
  if (!item) return text_reply(404, "Document not found");
  if (item->kind != ItemKind::kList) {
    return text_reply(400, "Views are only available for list documents");
  }
  auto views = read_views_sidecar(library, item->name, ReadFor::kOutsideCaller);
  if (!views) return sidecar_refusal(views.message());
  return json_reply(200, to_compact(*views));
}

// A folder set in the metadata is returned trimmed but otherwise as written, so " Files " gives
// "Files" and a relative path is not joined to the library. When the key is missing, not a string
// or blank, the result is the library's own .vorn/Attachments.
std::string attachments_folder(const fs::path& library, const Json& metadata) {
  if (metadata.is_object()) {
    auto it = metadata.find("attachmentsFolder");
    if (it != metadata.end() && it->is_string()) {
      std::string trimmed = trim_white_space(it->get_ref<const std::string&>());
      if (!trimmed.empty()) return trimmed;
    }
  }
  return (library / ".vorn" / "Attachments").string();
}

HttpReply get_metadata(const ServerState& state, const PathParams& p, const RequestContext& ctx) {
  auto a = authorize_with_folder(state, ctx, p.library_id);
  if (auto* r = std::get_if<HttpReply>(&a)) return std::move(*r);
  const fs::path& library = std::get<0>(a).second;
  auto addr = open_address(library, p.doc_id);
  if (auto* r = std::get_if<HttpReply>(&addr)) return std::move(*r);
  const OpenedAddress& ad = std::get<OpenedAddress>(addr);

  std::string name, kind;
  std::optional<Json> metadata;
  if (ad.workbook_doc) {
    auto manifest = workbook::read_manifest_from_container(ad.read_path());
    if (!manifest) return text_reply(404, manifest.message());
    if (!manifest->has_value()) return text_reply(404, "Document not found");
    // Name and kind come from the manifest entry, the metadata from the document itself, so a
    // workbook document needs both reads. The pointer refers into manifest, which must outlive its
    // use below.
    const DocumentEntry* entry = nullptr;
    for (const auto& e : (*manifest)->documents) {
      if (e.id == *ad.workbook_doc) {
        entry = &e;
        break;
      }
    }
    if (!entry) return text_reply(404, "Document not found");
    auto doc =
        workbook::read_closed_workbook_document(workbook_env(), ad.read_path(), *ad.workbook_doc);
    if (!doc) return text_reply(404, doc.message());
    name = entry->name;
    kind = entry->kind;
    metadata = std::move(doc->metadata);
  } else {
    auto item = load_item_record(library, ad.file, ad.reader());
    if (!item) return text_reply(404, "Document not found");
    name = item->name;
    kind = std::string(item_kind_name(item->kind));
    metadata = std::move(item->document.metadata);
  }
  if (kind != "list") return text_reply(400, "Metadata is only available for list documents");
  // A list without metadata is answered with an empty object, so clients find an object under
  // "metadata" in that case too.
  Json meta = metadata.value_or(Json::object());
  Json info = {{"attachmentsFolder", attachments_folder(library, meta)},
               {"id", p.doc_id},
               {"kind", "list"},
               {"metadata", meta},
               {"name", name}};
  return json_reply(200, to_compact(info));
}

// ---- Staged writes ----

OrderedJson remote_change_payload(const PathParams& p) {
  OrderedJson payload = OrderedJson::object();
  payload["docId"] = p.doc_id;
  payload["libraryId"] = p.library_id;
  return payload;
}

// The document is filed for review, not written, hence 202 and not 200. The caller's name and
// participant id from the authorisation go with it, and the event is sent just after the filing
// has succeeded.
HttpReply put_document(const ServerState& state, const PathParams& p, const RequestContext& ctx,
                       const DocumentPayload& document) {
  auto a = authorize_with_folder(state, ctx, p.library_id);
  if (auto* r = std::get_if<HttpReply>(&a)) return std::move(*r);
  const auto& [auth, library] = std::get<0>(a);
  auto filed =
      review::submit_library_document_update(commands::review_context(nullptr), library, p.doc_id,
                                             document, auth.caller_name, auth.participant_id);
  if (!filed) return text_reply(500, filed.message());
  emit(state, remote_change_payload(p));
  return empty_reply(202);
}

// Shared path of the three row operations. make_op is called after authorisation and both id
// checks have passed, because it needs the caller's identity; a refused request therefore builds
// and appends nothing. It runs before this function returns, which lets the callers' lambdas
// capture their arguments by reference.
HttpReply stage_row_op(const ServerState& state, const PathParams& p, const RequestContext& ctx,
                       const std::function<review::RowOp(const AuthorizedRequest&)>& make_op) {
  auto a = authorize_with_folder(state, ctx, p.library_id);
  if (auto* r = std::get_if<HttpReply>(&a)) return std::move(*r);
  const auto& [auth, library] = std::get<0>(a);
  // The id names the staging file and, once the user reviews it, the document: it is held to
  // the library as the reads hold it.
  auto addr = resolve_address(library, p.doc_id);
  if (auto* r = std::get_if<HttpReply>(&addr)) return std::move(*r);
  if (auto r = check_inner_id(library, std::get<Address>(addr))) return std::move(*r);
  auto appended = review::append_row_op(library, p.doc_id, make_op(auth));
  if (!appended) return text_reply(500, appended.message());
  emit(state, remote_change_payload(p));
  return empty_reply(202);
}

// ---- Row comments ----

HttpReply add_comment(const ServerState& state, const PathParams& p, const RequestContext& ctx,
                      const AddCommentRequest& body) {
  // Unlike the row operations this one is not staged: the comment goes into the workbook at once,
  // hence 201 with the created comment as the body. The content is trimmed first, so one made of
  // white space alone is refused.
  auto a = authorize_with_folder(state, ctx, p.library_id);
  if (auto* r = std::get_if<HttpReply>(&a)) return std::move(*r);
  const auto& [auth, library] = std::get<0>(a);
  const std::string content = trim_white_space(body.content);
  if (content.empty()) return text_reply(400, "Comment content is required");
  auto wb = split_workbook_address(p.doc_id);
  if (!wb) {
    return text_reply(
        400,
        "Comments are only supported on documents inside a workbook; address the list as "
        "<workbook path>.vorn::<doc-id> (see GET /libraries/{libraryId}/documents)");
  }
  auto file = resolve_item_path(library, wb->first);
  if (!file) return text_reply(400, file.message());
  // The workbook is read and replaced where its links lead, which must be inside the library.
  auto real = resolve_file_within(library, *file);
  if (!real) return text_reply(400, real.message());
  auto added = workbook::add_workbook_row_comment(workbook_env(), *real, wb->second, p.row_id,
                                                  auth.caller_name, content);
  if (!added) {
    // The status hangs on the wording of the error: a message containing "not found" gives 404,
    // anything else 500. Rewording such a message in the workbook code changes what clients
    // receive.
    const bool not_found = added.message().find("not found") != std::string::npos;
    return text_reply(not_found ? 404 : 500, added.message());
  }
  OrderedJson payload = OrderedJson::object();
  payload["change"] = "comment";
  // With a session the event names the content directory and the bare inner id, such as "d1".
  // Without one it names the library and the full address, such as "Books/a.vorn::d1". Listeners
  // must handle both forms.
  if (added->session) {
    payload["contentDir"] = *added->session;
    payload["docId"] = wb->second;
  } else {
    payload["docId"] = p.doc_id;
    payload["libraryId"] = p.library_id;
  }
  emit(state, payload);
  return json_reply(201, to_compact(added->comment));
}

HttpReply add_row(const ServerState& state, const PathParams& p, const RequestContext& ctx,
                  const AddRowRequest& req) {
  // The new row's id comes from the request body, since the path has none; update_row and
  // delete_row take theirs from the path. The time is the moment of staging, not of review.
  return stage_row_op(state, p, ctx, [&](const AuthorizedRequest& auth) -> review::RowOp {
    return review::RowOpAdd{req.row_id, req.fields, auth.caller_name, auth.participant_id,
                            unix_time_secs_string()};
  });
}

HttpReply update_row(const ServerState& state, const PathParams& p, const RequestContext& ctx,
                     const UpdateRowRequest& req) {
  return stage_row_op(state, p, ctx, [&](const AuthorizedRequest& auth) -> review::RowOp {
    return review::RowOpUpdate{p.row_id, req.fields, auth.caller_name, auth.participant_id,
                               unix_time_secs_string()};
  });
}

HttpReply delete_row(const ServerState& state, const PathParams& p, const RequestContext& ctx) {
  return stage_row_op(state, p, ctx, [&](const AuthorizedRequest& auth) -> review::RowOp {
    // A delete records the caller's name and the time but, unlike add and update, no participant
    // id.
    return review::RowOpDelete{p.row_id, auth.caller_name, unix_time_secs_string()};
  });
}

// The handlers in the one form of the route table: a route without a body ignores it; one with
// a body has it decoded into its record first.
template <HttpReply (*F)(const ServerState&, const PathParams&, const RequestContext&)>
HttpReply without_body(const ServerState& state, const PathParams& p, const RequestContext& ctx,
                       const std::string&) {
  return F(state, p, ctx);
}

// The body is decoded before the handler runs, so one that does not decode is answered by
// read_json_body's reply and the handler is not entered. The handler is a template argument, which
// gives each route a plain function of the table's common signature.
template <class T,
          HttpReply (*F)(const ServerState&, const PathParams&, const RequestContext&, const T&)>
HttpReply with_body(const ServerState& state, const PathParams& p, const RequestContext& ctx,
                    const std::string& body) {
  auto parsed = read_json_body<T>(body);
  if (auto* r = std::get_if<HttpReply>(&parsed)) return std::move(*r);
  return F(state, p, ctx, std::get<T>(parsed));
}

HttpReply openapi_yaml_route(const ServerState&, const PathParams&, const RequestContext&,
                             const std::string&) {
  return handle_openapi_yaml();
}

// The routes in the order of matching. Each path here with its method is one operation of the
// served API description (but /openapi.yaml itself), which a test holds to this table.
const Route kRoutes[] = {
    {"GET", "/libraries/{libraryId}", false, true, without_body<get_library>},
    {"GET", "/libraries/{libraryId}/documents", false, true, without_body<list_documents>},
    {"GET", "/libraries/{libraryId}/documents/{docId}", false, true, without_body<get_document>},
    {"PUT", "/libraries/{libraryId}/documents/{docId}", true, true,
     with_body<DocumentPayload, put_document>},
    {"GET", "/libraries/{libraryId}/documents/{docId}/schema", false, true,
     without_body<get_schema>},
    {"GET", "/libraries/{libraryId}/documents/{docId}/views", false, true, without_body<get_views>},
    {"GET", "/libraries/{libraryId}/documents/{docId}/metadata", false, true,
     without_body<get_metadata>},
    {"POST", "/libraries/{libraryId}/documents/{docId}/rows", true, true,
     with_body<AddRowRequest, add_row>},
    {"PATCH", "/libraries/{libraryId}/documents/{docId}/rows/{rowId}", true, true,
     with_body<UpdateRowRequest, update_row>},
    {"DELETE", "/libraries/{libraryId}/documents/{docId}/rows/{rowId}", false, true,
     without_body<delete_row>},
    {"POST", "/libraries/{libraryId}/documents/{docId}/rows/{rowId}/comments", true, true,
     with_body<AddCommentRequest, add_comment>},
    {"GET", "/openapi.yaml", false, false, openapi_yaml_route},
};

}  // namespace

// Splits at the first "::", so "a.vorn::d1::x" gives "a.vorn" and "d1::x". Both sides must be
// non-empty: "::d1" has the separator at 0, and "a.vorn::" has it at 6 with a size of 8, so
// neither is a workbook address and callers see no value.
std::optional<std::pair<std::string, std::string>> split_workbook_address(std::string_view id) {
  const std::size_t sep = id.find("::");
  if (sep == std::string_view::npos || sep == 0 || sep + 2 == id.size()) return std::nullopt;
  return std::make_pair(std::string(id.substr(0, sep)), std::string(id.substr(sep + 2)));
}

std::optional<std::string> document_etag(const FileStamp& stamp) {
  // A time before the epoch gives no tag; the test must precede the cast below, which would turn a
  // negative value into a huge one.
  if (stamp.mtime_ns < 0) return std::nullopt;
  const auto ms = static_cast<std::uint64_t>(stamp.mtime_ns) / 1000000;
  // The quotes are part of the tag, as HTTP requires. With mtime_ns 1234567890 and size 42, the
  // division gives 1234 and the tag is "1234-42".
  return fmt::format("\"{}-{}\"", ms, stamp.size);
}

std::optional<std::string> document_etag(const fs::path& file) {
  const auto stamp = file_stamp(file);
  if (!stamp) return std::nullopt;
  return document_etag(*stamp);
}

std::string trim_white_space(std::string_view text) {
  // Lengths of the UTF-8 encodings of the Unicode White_Space characters at the start/end.
  auto ws_len_at = [&](std::size_t i) -> std::size_t {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    auto cp3 = [&](std::size_t j) -> std::uint32_t {
      // A sequence cut off by the end of the text yields 0, which matches none of the code points
      // tested below, so the bytes are kept.
      if (j + 2 >= text.size()) return 0;
      return ((static_cast<unsigned char>(text[j]) & 0x0F) << 12) |
             ((static_cast<unsigned char>(text[j + 1]) & 0x3F) << 6) |
             (static_cast<unsigned char>(text[j + 2]) & 0x3F);
    };
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto d = static_cast<unsigned char>(text[i + 1]);
      if (d == 0x85 || d == 0xA0) return 2;
    }
    // These are the lead bytes of the three-byte white space characters. For example E3 80 80
    // decodes to 3 << 12 = 0x3000, the ideographic space, and is trimmed.
    if (c == 0xE1 || c == 0xE2 || c == 0xE3) {
      const std::uint32_t cp = cp3(i);
      if (cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
          cp == 0x202F || cp == 0x205F || cp == 0x3000) {
        return 3;
      }
    }
    return 0;
  };
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t n = ws_len_at(start);
    if (n == 0) break;
    start += n;
  }
  std::size_t end = text.size();
  while (end > start) {
    // Step back to the start of the last character.
    std::size_t k = end - 1;
    while (k > start && (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80) --k;
    const std::size_t n = ws_len_at(k);
    // The character found must reach exactly to end. For a space followed by a stray 0x80,
    // stepping back lands on the space with n = 1, but k + 1 is not end, so trimming stops and the
    // stray byte is kept with the space.
    if (n == 0 || k + n != end) break;
    end = k;
  }
  return std::string(text.substr(start, end - start));
}

// The span points at the static table, so it stays valid for the whole run, and its order is the
// order of matching.
std::span<const Route> route_table() { return kRoutes; }

HttpReply serve_route(const ServerState& state, const RouteMatch& match, const RequestContext& ctx,
                      const std::string& body) {
  // A match without a route is answered with a bare 404. Otherwise the handler gets the raw body,
  // and with_body or without_body decides whether it is decoded or ignored.
  if (!match.route) return empty_reply(404);
  return match.route->handler(state, match.params, ctx, body);
}

}  // namespace vorn::http

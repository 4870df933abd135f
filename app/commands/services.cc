/*
 * Joins the review queue and the workbook code to the document functions, the settings and the
 * application's events. Review code reaches documents through two adapter objects without data of
 * their own, created once and handed out by reference in each ReviewContext. Workbook code gets a
 * WorkbookEnv filled with callbacks, and its submit_update builds a ReviewContext when called. The
 * workbook adapter in turn uses an environment made without a handle, so its loads and writes have
 * no emitter. Both builders accept a null AppHandle and then leave the event callback unset.
 */
#include "app/commands/services.h"

#include "app/documents/documents.h"
#include "app/settings/settings.h"
#include "app/startup/startup.h"

namespace vorn::commands {
namespace {

namespace fs = std::filesystem;

// Lets the review queue work on library items through an interface. The calls carry the vorn::
// prefix because several methods have the same name as the function they forward to and would
// otherwise hide it.
class LibraryDocumentsAdapter final : public review::LibraryDocuments {
 public:
  Result<fs::path> require_library_path(const std::string& library_path) const override {
    return vorn::require_library_path(library_path);
  }
  Result<fs::path> resolve_item_path(const fs::path& library,
                                     const std::string& id) const override {
    return vorn::resolve_item_path(library, id);
  }
  review::LibraryFileKind item_kind_from_file_name(const fs::path& file) const override {
    // A file name with no known kind is treated as kFolder, which has no case of its own and falls
    // to the default. So an unknown file and a folder both end as kNotAnItem.
    switch (vorn::item_kind_from_file_name(file).value_or(ItemKind::kFolder)) {
      case ItemKind::kNote:
        return review::LibraryFileKind::kNote;
      case ItemKind::kList:
        return review::LibraryFileKind::kList;
      case ItemKind::kWorkbook:
        return review::LibraryFileKind::kWorkbook;
      // An ItemKind added later also lands here and is reported as not an item until it gets its
      // own case.
      default:
        return review::LibraryFileKind::kNotAnItem;
    }
  }
  Result<review::LibraryDocument> load_item_record(const fs::path& library,
                                                   const fs::path& file) override {
    auto item = vorn::load_item_record(library, file);
    if (!item) return make_error("Unsupported file type");
    // Listing shows a damaged list as an empty fallback; comparing rows against that would
    // propose deleting every row.
    if (item->kind == ItemKind::kList) VORN_TRY(check_list_file_readable(file));
    // Name and document are moved out of the local record, so item must not be read after this. A
    // list gets this far only when its file passed the check above.
    return review::LibraryDocument{std::move(item->name), std::move(item->document)};
  }
  Result<std::optional<OrderedJson>> read_schema_sidecar(const fs::path& library,
                                                         const std::string& list_name) override {
    return vorn::read_schema_sidecar(library, list_name);
  }
  Status update_document(const std::string& library_path, const std::string& id,
                         const DocumentPayload& document) override {
    return vorn::vorn_update_document(library_path, id, document);
  }
};

// Loading and writing documents neither files for review nor emits.
workbook::WorkbookEnv plain_workbook_env() { return workbook_env(nullptr); }

// The counterpart for documents inside a workbook, which are addressed by a session or content
// folder and a document id instead of a library and an item id.
class WorkbookDocumentsAdapter final : public review::WorkbookDocuments {
 public:
  Result<std::optional<WorkbookManifest>> read_manifest(const fs::path& folder) override {
    return workbook::vorn_read_manifest(folder.string());
  }
  Result<DocumentPayload> load_workbook_document_payload(const fs::path& session,
                                                         const DocumentEntry& entry) override {
    return workbook::load_workbook_document_payload(plain_workbook_env(), session, entry);
  }
  Result<std::optional<OrderedJson>> read_workbook_document_schema(
      const fs::path& session, const std::string& doc_id) override {
    return workbook::read_workbook_document_schema(session, doc_id);
  }
  Status update_workbook_document(const std::string& content_dir, const std::string& doc_id,
                                  const DocumentPayload& document) override {
    return workbook::vorn_update_workbook_document(plain_workbook_env(), content_dir, doc_id,
                                                   document);
  }
};

// Having no current user is a success with an empty optional; just a failed lookup is an error. In
// (*user)->id the star opens the Result and the arrow the optional, so both tests must come first.
Result<std::optional<std::string>> current_user_id() {
  auto user = vorn_get_current_user();
  if (!user) return std::move(user).error();
  if (!*user) return std::optional<std::string>();
  return std::optional<std::string>((*user)->id);
}

}  // namespace

// The static is built on the first call and lives until the program ends, so the reference kept in
// a ReviewContext stays valid.
review::LibraryDocuments& library_documents() {
  static LibraryDocumentsAdapter adapter;
  return adapter;
}

review::WorkbookDocuments& workbook_documents() {
  static WorkbookDocumentsAdapter adapter;
  return adapter;
}

// The sink keeps the raw pointer, so a context built with a handle must not be used after that
// handle is gone.
review::ReviewContext review_context(AppHandle* app) {
  review::EventSink emit;
  if (app) {
    emit = [app](std::string_view event, const Json& payload) {
      app->emit(event, ReplyJson(payload));
    };
  }
  // The user lookup is passed as a function, not as a result, so the current user is read when the
  // review code asks and not when the context is built.
  return review::ReviewContext{library_documents(), workbook_documents(), &current_user_id,
                               std::move(emit)};
}

workbook::WorkbookEnv workbook_env(AppHandle* app) {
  workbook::WorkbookEnv env;
  env.diag = &startup::append_diag_line_str;
  env.default_payload = [](ItemKind kind, const std::string& title) {
    return default_item_payload(kind, title);
  };
  env.sweep_note_assets = [](const std::filesystem::path& folder, std::string_view markdown) {
    sweep_note_assets(folder, markdown);
  };
  // Set even when app is null: the update is then submitted through a context without an event
  // sink. The pointer is captured by value and the context is built at each call.
  env.submit_update = [app](const std::filesystem::path& session, const std::string& doc_id,
                            const DocumentPayload& document, const std::string& source) {
    return review::submit_workbook_document_update(review_context(app), session, doc_id, document,
                                                   source);
  };
  // Without a handle env.emit keeps its default state, so code that uses the environment must
  // allow for a missing emitter.
  if (app) {
    env.emit = [app](std::string_view event, const OrderedJson& payload) {
      app->emit(event, payload);
    };
  }
  return env;
}

}  // namespace vorn::commands

// The real review queue for the workbook tests: it reaches session documents through the
// workbook layer; library documents are not used.
#pragma once

#include "app/review/review.h"
#include "app/workbook/workbook.h"

namespace vorn::workbook::testing {

namespace fs = std::filesystem;

// The queue reaches workbook documents through this layer; library documents are not used here.
class SessionDocuments : public review::WorkbookDocuments {
 public:
  Result<std::optional<WorkbookManifest>> read_manifest(const fs::path& folder) override {
    return vorn_read_manifest(folder.string());
  }
  Result<DocumentPayload> load_workbook_document_payload(const fs::path& session,
                                                         const DocumentEntry& entry) override {
    return workbook::load_workbook_document_payload(WorkbookEnv{}, session, entry);
  }
  Result<std::optional<OrderedJson>> read_workbook_document_schema(
      const fs::path& session, const std::string& doc_id) override {
    return workbook::read_workbook_document_schema(session, doc_id);
  }
  Status update_workbook_document(const std::string& content_dir, const std::string& doc_id,
                                  const DocumentPayload& document) override {
    return vorn_update_workbook_document(WorkbookEnv{}, content_dir, doc_id, document);
  }
};

class NoLibrary : public review::LibraryDocuments {
 public:
  Result<fs::path> require_library_path(const std::string&) const override {
    return make_error("not used");
  }
  Result<fs::path> resolve_item_path(const fs::path&, const std::string&) const override {
    return make_error("not used");
  }
  review::LibraryFileKind item_kind_from_file_name(const fs::path&) const override {
    return review::LibraryFileKind::kNotAnItem;
  }
  Result<review::LibraryDocument> load_item_record(const fs::path&, const fs::path&) override {
    return make_error("not used");
  }
  Result<std::optional<OrderedJson>> read_schema_sidecar(const fs::path&,
                                                         const std::string&) override {
    return make_error("not used");
  }
  Status update_document(const std::string&, const std::string&, const DocumentPayload&) override {
    return make_error("not used");
  }
};

// The queue's filing, as the program wires it into the workbook layer.
struct ReviewQueue {
  NoLibrary library;
  SessionDocuments documents;
  SubmitUpdateFn submit() {
    return [this](const fs::path& session, const std::string& id, const DocumentPayload& doc,
                  const std::string& source) {
      review::ReviewContext ctx{library, documents, nullptr, nullptr};
      return review::submit_workbook_document_update(ctx, session, id, doc, source);
    };
  }
};

}  // namespace vorn::workbook::testing

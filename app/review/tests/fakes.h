// Stand-ins for the library documents layer and the workbook layer, backed by a temp folder.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/review/review.h"
#include "tests/support/vorn_test_support.h"

namespace vorn::review::testing {

namespace fs = std::filesystem;

using vorn::test_support::slurp;

// Replaces what the file held. Binary mode keeps line endings as given, so later byte comparisons
// hold.
inline void spit(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

using vorn::test_support::TempDir;

// Items are real files below the library path, so tests can prepare and inspect them directly,
// while schemas live in memory. The public members let a test set up schemas, force write failures
// and count calls.
class FakeLibrary : public LibraryDocuments {
 public:
  Result<fs::path> require_library_path(const std::string& library_path) const override {
    if (library_path.empty()) return make_error("Library path is required");
    return fs::path(library_path);
  }
  // Refuses absolute ids, since joining one to a folder would discard the folder, and refuses any
  // ".." part, even in "a/../b", which would stay inside.
  Result<fs::path> resolve_item_path(const fs::path& library,
                                     const std::string& id) const override {
    fs::path rel(id);
    if (rel.is_absolute()) return make_error("Invalid file path");
    for (const auto& part : rel) {
      if (part == "..") return make_error("Invalid file path");
    }
    return library / rel;
  }
  LibraryFileKind item_kind_from_file_name(const fs::path& file) const override {
    const std::string name = file.filename().string();
    // The length is compared first because the subtraction would wrap around for a name shorter
    // than the suffix.
    auto ends = [&](std::string_view s) {
      return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
    };
    // Matched as a whole suffix, since extension() sees only ".json": "Tasks.table.json" is a
    // list, but "Tasks.json" is no item.
    if (ends(".table.json")) return LibraryFileKind::kList;
    if (file.extension() == ".md") return LibraryFileKind::kNote;
    if (file.extension() == ".vorn") return LibraryFileKind::kWorkbook;
    return LibraryFileKind::kNotAnItem;
  }
  Result<LibraryDocument> load_item_record(const fs::path&, const fs::path& file) override {
    // Counted on entry, so loads that fail are included.
    ++loads;
    std::string name = file.filename().string();
    if (item_kind_from_file_name(file) == LibraryFileKind::kNote) {
      return LibraryDocument{name.substr(0, name.size() - 3),
                             DocumentPayload{{"kept"}, std::nullopt, slurp(file), {}}};
    }
    // Whatever is not a note is taken as a list, so the name must end in ".table.json". A list
    // whose file is missing loads as an empty document, not as an error.
    name = name.substr(0, name.size() - std::string(".table.json").size());
    if (!fs::exists(file)) return LibraryDocument{name, DocumentPayload{}};
    auto doc = parse_list_table(slurp(file));
    if (!doc) return std::move(doc).error();
    return LibraryDocument{name, std::move(*doc)};
  }
  // Looked up by the item name without its suffix, such as "Tasks", not by the item id.
  Result<std::optional<OrderedJson>> read_schema_sidecar(const fs::path&,
                                                         const std::string& name) override {
    auto it = schemas.find(name);
    if (it == schemas.end()) return std::optional<OrderedJson>{};
    return std::optional<OrderedJson>(it->second);
  }
  Status update_document(const std::string& library_path, const std::string& id,
                         const DocumentPayload& document) override {
    // Checked before anything else, so a refused write leaves both the file and the record of
    // writes untouched.
    if (fail_writes) return make_error("No space left on device (os error 28)");
    const fs::path file = fs::path(library_path) / id;
    writes.push_back(id);
    spit(file, item_kind_from_file_name(file) == LibraryFileKind::kNote
                   ? document.markdown
                   : serialize_list_table(document));
    return {};
  }

  std::map<std::string, OrderedJson> schemas;
  bool fail_writes = false;
  // Ids in the order written, with repeats kept.
  std::vector<std::string> writes;
  int loads = 0;
};

// Only the manifest is read from disk; payloads and schemas sit in maps keyed by document id. The
// session folder plays no part in those lookups, so two sessions using the same document id share
// one entry.
class FakeWorkbooks : public WorkbookDocuments {
 public:
  // A missing manifest is an empty result, and one that does not parse is an error.
  Result<std::optional<WorkbookManifest>> read_manifest(const fs::path& folder) override {
    const fs::path file = folder / ".vorn" / "manifest.json";
    if (!fs::exists(file)) return std::optional<WorkbookManifest>{};
    auto m = parse_record<WorkbookManifest>(slurp(file));
    if (!m) return std::move(m).error();
    return std::optional<WorkbookManifest>(std::move(*m));
  }
  Result<DocumentPayload> load_workbook_document_payload(const fs::path&,
                                                         const DocumentEntry& entry) override {
    if (unreadable.count(entry.id)) return make_error("expected value at line 1 column 1");
    // An id not seen before gets an empty payload, which is also added to the map.
    return documents[entry.id];
  }
  Result<std::optional<OrderedJson>> read_workbook_document_schema(
      const fs::path&, const std::string& doc_id) override {
    auto it = schemas.find(doc_id);
    if (it == schemas.end()) return std::optional<OrderedJson>{};
    return std::optional<OrderedJson>(it->second);
  }
  Status update_workbook_document(const std::string&, const std::string& doc_id,
                                  const DocumentPayload& document) override {
    if (fail_writes) return make_error("No space left on device (os error 28)");
    documents[doc_id] = document;
    return {};
  }

  std::map<std::string, DocumentPayload> documents;
  std::map<std::string, OrderedJson> schemas;
  // Ids whose payload load must fail, while their manifest entry stays readable.
  std::set<std::string> unreadable;
  bool fail_writes = false;
};

}  // namespace vorn::review::testing

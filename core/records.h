// The shared records of the data model: document payloads, library items and listing replies,
// workbook manifests and participants, with their JSON forms (see core/record.h for the rules).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/record.h"

namespace vorn {

// The content of one note or list. `rows` are JSON objects (keys in byte order); `metadata`
// is absent or a non-null value.
struct DocumentPayload {
  std::vector<std::string> tags;
  std::optional<Json> metadata;
  std::string markdown;
  std::vector<Json> rows;

  bool operator==(const DocumentPayload&) const = default;
};

template <>
struct RecordTraits<DocumentPayload> {
  static constexpr std::string_view name = "DocumentPayload";
  static const auto& fields() {
    static const auto f = std::make_tuple(
        field("tags", &DocumentPayload::tags),
        field("metadata", &DocumentPayload::metadata).skip_if_absent(),
        field("markdown", &DocumentPayload::markdown),
        field<JsonListCodec<JsonObjectCodec, Json>>("rows", &DocumentPayload::rows));
    return f;
  }
};

// The body of a list file as it is stored: rows as arrays under one list of column names.
struct ListTablePayload {
  std::vector<std::string> tags;
  std::optional<Json> metadata;
  std::string markdown;
  std::vector<std::string> columns;
  std::vector<std::vector<Json>> rows;

  bool operator==(const ListTablePayload&) const = default;
};

template <>
struct RecordTraits<ListTablePayload> {
  static constexpr std::string_view name = "ListTablePayload";
  static const auto& fields() {
    static const auto f = std::make_tuple(
        field("tags", &ListTablePayload::tags),
        field("metadata", &ListTablePayload::metadata).skip_if_absent(),
        field("markdown", &ListTablePayload::markdown),
        field("columns", &ListTablePayload::columns), field("rows", &ListTablePayload::rows));
    return f;
  }
};

// The list file's text of a payload: "id" first, then every row key in first-seen order;
// one compact row array per line.
std::string serialize_list_table(const DocumentPayload& payload);
// Reads a list file's text back into a payload; null cells are dropped from the rows.
Result<DocumentPayload> parse_list_table(std::string_view text);
// Appends the compact text of `parse_list_table(text)`'s document, each row written from its cells
// without being built as a value first (building them costs most of reading a long list). False,
// with `out` as it was, where the text does not read or holds its rows before its columns: the
// caller then takes parse_list_table. Rows followed by at least `parallel_from` bytes of text are
// converted in pieces on several threads, to the same text.
inline constexpr std::size_t kParallelListReadFrom = std::size_t{1} << 20;
bool append_list_table_document(std::string& out, std::string_view text,
                                std::size_t parallel_from = kParallelListReadFrom);

enum class ItemKind { kNote, kList, kForm, kWorkbook, kFolder };

template <>
struct EnumTraits<ItemKind> {
  static constexpr std::string_view name = "ItemKind";
  static constexpr std::array<std::pair<ItemKind, std::string_view>, 5> values{{
      {ItemKind::kNote, "note"},
      {ItemKind::kList, "list"},
      {ItemKind::kForm, "form"},
      {ItemKind::kWorkbook, "workbook"},
      {ItemKind::kFolder, "folder"},
  }};
};

// "note", "list", "form", "workbook" or "folder".
std::string_view item_kind_name(ItemKind kind);

// One item of a library or workbook as the user interface sees it.
struct LibraryItem {
  std::string id;
  std::string name;
  ItemKind kind = ItemKind::kNote;
  DocumentPayload document;
  std::string updated_at;

  bool operator==(const LibraryItem&) const = default;
};

template <>
struct RecordTraits<LibraryItem> {
  static constexpr std::string_view name = "LibraryItem";
  static const auto& fields() {
    static const auto f = std::make_tuple(
        field("id", &LibraryItem::id), field("name", &LibraryItem::name),
        field("kind", &LibraryItem::kind), field("document", &LibraryItem::document),
        field("updatedAt", &LibraryItem::updated_at));
    return f;
  }
};

// The compact JSON text of one item, as a command's reply.
std::string library_item_json_reply(const LibraryItem& item);

struct FolderContents {
  std::vector<LibraryItem> items;
  std::vector<std::string> subfolders;

  bool operator==(const FolderContents&) const = default;
};

template <>
struct RecordTraits<FolderContents> {
  static constexpr std::string_view name = "FolderContents";
  static const auto& fields() {
    static const auto f = std::make_tuple(field("items", &FolderContents::items),
                                          field("subfolders", &FolderContents::subfolders));
    return f;
  }
};

struct DirectoryEntry {
  std::string name;
  bool is_dir = false;

  bool operator==(const DirectoryEntry&) const = default;
};

template <>
struct RecordTraits<DirectoryEntry> {
  static constexpr std::string_view name = "DirectoryEntry";
  static const auto& fields() {
    static const auto f = std::make_tuple(field("name", &DirectoryEntry::name),
                                          field("isDir", &DirectoryEntry::is_dir));
    return f;
  }
};

struct DirectoryListing {
  bool exists = false;
  std::vector<DirectoryEntry> entries;
  bool truncated = false;

  bool operator==(const DirectoryListing&) const = default;
};

template <>
struct RecordTraits<DirectoryListing> {
  static constexpr std::string_view name = "DirectoryListing";
  static const auto& fields() {
    static const auto f = std::make_tuple(field("exists", &DirectoryListing::exists),
                                          field("entries", &DirectoryListing::entries),
                                          field("truncated", &DirectoryListing::truncated));
    return f;
  }
};

struct FolderChildCounts {
  std::uint64_t files = 0;
  std::uint64_t folders = 0;

  bool operator==(const FolderChildCounts&) const = default;
};

template <>
struct RecordTraits<FolderChildCounts> {
  static constexpr std::string_view name = "FolderChildCounts";
  static const auto& fields() {
    static const auto f = std::make_tuple(field("files", &FolderChildCounts::files),
                                          field("folders", &FolderChildCounts::folders));
    return f;
  }
};

// One document of a workbook; `kind` is free text here.
struct DocumentEntry {
  std::string id;
  std::string name;
  std::string kind;

  bool operator==(const DocumentEntry&) const = default;
};

template <>
struct RecordTraits<DocumentEntry> {
  static constexpr std::string_view name = "DocumentEntry";
  static const auto& fields() {
    static const auto f =
        std::make_tuple(field("id", &DocumentEntry::id), field("name", &DocumentEntry::name),
                        field("kind", &DocumentEntry::kind));
    return f;
  }
};

// A workbook's table of contents; `documents` in the workbook's order.
struct WorkbookManifest {
  std::uint8_t version = 1;
  std::string id;
  std::vector<DocumentEntry> documents;

  bool operator==(const WorkbookManifest&) const = default;
};

template <>
struct RecordTraits<WorkbookManifest> {
  static constexpr std::string_view name = "WorkbookManifest";
  static const auto& fields() {
    static const auto f = std::make_tuple(field("version", &WorkbookManifest::version),
                                          field("id", &WorkbookManifest::id),
                                          field("documents", &WorkbookManifest::documents));
    return f;
  }
};

// Reads only a manifest's `id`, to tell the current format (has an id) from the older one.
struct ManifestIdProbe {
  std::optional<std::string> id;

  bool operator==(const ManifestIdProbe&) const = default;
};

template <>
struct RecordTraits<ManifestIdProbe> {
  static constexpr std::string_view name = "ManifestIdProbe";
  static const auto& fields() {
    static const auto f = std::make_tuple(field("id", &ManifestIdProbe::id));
    return f;
  }
};

// A person of a library; all three texts are required.
struct Participant {
  std::string id;
  std::string name;
  std::string email;

  bool operator==(const Participant&) const = default;
};

template <>
struct RecordTraits<Participant> {
  static constexpr std::string_view name = "Participant";
  static const auto& fields() {
    static const auto f =
        std::make_tuple(field("id", &Participant::id), field("name", &Participant::name),
                        field("email", &Participant::email));
    return f;
  }
};

// The content of a library's participants.json (only read through this record).
struct ParticipantsFile {
  std::uint8_t version = 1;
  std::vector<Participant> participants;

  bool operator==(const ParticipantsFile&) const = default;
};

template <>
struct RecordTraits<ParticipantsFile> {
  static constexpr std::string_view name = "ParticipantsFile";
  static const auto& fields() {
    static const auto f =
        std::make_tuple(field("version", &ParticipantsFile::version).defaults_to(1),
                        field("participants", &ParticipantsFile::participants).defaults_to({}));
    return f;
  }
};

}  // namespace vorn

// The ten tools: their argument records and input schemas, descriptions, checks and requests.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/record.h"
#include "mcp/mcp.h"

namespace vorn::mcp {
namespace {

// ---- Argument records ----

struct DocumentRef {
  std::string doc_id;
};
struct RowRef {
  std::string doc_id;
  std::string row_id;
};
struct UpdateDocumentParams {
  std::string doc_id;
  std::optional<std::string> markdown;
  std::optional<std::vector<std::string>> tags;
  std::optional<std::vector<Json>> rows;
};
struct AddRowParams {
  std::string doc_id;
  Json fields;
  std::optional<std::string> row_id;
};
struct UpdateRowParams {
  std::string doc_id;
  std::string row_id;
  Json fields;
};
struct AddRowCommentParams {
  std::string doc_id;
  std::string row_id;
  std::string content;
};

// An optional list whose elements must be objects (replacement rows).
struct OptionalRowsCodec {
  using List = JsonListCodec<JsonObjectCodec, Json>;
  static std::string expecting() { return List::expecting(); }
  static bool from_value(const Json& v, std::optional<std::vector<Json>>& out, std::string& error) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    out.emplace();
    return List::from_value(v, *out, error);
  }
  static bool from_text(JsonTextReader& r, std::optional<std::vector<Json>>& out) {
    if (r.peek() == 'n') {
      out.reset();
      return r.skip_value();
    }
    out.emplace();
    return List::from_text(r, *out);
  }
  static void write(JsonWriter& w, const std::optional<std::vector<Json>>& v) {
    if (v) {
      List::write(w, *v);
    } else {
      w.null();
    }
  }
};

}  // namespace
}  // namespace vorn::mcp

namespace vorn {

template <>
struct RecordTraits<mcp::DocumentRef> {
  static constexpr std::string_view name = "DocumentRef";
  static const auto& fields() {
    static const auto f = std::make_tuple(field("docId", &mcp::DocumentRef::doc_id));
    return f;
  }
};
template <>
struct RecordTraits<mcp::RowRef> {
  static constexpr std::string_view name = "RowRef";
  static const auto& fields() {
    static const auto f =
        std::make_tuple(field("docId", &mcp::RowRef::doc_id), field("rowId", &mcp::RowRef::row_id));
    return f;
  }
};
template <>
struct RecordTraits<mcp::UpdateDocumentParams> {
  static constexpr std::string_view name = "UpdateDocumentParams";
  static const auto& fields() {
    using P = mcp::UpdateDocumentParams;
    static const auto f =
        std::make_tuple(field("docId", &P::doc_id), field("markdown", &P::markdown),
                        field("tags", &P::tags), field<mcp::OptionalRowsCodec>("rows", &P::rows));
    return f;
  }
};
template <>
struct RecordTraits<mcp::AddRowParams> {
  static constexpr std::string_view name = "AddRowParams";
  static const auto& fields() {
    using P = mcp::AddRowParams;
    static const auto f =
        std::make_tuple(field("docId", &P::doc_id), field<JsonObjectCodec>("fields", &P::fields),
                        field("rowId", &P::row_id));
    return f;
  }
};
template <>
struct RecordTraits<mcp::UpdateRowParams> {
  static constexpr std::string_view name = "UpdateRowParams";
  static const auto& fields() {
    using P = mcp::UpdateRowParams;
    static const auto f = std::make_tuple(field("docId", &P::doc_id), field("rowId", &P::row_id),
                                          field<JsonObjectCodec>("fields", &P::fields));
    return f;
  }
};
template <>
struct RecordTraits<mcp::AddRowCommentParams> {
  static constexpr std::string_view name = "AddRowCommentParams";
  static const auto& fields() {
    using P = mcp::AddRowCommentParams;
    static const auto f = std::make_tuple(field("docId", &P::doc_id), field("rowId", &P::row_id),
                                          field("content", &P::content));
    return f;
  }
};

}  // namespace vorn

namespace vorn::mcp {
namespace {

// ---- Input schemas, generated from the records ----

template <class F>
Json field_schema(const F&) {
  using T = typename F::Type;
  using C = typename F::Codec;
  Json s = Json::object();
  if constexpr (std::is_same_v<T, std::string>) {
    s["type"] = "string";
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    s["type"] = Json::array({"string", "null"});
    s["default"] = nullptr;
  } else if constexpr (std::is_same_v<T, std::optional<std::vector<std::string>>>) {
    s["type"] = Json::array({"array", "null"});
    s["items"] = Json{{"type", "string"}};
    s["default"] = nullptr;
  } else if constexpr (std::is_same_v<C, OptionalRowsCodec>) {
    s["type"] = Json::array({"array", "null"});
    s["items"] = Json{{"type", "object"}, {"additionalProperties", true}};
    s["default"] = nullptr;
  } else {
    static_assert(std::is_same_v<C, JsonObjectCodec>, "no schema for this field type");
    s["type"] = "object";
    s["additionalProperties"] = true;
  }
  return s;
}

// `descriptions` follow the record's field order.
template <class R>
Json input_schema(const std::vector<std::string_view>& descriptions) {
  Json properties = Json::object();
  Json required = Json::array();
  std::apply(
      [&](const auto&... f) {
        std::size_t i = 0;
        (
            [&] {
              Json s = field_schema(f);
              s["description"] = std::string(descriptions.at(i++));
              properties[std::string(f.key)] = std::move(s);
              if (!f.may_be_missing()) required.push_back(std::string(f.key));
            }(),
            ...);
      },
      RecordTraits<R>::fields());
  return Json{{"$schema", "https://json-schema.org/draft/2020-12/schema"},
              {"title", std::string(RecordTraits<R>::name)},
              {"type", "object"},
              {"properties", std::move(properties)},
              {"required", std::move(required)}};
}

constexpr std::string_view kListDocIdDescription =
    "The list's document id, as returned by list_documents.";
constexpr std::string_view kRowIdDescription =
    "The row's stable `id` field, as returned by read_document.";

const Json& document_ref_schema() {
  static const Json s = input_schema<DocumentRef>(
      {"The document id exactly as list_documents returned it, e.g.\n\"Tasks.table.json\", "
       "\"Projects/Roadmap.md\" or \"Ops.vorn::doc-a1B2c3D4\"."});
  return s;
}
const Json& row_ref_schema() {
  static const Json s = input_schema<RowRef>({kListDocIdDescription, kRowIdDescription});
  return s;
}
const Json& update_document_schema() {
  static const Json s = input_schema<UpdateDocumentParams>(
      {"The document id, as returned by list_documents.",
       "New Markdown body for a note. Omit to leave the current body unchanged.",
       "Replacement tag list. Omit to keep the current tags.",
       "Replacement rows for a list, each an object keyed by column name and\ncarrying its "
       "existing `id` where the row already exists. Omit to keep\nthe current rows. Prefer "
       "add_row/update_row/delete_row for single-row\nchanges."});
  return s;
}
const Json& add_row_schema() {
  static const Json s = input_schema<AddRowParams>(
      {kListDocIdDescription,
       "The new row's values, keyed by column name (see get_list_schema for\nthe column names "
       "and types).",
       "Optional id for the new row; Vorn generates one when omitted."});
  return s;
}
const Json& update_row_schema() {
  static const Json s = input_schema<UpdateRowParams>(
      {kListDocIdDescription, kRowIdDescription,
       "Only the columns to change, keyed by column name; every other column\nkeeps its value."});
  return s;
}
const Json& add_row_comment_schema() {
  static const Json s = input_schema<AddRowCommentParams>(
      {"The list's document id, as returned by list_documents. Comments are\nonly supported on "
       "lists inside a workbook (\"<workbook>.vorn::<doc-id>\").",
       kRowIdDescription, "The comment text (Markdown)."});
  return s;
}

// ---- The catalogue ----

struct Hints {
  std::optional<bool> read_only, destructive, idempotent;
};
constexpr Hints kReadOnly{true, std::nullopt, std::nullopt};

using ToolHandler =
    std::function<ToolOutcome(const ConnectorHandler&, const Json& arguments, const CancelFlag&)>;

struct Tool {
  std::string_view name;
  std::string_view title;
  Hints hints;
  std::string_view description;
  const Json* schema;  // null: takes no arguments
  ToolHandler handler;
};

// Reads the arguments into a record or gives the argument-reading error.
template <class R>
std::variant<R, RpcError> read_arguments(const Json& arguments) {
  auto r = read_record<R>(arguments);
  if (!r) return RpcError{kInvalidParams, "failed to deserialize parameters: " + r.message()};
  return std::move(*r);
}

// Runs `fn` with the record read from the arguments.
template <class R, class Fn>
ToolHandler with_record(Fn fn) {
  return [fn](const ConnectorHandler& h, const Json& arguments,
              const CancelFlag& cancel) -> ToolOutcome {
    auto read = read_arguments<R>(arguments);
    if (auto* error = std::get_if<RpcError>(&read)) return *error;
    return fn(h, std::get<R>(read), cancel);
  };
}

ToolOutcome tool_update_document(const ConnectorHandler& h, const UpdateDocumentParams& p,
                                 const CancelFlag& cancel) {
  if (!p.markdown && !p.tags && !p.rows) {
    return RpcError{kInvalidParams, "update_document needs at least one of markdown, tags or rows"};
  }
  auto url = h.endpoint_url({"documents", p.doc_id});
  if (!url) return ToolResult{url.message(), true};
  auto current = h.send("GET", *url, std::nullopt, cancel);
  if (!current) return ToolResult{current.message(), true};
  if (current->status < 200 || current->status > 299) return http_error_result(*current);

  Json doc = (current->json && current->json->is_object()) ? *current->json : Json::object();
  if (p.markdown) doc["markdown"] = *p.markdown;
  if (p.tags) doc["tags"] = *p.tags;
  if (p.rows) doc["rows"] = *p.rows;
  if (!doc.contains("tags")) doc["tags"] = Json::array();
  if (!doc.contains("rows")) doc["rows"] = Json::array();
  if (!doc.contains("markdown")) doc["markdown"] = "";
  return h.call("PUT", {"documents", p.doc_id}, doc, cancel);
}

const std::vector<Tool>& build_tool_router() {
  static const std::vector<Tool> tools = [] {
    std::vector<Tool> t;
    auto get_doc = [](std::string sub) {
      return with_record<DocumentRef>(
          [sub](const ConnectorHandler& h, const DocumentRef& p, const CancelFlag& c) {
            std::vector<std::string> segments{"documents", p.doc_id};
            if (!sub.empty()) segments.push_back(sub);
            return ToolOutcome(h.call("GET", segments, std::nullopt, c));
          });
    };
    t.push_back({"list_documents", "List documents", kReadOnly,
                 "Every document in the library: notes, lists, forms and workbooks, each with the "
                 "id the other tools take. Documents inside a workbook are listed too, addressed "
                 "as \"<workbook path>::<doc-id>\". Call this first; ids are not guessable.",
                 nullptr,
                 [](const ConnectorHandler& h, const Json&, const CancelFlag& c) -> ToolOutcome {
                   return h.call("GET", {"documents"}, std::nullopt, c);
                 }});
    t.push_back({"read_document", "Read document", kReadOnly,
                 "The saved content of a document: `markdown` and `tags` for a note; `rows` (each "
                 "with a stable `id`) for a list. Pair with get_list_schema to interpret a list's "
                 "columns.",
                 &document_ref_schema(), get_doc("")});
    t.push_back({"update_document",
                 "Update document",
                 {false, false, true},
                 "Propose a whole-document change. Reads the current document, overlays the "
                 "fields you supply (markdown, tags, rows) and submits the result; anything you "
                 "omit is preserved. STAGED: the user must accept it in Vorn before it takes "
                 "effect.",
                 &update_document_schema(),
                 with_record<UpdateDocumentParams>(tool_update_document)});
    t.push_back({"get_list_schema", "Get list schema", kReadOnly,
                 "A list's column definitions as a JSON Schema: property names are the column keys "
                 "used in rows and in add_row/update_row `fields`; each property's type and any "
                 "`enum` say what values are valid.",
                 &document_ref_schema(), get_doc("schema")});
    t.push_back({"get_list_views", "Get list views", kReadOnly,
                 "A list's saved views (column layout, sort and filter per view), or null when it "
                 "has none saved. Useful to understand how the user slices the list.",
                 &document_ref_schema(), get_doc("views")});
    t.push_back({"get_list_info", "Get list info", kReadOnly,
                 "Information about a list beyond its rows: its name, kind, list metadata (e.g. "
                 "workflow settings) and `attachmentsFolder`, the absolute folder where files "
                 "produced for this list belong. Write task attachments there with your "
                 "filesystem tools, in a sub-folder named after the row: the row's title with any "
                 "of < > : \" / \\ | ? * replaced by '-' and trailing dots and spaces removed (the "
                 "row id when it has no title). That is the folder a Folder column shows for the "
                 "row, unless the user has chosen another.",
                 &document_ref_schema(), get_doc("metadata")});
    t.push_back({"add_row",
                 "Add row",
                 {false, false, std::nullopt},
                 "Propose adding a row to a list. `fields` is keyed by column name (see "
                 "get_list_schema). STAGED: it appears in the list only once the user accepts it "
                 "in Vorn.",
                 &add_row_schema(),
                 with_record<AddRowParams>(
                     [](const ConnectorHandler& h, const AddRowParams& p, const CancelFlag& c) {
                       Json body = Json{{"fields", p.fields}};
                       if (p.row_id) body["rowId"] = *p.row_id;
                       return ToolOutcome(h.call("POST", {"documents", p.doc_id, "rows"}, body, c));
                     })});
    t.push_back({"update_row",
                 "Update row",
                 {false, false, true},
                 "Propose changing some columns of an existing row; columns not in `fields` keep "
                 "their values. STAGED: applied only once the user accepts it in Vorn.",
                 &update_row_schema(),
                 with_record<UpdateRowParams>(
                     [](const ConnectorHandler& h, const UpdateRowParams& p, const CancelFlag& c) {
                       return ToolOutcome(h.call("PATCH", {"documents", p.doc_id, "rows", p.row_id},
                                                 Json{{"fields", p.fields}}, c));
                     })});
    t.push_back(
        {"delete_row",
         "Delete row",
         {false, true, true},
         "Propose deleting a row from a list. STAGED: removed only once the user accepts "
         "it in Vorn.",
         &row_ref_schema(),
         with_record<RowRef>([](const ConnectorHandler& h, const RowRef& p, const CancelFlag& c) {
           return ToolOutcome(
               h.call("DELETE", {"documents", p.doc_id, "rows", p.row_id}, std::nullopt, c));
         })});
    t.push_back({"add_row_comment",
                 "Add row comment",
                 {false, false, std::nullopt},
                 "Add a comment to a row, e.g. to report progress or a result. Written "
                 "immediately (not staged) and shown in the row's comment thread in Vorn. Only "
                 "lists inside a workbook support comments.",
                 &add_row_comment_schema(),
                 with_record<AddRowCommentParams>([](const ConnectorHandler& h,
                                                     const AddRowCommentParams& p,
                                                     const CancelFlag& c) -> ToolOutcome {
                   if (trim_unicode_space(p.content).empty()) {
                     return RpcError{kInvalidParams, "add_row_comment needs a non-empty content"};
                   }
                   return h.call("POST", {"documents", p.doc_id, "rows", p.row_id, "comments"},
                                 Json{{"content", p.content}}, c);
                 })});
    return t;
  }();
  return tools;
}

Json tool_description(const Tool& tool) {
  Json annotations = Json{{"title", std::string(tool.title)}};
  if (tool.hints.read_only) annotations["readOnlyHint"] = *tool.hints.read_only;
  if (tool.hints.destructive) annotations["destructiveHint"] = *tool.hints.destructive;
  if (tool.hints.idempotent) annotations["idempotentHint"] = *tool.hints.idempotent;
  Json schema =
      tool.schema ? *tool.schema : Json{{"type", "object"}, {"properties", Json::object()}};
  return Json{{"name", std::string(tool.name)},
              {"description", std::string(tool.description)},
              {"inputSchema", std::move(schema)},
              {"annotations", std::move(annotations)}};
}

}  // namespace

const std::vector<std::string_view> kSupportedProtocolRevisions = {
    "2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25", "2026-07-28"};

const std::string_view kConnectorInstructions =
    "This server exposes one Vorn library: a folder of notes (Markdown) and lists (rows against "
    "a JSON Schema), some of them inside .vorn workbooks.\n\n"
    "Document ids come from list_documents and are not guessable. A document inside a workbook "
    "is addressed as \"<workbook path>.vorn::<doc-id>\".\n\n"
    "Every write (update_document, add_row, update_row, delete_row) is STAGED for the user's "
    "review inside Vorn, not applied: re-reading the document right after a write shows the old "
    "content until the user accepts the change. Do not resubmit a write because it has not "
    "appeared yet. Row comments (add_row_comment) are the exception and are written "
    "immediately.\n\n"
    "For a task that produces files, call get_list_info and write them with your filesystem "
    "tools under the returned attachmentsFolder; Vorn does not accept file uploads.";

std::string negotiate_protocol_revision(const Json& requested) {
  if (requested.is_string()) {
    const auto& r = requested.get_ref<const std::string&>();
    for (std::size_t i = 0; i < 4; ++i) {
      if (r == kSupportedProtocolRevisions[i]) return r;
    }
  }
  return std::string(kDefaultProtocolRevision);
}

Json ConnectorHandler::server_info() const {
  return Json{{"protocolVersion", std::string(kDefaultProtocolRevision)},
              {"capabilities", Json{{"tools", Json::object()}}},
              {"serverInfo", Json{{"name", "vorn"}, {"version", std::string(kConnectorVersion)}}},
              {"instructions", std::string(kConnectorInstructions)}};
}

Json ConnectorHandler::list_all_tools() const {
  std::vector<const Tool*> sorted;
  for (const auto& t : build_tool_router()) sorted.push_back(&t);
  std::sort(sorted.begin(), sorted.end(),
            [](const Tool* a, const Tool* b) { return a->name < b->name; });
  Json list = Json::array();
  for (const Tool* t : sorted) list.push_back(tool_description(*t));
  return list;
}

ToolOutcome ConnectorHandler::dispatch_tool_call(std::string_view name,
                                                 const std::optional<Json>& arguments,
                                                 const CancelFlag& cancel) const {
  for (const auto& tool : build_tool_router()) {
    if (tool.name != name) continue;
    ToolOutcome outcome = tool.handler(*this, arguments ? *arguments : Json::object(), cancel);
    if (auto* error = std::get_if<RpcError>(&outcome)) {
      constexpr std::string_view kPrefix = "failed to deserialize parameters:";
      if (error->code == kInvalidParams && error->message.starts_with(kPrefix)) {
        return ToolResult{error->message, true};
      }
    }
    return outcome;
  }
  return RpcError{kInvalidParams, "tool not found"};
}

}  // namespace vorn::mcp

// Command bodies: Library-wide metadata files in the hidden .vorn folder.
#include "app/commands/command_kit.h"
#include "app/documents/documents.h"

namespace vorn::commands {
namespace metadata {

// There are three outcomes: an error, a success without a value, and a success with text. Folding
// the empty case into an empty string would leave the caller unable to tell the two apart.
Result<std::optional<std::string>> vorn_read_option_sets(const std::string& libraryPath) {
  return vorn::vorn_read_option_sets(libraryPath);
}
// The data stays plain text in this body, as it does in the matching read. Nothing here parses it
// or checks its form.
Status vorn_write_option_sets(const std::string& libraryPath, const std::string& data) {
  return vorn::vorn_write_option_sets(libraryPath, data);
}
// Unlike vorn_read_option_sets, this has no optional in its result, so a caller gets either text
// or an error and no separate sign that nothing was stored.
Result<std::string> vorn_read_participants(const std::string& libraryPath) {
  return vorn::vorn_read_participants(libraryPath);
}
Status vorn_write_participants(const std::string& libraryPath, const std::string& data) {
  return vorn::vorn_write_participants(libraryPath, data);
}
// The task and workflow files keep their members' order.
Result<OrderedJson> vorn_read_task_index(const std::string& libraryPath) {
  return vorn::vorn_read_task_index(libraryPath);
}
// Takes OrderedJson just as the read returns it, so an index that is read, changed and written
// back keeps its order. Changing one side of the pair to Json would break that round trip.
Status vorn_write_task_index(const std::string& libraryPath, const OrderedJson& index) {
  return vorn::vorn_write_task_index(libraryPath, index);
}
Result<OrderedJson> vorn_read_task_lists(const std::string& libraryPath) {
  return vorn::vorn_read_task_lists(libraryPath);
}
Status vorn_write_task_lists(const std::string& libraryPath, const OrderedJson& registry) {
  return vorn::vorn_write_task_lists(libraryPath, registry);
}
Result<OrderedJson> vorn_read_workflow_lists(const std::string& libraryPath) {
  return vorn::vorn_read_workflow_lists(libraryPath);
}
Status vorn_write_workflow_lists(const std::string& libraryPath, const OrderedJson& index) {
  return vorn::vorn_write_workflow_lists(libraryPath, index);
}
// Schemas travel as ordered values: their column order is data.
Result<OrderedJson> vorn_read_schema(const std::string& libraryPath,
                                     const std::string& documentName) {
  return vorn::vorn_read_schema(libraryPath, documentName);
}
// The schema is addressed by document name, not by the item id that the library commands use. A
// caller holding just an id has to find the name first.
Status vorn_write_schema(const std::string& libraryPath, const std::string& documentName,
                         const OrderedJson& schema) {
  return vorn::vorn_write_schema(libraryPath, documentName, schema);
}
Status vorn_delete_schema(const std::string& libraryPath, const std::string& documentName) {
  return vorn::vorn_delete_schema(libraryPath, documentName);
}
// This body passes on the schema alone. Views are also kept under a document name and have their
// own command, vorn_rename_views. The old name goes first; both are strings, so a swap would
// compile.
Status vorn_rename_schema(const std::string& libraryPath, const std::string& oldName,
                          const std::string& newName) {
  return vorn::vorn_rename_schema(libraryPath, oldName, newName);
}
// Views travel as Json, not as the OrderedJson used for schemas, so don't rely on the order of
// their members surviving a read and a write.
Result<Json> vorn_read_views(const std::string& libraryPath, const std::string& documentName) {
  return vorn::vorn_read_views(libraryPath, documentName);
}
Status vorn_write_views(const std::string& libraryPath, const std::string& documentName,
                        const Json& views) {
  return vorn::vorn_write_views(libraryPath, documentName, views);
}
Status vorn_delete_views(const std::string& libraryPath, const std::string& documentName) {
  return vorn::vorn_delete_views(libraryPath, documentName);
}
Status vorn_rename_views(const std::string& libraryPath, const std::string& oldName,
                         const std::string& newName) {
  return vorn::vorn_rename_views(libraryPath, oldName, newName);
}

// The names in a row follow the parameters of its body: vorn_write_schema takes libraryPath,
// documentName and schema, and its row lists them in that order. The argument names differ between
// similar commands ("index" for the task index, "registry" for the task lists), so copy them from
// the signature and not from a neighbouring row.
constexpr CommandEntry kRows[] = {
    VORN_SYNC(vorn_read_option_sets, "libraryPath"),
    VORN_SYNC(vorn_write_option_sets, "libraryPath", "data"),
    VORN_SYNC(vorn_read_participants, "libraryPath"),
    VORN_SYNC(vorn_write_participants, "libraryPath", "data"),
    VORN_SYNC(vorn_read_task_index, "libraryPath"),
    VORN_SYNC(vorn_write_task_index, "libraryPath", "index"),
    VORN_SYNC(vorn_read_task_lists, "libraryPath"),
    VORN_SYNC(vorn_write_task_lists, "libraryPath", "registry"),
    VORN_SYNC(vorn_read_workflow_lists, "libraryPath"),
    VORN_SYNC(vorn_write_workflow_lists, "libraryPath", "index"),
    VORN_SYNC(vorn_read_schema, "libraryPath", "documentName"),
    VORN_SYNC(vorn_write_schema, "libraryPath", "documentName", "schema"),
    VORN_SYNC(vorn_delete_schema, "libraryPath", "documentName"),
    VORN_SYNC(vorn_rename_schema, "libraryPath", "oldName", "newName"),
    VORN_SYNC(vorn_read_views, "libraryPath", "documentName"),
    VORN_SYNC(vorn_write_views, "libraryPath", "documentName", "views"),
    VORN_SYNC(vorn_delete_views, "libraryPath", "documentName"),
    VORN_SYNC(vorn_rename_views, "libraryPath", "oldName", "newName"),
};

}  // namespace metadata

// Other command groups have a kRows too, so the namespace in front decides which table is
// returned. The span stays valid because the array has static storage.
std::span<const CommandEntry> metadata_command_rows() { return metadata::kRows; }

}  // namespace vorn::commands

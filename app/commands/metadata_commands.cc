// Command bodies: Library-wide metadata files in the hidden .vorn folder.
// Each body receives its decoded arguments; replace the body with the call of its service.
#include "app/commands/command_kit.h"

namespace vorn::commands {
namespace metadata {

Result<Json> vorn_read_option_sets(const std::string& /*libraryPath*/) {
  return not_implemented("vorn_read_option_sets");
}
Result<Json> vorn_write_option_sets(const std::string& /*libraryPath*/,
                                    const std::string& /*data*/) {
  return not_implemented("vorn_write_option_sets");
}
Result<Json> vorn_read_participants(const std::string& /*libraryPath*/) {
  return not_implemented("vorn_read_participants");
}
Result<Json> vorn_write_participants(const std::string& /*libraryPath*/,
                                     const std::string& /*data*/) {
  return not_implemented("vorn_write_participants");
}
Result<Json> vorn_read_task_index(const std::string& /*libraryPath*/) {
  return not_implemented("vorn_read_task_index");
}
Result<Json> vorn_write_task_index(const std::string& /*libraryPath*/, const Json& /*index*/) {
  return not_implemented("vorn_write_task_index");
}
Result<Json> vorn_read_task_lists(const std::string& /*libraryPath*/) {
  return not_implemented("vorn_read_task_lists");
}
Result<Json> vorn_write_task_lists(const std::string& /*libraryPath*/, const Json& /*registry*/) {
  return not_implemented("vorn_write_task_lists");
}
Result<Json> vorn_read_workflow_lists(const std::string& /*libraryPath*/) {
  return not_implemented("vorn_read_workflow_lists");
}
Result<Json> vorn_write_workflow_lists(const std::string& /*libraryPath*/, const Json& /*index*/) {
  return not_implemented("vorn_write_workflow_lists");
}
Result<Json> vorn_read_schema(const std::string& /*libraryPath*/,
                              const std::string& /*documentName*/) {
  return not_implemented("vorn_read_schema");
}
Result<Json> vorn_write_schema(const std::string& /*libraryPath*/,
                               const std::string& /*documentName*/, const Json& /*schema*/) {
  return not_implemented("vorn_write_schema");
}
Result<Json> vorn_delete_schema(const std::string& /*libraryPath*/,
                                const std::string& /*documentName*/) {
  return not_implemented("vorn_delete_schema");
}
Result<Json> vorn_rename_schema(const std::string& /*libraryPath*/, const std::string& /*oldName*/,
                                const std::string& /*newName*/) {
  return not_implemented("vorn_rename_schema");
}
Result<Json> vorn_read_views(const std::string& /*libraryPath*/,
                             const std::string& /*documentName*/) {
  return not_implemented("vorn_read_views");
}
Result<Json> vorn_write_views(const std::string& /*libraryPath*/,
                              const std::string& /*documentName*/, const Json& /*views*/) {
  return not_implemented("vorn_write_views");
}
Result<Json> vorn_delete_views(const std::string& /*libraryPath*/,
                               const std::string& /*documentName*/) {
  return not_implemented("vorn_delete_views");
}
Result<Json> vorn_rename_views(const std::string& /*libraryPath*/, const std::string& /*oldName*/,
                               const std::string& /*newName*/) {
  return not_implemented("vorn_rename_views");
}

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

std::span<const CommandEntry> metadata_command_rows() { return metadata::kRows; }

}  // namespace vorn::commands

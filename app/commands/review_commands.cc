// Command bodies: The review queue of changes from outside sources.
// Each body receives its decoded arguments; replace the body with the call of its service.
#include "app/commands/command_kit.h"

namespace vorn::commands {
namespace review {

Result<Json> vorn_submit_document_update(AppHandle& /*app*/, const std::string& /*libraryPath*/,
                                         const std::string& /*libraryId*/,
                                         const std::string& /*id*/,
                                         const DocumentPayload& /*document*/,
                                         const std::string& /*source*/) {
  return not_implemented("vorn_submit_document_update");
}
Result<Json> vorn_get_pending_review(const std::string& /*libraryPath*/,
                                     const std::string& /*id*/) {
  return not_implemented("vorn_get_pending_review");
}
Result<Json> vorn_accept_pending_review(AppHandle& /*app*/, const std::string& /*libraryPath*/,
                                        const std::string& /*id*/,
                                        const std::vector<std::uint64_t>& /*acceptedHunkIds*/,
                                        const std::vector<std::uint64_t>& /*acceptedRowIndices*/,
                                        std::uint64_t /*rowOpsSnapshotLen*/,
                                        const std::string& /*stampedAt*/) {
  return not_implemented("vorn_accept_pending_review");
}
Result<Json> vorn_reject_pending_review(const std::string& /*libraryPath*/,
                                        const std::string& /*id*/) {
  return not_implemented("vorn_reject_pending_review");
}
Result<Json> vorn_adopt_workbook_pending(const std::string& /*libraryPath*/,
                                         const std::string& /*workbookRelativePath*/,
                                         const std::string& /*docId*/,
                                         const std::string& /*contentDir*/) {
  return not_implemented("vorn_adopt_workbook_pending");
}

constexpr CommandEntry kRows[] = {
    VORN_SYNC(vorn_submit_document_update, "libraryPath", "libraryId", "id", "document", "source"),
    VORN_SYNC(vorn_get_pending_review, "libraryPath", "id"),
    VORN_SYNC(vorn_accept_pending_review, "libraryPath", "id", "acceptedHunkIds",
              "acceptedRowIndices", "rowOpsSnapshotLen", "stampedAt"),
    VORN_SYNC(vorn_reject_pending_review, "libraryPath", "id"),
    VORN_SYNC(vorn_adopt_workbook_pending, "libraryPath", "workbookRelativePath", "docId",
              "contentDir"),
};

}  // namespace review

std::span<const CommandEntry> review_command_rows() { return review::kRows; }

}  // namespace vorn::commands

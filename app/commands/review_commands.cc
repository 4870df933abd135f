// Command bodies: The review queue of changes from outside sources.
#include "app/commands/command_kit.h"
#include "app/commands/services.h"

namespace vorn::commands {
namespace review {

namespace queue = ::vorn::review;

// The one body in this group that passes its AppHandle into the context, so a submission can emit
// events. The queue alias is needed because review:: would mean this command namespace here, not
// vorn::review.
Status vorn_submit_document_update(AppHandle& app, const std::string& libraryPath,
                                   const std::string& libraryId, const std::string& id,
                                   const DocumentPayload& document, const std::string& source) {
  return queue::vorn_submit_document_update(review_context(&app), libraryPath, libraryId, id,
                                            document, source);
}
// With a null handle the context has no event sink, but its document adapters and user lookup are
// still in place. The pending review is turned into its reply form by pending_review_reply, after
// the error test has passed.
Result<ReplyJson> vorn_get_pending_review(const std::string& libraryPath, const std::string& id) {
  auto r = queue::vorn_get_pending_review(review_context(nullptr), libraryPath, id);
  if (!r) return std::move(r).error();
  return queue::pending_review_reply(*r);
}
// The handle is where the program's current user comes from; settings are read directly.
Status vorn_accept_pending_review(AppHandle& /*app*/, const std::string& libraryPath,
                                  const std::string& id,
                                  const std::vector<std::uint64_t>& acceptedHunkIds,
                                  const std::vector<std::uint64_t>& acceptedRowIndices,
                                  std::uint64_t rowOpsSnapshotLen, const std::string& stampedAt) {
  // Hunk ids and row indices are vectors of the same type, so exchanging them would compile and
  // accept the wrong changes. Keep this order equal to the signature's.
  return queue::vorn_accept_pending_review(review_context(nullptr), libraryPath, id,
                                           acceptedHunkIds, acceptedRowIndices, rowOpsSnapshotLen,
                                           stampedAt);
}
Status vorn_reject_pending_review(const std::string& libraryPath, const std::string& id) {
  return queue::vorn_reject_pending_review(review_context(nullptr), libraryPath, id);
}
// Takes four strings in a row, which the compiler cannot tell apart. The row in kRows must list
// them in this same order.
Status vorn_adopt_workbook_pending(const std::string& libraryPath,
                                   const std::string& workbookRelativePath,
                                   const std::string& docId, const std::string& contentDir) {
  return queue::vorn_adopt_workbook_pending(review_context(nullptr), libraryPath,
                                            workbookRelativePath, docId, contentDir);
}

// The handle is left out of the names: vorn_accept_pending_review has seven parameters, and its
// row lists the six after the AppHandle.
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

// The span points into the static table of this command group, so it can be kept for as long as
// the program runs.
std::span<const CommandEntry> review_command_rows() { return review::kRows; }

}  // namespace vorn::commands

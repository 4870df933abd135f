// The services the command bodies call, put together per call from the application handle: the
// review queue's view of library and workbook documents, and the neighbours a workbook call needs.
#pragma once

#include "app/commands/commands.h"
#include "app/review/review.h"
#include "app/workbook/workbook.h"

namespace vorn::commands {

// The review queue's view of a library folder, over the library documents layer. Lists are read
// strictly: one that exists but cannot be read or parsed fails instead of counting as empty.
review::LibraryDocuments& library_documents();
// The review queue's view of open workbook sessions, over the workbook layer.
review::WorkbookDocuments& workbook_documents();

// The queue's context; events go to `app` (none: they are dropped).
review::ReviewContext review_context(AppHandle* app);

// The workbook layer's neighbours: the diagnostics log, default content, the attachment sweep,
// the review queue and `app` for events (none: events are dropped).
workbook::WorkbookEnv workbook_env(AppHandle* app);

}  // namespace vorn::commands

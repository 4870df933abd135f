// The remote library commands against the fake Graph server: listing, notes, folders and items,
// metadata files, raw bytes and folder URL resolution.
#include "app/remote/tests/remote_fixture.h"
#include "app/review/review.h"

namespace vorn::remote {
namespace {

using testing::RemoteTest;

// Every test starts signed in, because the commands need a session; the one test that covers the
// signed-out answer signs out itself.
class Library : public RemoteTest {
 protected:
  void SetUp() override { sign_in(); }
  // Flattens each item to "kind id name" so that a whole listing compares as plain strings. A
  // failed listing becomes a single "error: " line, so it can never pass for an empty folder.
  std::vector<std::string> ids(const Result<std::vector<LibraryItem>>& items) {
    std::vector<std::string> out;
    if (!items) return {"error: " + items.message()};
    for (const auto& i : *items)
      out.push_back(fmt::format("{} {} {}", item_kind_name(i.kind), i.id, i.name));
    return out;
  }
};

TEST_F(Library, ListsFoldersNotesAndWorkbooksOfOneLevel) {
  // "Archive.md" is a folder despite its extension and keeps its full name. ".vorn" and ".Vorn"
  // must both stay out of the listings, so the match ignores case.
  for (const char* f : {"Projects", "Projects/Drafts", ".vorn", "Archive.md", "Sub/.Vorn"}) {
    graph_.put_folder(f);
  }
  // The last extension decides, in any case: "Minutes.vorn.md" is a note named "Minutes.vorn", and
  // "Budget.Vorn" is a workbook. ".md" alone is a note with an empty name. Files with other
  // extensions are left out.
  for (const char* f : {"Plan.MD", "Budget.Vorn", "Minutes.vorn.md", ".md", "List.table.json",
                        "Picture.png", ".vorn/participants.json", "Projects/Deep.md"}) {
    graph_.put_file(f, "x");
  }
  std::vector<std::string> root = ids(vorn_remote_list_items(*ctx_, app(), library(), ""));
  // Sorted so that the test does not depend on the order in which the server lists items.
  std::sort(root.begin(), root.end());
  EXPECT_EQ(root, (std::vector<std::string>{"folder Archive.md Archive.md",
                                            "folder Projects Projects", "folder Sub Sub",
                                            "note .md ", "note Minutes.vorn.md Minutes.vorn",
                                            "note Plan.MD Plan", "workbook Budget.Vorn Budget"}));
  // Trailing slashes, however many, name the same folder and do not leak into the ids, which are
  // full paths from the library root.
  for (const char* path : {"Projects", "Projects/", "Projects//"}) {
    std::vector<std::string> listed = ids(vorn_remote_list_items(*ctx_, app(), library(), path));
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"folder Projects/Drafts Drafts",
                                                "note Projects/Deep.md Deep"}))
        << path;
  }
  // "Sub" holds only the hidden ".Vorn" folder, so a successful listing of it is empty.
  EXPECT_TRUE(ids(vorn_remote_list_items(*ctx_, app(), library(), "Sub")).empty());
  auto items = vorn_remote_list_items(*ctx_, app(), library(), "/");
  ASSERT_TRUE(items);
  for (const LibraryItem& item : *items) {
    // A listing carries no document content; that takes a separate read.
    EXPECT_EQ(item.document, DocumentPayload{});
    EXPECT_TRUE(item.updated_at.ends_with("Z")) << item.updated_at;
  }
  // A folder that is not there is an error, not an empty folder.
  EXPECT_TRUE(vorn_remote_list_items(*ctx_, app(), library(), "Nowhere")
                  .message()
                  .starts_with("NotFound (permanent) at list"));
}

TEST_F(Library, NotesAreReadSavedAndCreated) {
  // The literal is split because a hex escape takes in every hex digit after it: "\xfe" followed
  // directly by "b" would be read as one longer escape.
  graph_.put_file("bad.md", std::string("a\xff\xfe"
                                        "b"));
  graph_.put_file("bom.md", "\xEF\xBB\xBFtext");
  // Each byte that is not valid UTF-8 becomes one U+FFFD, bytes EF BF BD, so two bad bytes give
  // two of them. A byte order mark is valid UTF-8 and stays in the text.
  EXPECT_EQ(vorn_remote_read_note(*ctx_, app(), library(), "bad.md").value(),
            "a\xEF\xBF\xBD\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(vorn_remote_read_note(*ctx_, app(), library(), "bom.md").value(), "\xEF\xBB\xBFtext");
  EXPECT_TRUE(vorn_remote_read_note(*ctx_, app(), library(), "missing.md")
                  .message()
                  .starts_with("NotFound (permanent) at read"));

  // Saving works for a path that was never read, and in a folder that nothing has created before.
  ASSERT_TRUE(vorn_remote_save_note(*ctx_, app(), library(), "new/one.md", ""));
  EXPECT_EQ(graph_.file("new/one.md"), "");
  // The line ending must arrive as CR LF, since saving does not normalise it.
  ASSERT_TRUE(vorn_remote_save_note(*ctx_, app(), library(), "bad.md", "fixed\r\n"));
  EXPECT_EQ(graph_.file("bad.md"), "fixed\r\n");

  graph_.put_folder("Projects");
  auto created = vorn_remote_create_note(*ctx_, app(), library(), "Projects/", "New Note 3");
  ASSERT_TRUE(created) << created.message();
  EXPECT_EQ(created->id, "Projects/New Note 3.md");
  EXPECT_EQ(created->name, "New Note 3");
  EXPECT_EQ(created->document.markdown, "# New Note 3\n\nStart writing your note here.");
  EXPECT_EQ(graph_.file("Projects/New Note 3.md"), "# New Note 3\n\nStart writing your note here.");
  // The name is trimmed, then characters such as "/" and ":" become "_": " a/b: " gives "a_b_". A
  // blank name becomes "Untitled". The extension is added even to a name that already has it,
  // hence "Plan.md.md" below.
  EXPECT_EQ(vorn_remote_create_note(*ctx_, app(), library(), "", " a/b: ").value().id, "a_b_.md");
  EXPECT_EQ(vorn_remote_create_note(*ctx_, app(), library(), "", "  ").value().id, "Untitled.md");
  EXPECT_EQ(vorn_remote_create_note(*ctx_, app(), library(), "", "Plan.md").value().id,
            "Plan.md.md");
  graph_.put_file("Taken.md", "mine");
  EXPECT_EQ(vorn_remote_create_note(*ctx_, app(), library(), "", "Taken").message(),
            "An item named \"Taken.md\" already exists");
  // The refused creation must leave the existing note's text alone.
  EXPECT_EQ(graph_.file("Taken.md"), "mine");
}

TEST_F(Library, EnsureDirCreatesEveryLevelInOrder) {
  for (const char* path : {"a/b/c", "/a/b/c/", "a//b///c"}) {
    // The log is cleared for each spelling so that the count below covers one call only.
    graph_.clear_log();
    ASSERT_TRUE(vorn_remote_ensure_dir(*ctx_, app(), library(), path));
    std::vector<std::string> created;
    for (const auto& e : graph_.log_of("CreateFolder")) created.push_back(e.body);
    // All three spellings mean the levels a, b and c, and empty segments add no request. The
    // second and third passes find the folders already there, so an existing folder must not count
    // as a failure.
    ASSERT_EQ(created.size(), 3u) << path;
  }
  EXPECT_TRUE(graph_.is_folder("a/b/c"));
  graph_.clear_log();
  for (const char* path : {"", "/", "//"})
    ASSERT_TRUE(vorn_remote_ensure_dir(*ctx_, app(), library(), path));
  EXPECT_TRUE(graph_.log_of("CreateFolder").empty());
  // Faults are used up in order. The one with status 0 lets the request for "x" through, so the
  // 403 meets the request for "x/y".
  graph_.add_fault(fakes::Fault{"CreateFolder", 0});
  graph_.add_fault(fakes::Fault{"CreateFolder", 403, R"({"error":{"code":"accessDenied"}})"});
  EXPECT_TRUE(vorn_remote_ensure_dir(*ctx_, app(), library(), "x/y")
                  .message()
                  .starts_with("PermissionDenied (permanent) at create_dir"));
  // Levels made before the failure stay; nothing is rolled back.
  EXPECT_TRUE(graph_.is_folder("x"));
}

TEST_F(Library, DeleteRemovesItemsButNeverTheRoot) {
  graph_.put_folder("Old");
  graph_.put_file("Old/a.md", "a");
  graph_.put_file("n.md", "n");
  ASSERT_TRUE(vorn_remote_delete_item(*ctx_, app(), library(), "n.md"));
  // Deleting the same note again succeeds, since the item is already gone.
  ASSERT_TRUE(vorn_remote_delete_item(*ctx_, app(), library(), "n.md"));
  ASSERT_TRUE(vorn_remote_delete_item(*ctx_, app(), library(), "Old"));
  EXPECT_FALSE(graph_.exists("Old"));
  // Both spellings of the root must be refused, because deleting a folder takes its contents with
  // it, as "Old" has just shown.
  for (const char* root : {"", "/"}) {
    EXPECT_NE(vorn_remote_delete_item(*ctx_, app(), library(), root).message().find("refused"),
              std::string::npos);
  }
  EXPECT_TRUE(graph_.exists(""));
}

TEST_F(Library, RenameKeepsTheFolderAndRefusesATakenName) {
  struct Case {
    std::string path, new_name;
    bool is_note;
    std::string target, name;  // target empty: refused with `name` as the start of the text
  };
  // The order matters: most cases start from the name the one before left behind. A matching
  // extension in any case is kept, so "Budget.MD" stays, while "Notes.md" renamed as a workbook
  // becomes "Notes.md.vorn". The same name again is refused, but a change of case alone,
  // "Untitled" to "untitled", goes through. A path that is empty or ends in a slash names a folder
  // and is refused.
  const std::vector<Case> cases = {
      {"Projects/Plan.md", "Budget", true, "Projects/Budget.md", "Budget"},
      {"Projects/Budget.md", "Budget.MD", true, "Projects/Budget.MD", "Budget.MD"},
      {"Projects/Budget.MD", " Q1: plan ", true, "Projects/Q1_ plan.md", "Q1_ plan"},
      {"Projects/Q1_ plan.md", "Archive/Old", true, "Projects/Archive_Old.md", "Archive_Old"},
      {"Projects/Archive_Old.md", "", true, "Projects/Untitled.md", "Untitled"},
      {"Projects/Untitled.md", "Untitled", true, "", "IsSameFile (permanent) at rename"},
      {"Projects/Untitled.md", "untitled", true, "Projects/untitled.md", "untitled"},
      {"Budget.vorn", "Forecast.VORN", false, "Forecast.VORN", "Forecast.VORN"},
      {"Forecast.VORN", "Notes.md", false, "Notes.md.vorn", "Notes.md"},
      {"Notes.md.vorn", "Taken", true, "", "An item named \"Taken.md\" already exists"},
      {"Projects/", "x", true, "", "IsADirectory (permanent) at rename"},
      {"", "x", true, "", "IsADirectory (permanent) at rename"},
  };
  graph_.put_file("Projects/Plan.md", "plan");
  graph_.put_file("Budget.vorn", "wb");
  graph_.put_file("Taken.md", "other");
  for (const Case& c : cases) {
    auto renamed = vorn_remote_rename_item(*ctx_, app(), library(), c.path, c.new_name, c.is_note);
    if (c.target.empty()) {
      EXPECT_TRUE(!renamed && renamed.message().starts_with(c.name))
          << c.path << " -> " << (renamed ? renamed->id : renamed.message());
      continue;
    }
    ASSERT_TRUE(renamed) << c.path << ": " << renamed.message();
    EXPECT_EQ(renamed->id, c.target);
    EXPECT_EQ(renamed->name, c.name);
    // The kind follows the caller's is_note flag, which also chooses the extension to add.
    EXPECT_EQ(renamed->kind, c.is_note ? ItemKind::kNote : ItemKind::kWorkbook);
    EXPECT_FALSE(renamed->document.metadata);
  }
  EXPECT_EQ(graph_.file("Taken.md"), "other");
  EXPECT_EQ(graph_.file("Notes.md.vorn"), "wb");
  // The text has come through six renames, from "Plan.md" to "untitled.md", unchanged.
  EXPECT_EQ(graph_.file("Projects/untitled.md"), "plan");
}

TEST_F(Library, MetadataFilesAndRawBytes) {
  // A metadata file that does not exist is a success without a value, unlike a missing file in the
  // raw read at the end of this test, which is an error.
  auto none = vorn_remote_read_library_metadata(*ctx_, app(), library(), "participants.json");
  ASSERT_TRUE(none) << none.message();
  EXPECT_FALSE(*none);
  ASSERT_TRUE(vorn_remote_write_library_metadata(*ctx_, app(), library(), "optionsets.json", "{}"));
  // Overwriting with empty text leaves a file that is present but empty, and reading must keep
  // that apart from an absent one.
  ASSERT_TRUE(vorn_remote_write_library_metadata(*ctx_, app(), library(), "optionsets.json", ""));
  EXPECT_EQ(vorn_remote_read_library_metadata(*ctx_, app(), library(), "optionsets.json").value(),
            std::optional<std::string>(""));
  ASSERT_TRUE(vorn_remote_write_library_metadata(*ctx_, app(), library(), "sub/x.json", "[1]"));
  EXPECT_EQ(graph_.file(".vorn/sub/x.json"), "[1]");

  // The 0 would cut short a C string and the 255 is not valid UTF-8, so the round trip shows that
  // bytes are neither cut off nor repaired as note text is.
  const std::vector<std::uint8_t> zip = {80, 75, 3, 4, 0, 255};
  ASSERT_TRUE(vorn_remote_write_bytes(*ctx_, app(), library(), "Templates//", "a:b?", zip));
  EXPECT_EQ(vorn_remote_read_bytes(*ctx_, app(), library(), "Templates/a_b_").value(), zip);
  // File names for raw bytes follow the same rules as note names, without an added extension:
  // "a:b?" became "a_b_" above, and a blank name becomes "Untitled".
  ASSERT_TRUE(vorn_remote_write_bytes(*ctx_, app(), library(), "", " ", {}));
  EXPECT_EQ(vorn_remote_read_bytes(*ctx_, app(), library(), "Untitled").value(),
            std::vector<std::uint8_t>{});
  EXPECT_TRUE(vorn_remote_read_bytes(*ctx_, app(), library(), "missing")
                  .message()
                  .starts_with("NotFound (permanent) at read"));
}

TEST_F(Library, ResolvingAPastedFolderUrl) {
  struct Case {
    std::string url;
    std::string name;
  };
  const std::string shared = graph_.folder_url();  // ends in "/Shared%20Documents/Lib"
  // Surrounding white space is dropped before the link is stored, while its percent escapes are
  // kept: folder_url holds "%20" as pasted, and only the name is decoded.
  auto resolved = vorn_sharepoint_resolve_url(*ctx_, app(), " \n" + shared + "\t");
  ASSERT_TRUE(resolved) << resolved.message();
  EXPECT_EQ(record_to_compact(*resolved),
            R"({"service":"sharepoint","config":{"folder_url":")" + shared + R"("},"name":"Lib"})");
  // The name comes from the URL alone.
  graph_.resolve_every_share(true);
  // The name is the last non-empty segment, percent-decoded. Trailing slashes are skipped, a query
  // stays part of the name, a byte that is not UTF-8 becomes U+FFFD, and a URL without a path
  // falls back to its host. Text without a slash is its own name.
  const std::vector<Case> cases = {
      {"https://contoso.sharepoint.com/sites/t/Shared%20Documents/My%20Team//", "My Team"},
      {"https://contoso.sharepoint.com/:f:/s/t/EaBc?e=XyZ", "EaBc?e=XyZ"},
      {"https://x/%FFbad",
       "\xEF\xBF\xBD"
       "bad"},
      {"no-slash-at-all", "no-slash-at-all"},
      {"https://x/", "x"},
  };
  for (const Case& c : cases) {
    auto r = vorn_sharepoint_resolve_url(*ctx_, app(), c.url);
    ASSERT_TRUE(r) << c.url << ": " << r.message();
    EXPECT_EQ(r->name, c.name) << c.url;
    EXPECT_EQ(r->config.at("folder_url"), c.url);
  }
  // Back to normal lookups, so that the fault added next decides the answer.
  graph_.resolve_every_share(false);
  graph_.add_fault(fakes::Fault{"ResolveShare", 403, "denied"});
  EXPECT_TRUE(
      vorn_sharepoint_resolve_url(*ctx_, app(), "https://x/denied")
          .message()
          .starts_with("Couldn't reach that SharePoint folder: PermissionDenied (permanent)"));
  ASSERT_TRUE(vorn_sharepoint_sign_out(*store_, app()));
  EXPECT_EQ(vorn_sharepoint_resolve_url(*ctx_, app(), shared).message(),
            "Not signed in to SharePoint");
}

// What is pasted may hold words around the link: the first http(s) URL is the link. A share that
// Graph does not find is no library.
TEST_F(Library, APastedLinkIsTheFirstUrlInTheTextAndAMissingShareIsNotFound) {
  const std::string shared = graph_.folder_url();
  // The link ends at white space or a closing bracket, and the full stop after it is not part of
  // it. U+3000 is the ideographic space, which counts as white space too. In the last text the
  // second URL is ignored.
  const std::vector<std::string> pasted = {
      "Link: <" + shared + "> (shared by Ada)",
      "Here is the folder: " + shared + ". See you!",
      "(" + shared + ")",
      "\u3000" + shared + "\u3000",
      "see " + shared + "\nand http://other/",
  };
  for (const std::string& text : pasted) {
    auto r = vorn_sharepoint_resolve_url(*ctx_, app(), text);
    ASSERT_TRUE(r) << text << ": " << r.message();
    EXPECT_EQ(r->config.at("folder_url"), shared) << text;
    EXPECT_EQ(r->name, "Lib") << text;
  }
  // The words around the link must not change the answer: a bare link and a wrapped one get the
  // same message.
  for (const std::string& missing :
       {std::string("https://contoso.sharepoint.com/sites/team/Gone"),
        std::string("Link: <https://contoso.sharepoint.com/sites/team/Gone> (shared by Ada)")}) {
    EXPECT_EQ(vorn_sharepoint_resolve_url(*ctx_, app(), missing).message(),
              "SharePoint could not find that folder. Check the link, or ask its owner to share "
              "the folder with you.")
        << missing;
  }
}

// A colleague changed the note on SharePoint between the read and the save: the save used to
// answer ok over their line. It names the version it read; the 412 files theirs for review.
TEST_F(Library, ANoteChangedOnTheServerIsNeverOverwritten) {
  graph_.put_file("Shared.md", "# Shared\n\nfirst\n");
  // This read is what gives the later save a version to compare with.
  ASSERT_EQ(vorn_remote_read_note(*ctx_, app(), library(), "Shared.md").value(),
            "# Shared\n\nfirst\n");
  graph_.put_file("Shared.md", "# Shared\n\nfirst\nCOLLEAGUE\n");  // a new ETag
  auto saved = vorn_remote_save_note(*ctx_, app(), library(), "Shared.md", "# Shared\n\nMINE\n");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.message(), kRemoteNoteChanged);
  EXPECT_EQ(graph_.file("Shared.md"), "# Shared\n\nfirst\nCOLLEAGUE\n");
  // Stops the test before the next line calls back() on an empty log, which would be undefined
  // behaviour.
  ASSERT_FALSE(graph_.log_of("UploadContent").empty());
  EXPECT_FALSE(graph_.log_of("UploadContent").back().header("if-match").empty());

  // The review holds only the colleague's line, against the user's text kept beside it.
  const auto folder = remote_note_review_folder(app(), library());
  auto pending = review::read_pending_update(folder, "Shared.md");
  ASSERT_TRUE(pending && pending->has_value());
  EXPECT_EQ((*pending)->source, "remote");
  // A three-way merge from the text first read: the user's "MINE" replaces "first", which the
  // colleague left alone, and the colleague's added line follows it.
  EXPECT_EQ((*pending)->content.markdown, "# Shared\n\nMINE\nCOLLEAGUE\n");
  EXPECT_EQ(read_file(folder / "Shared.md").value(), "# Shared\n\nMINE\n");

  // Saved again before the review, nothing is written: their version would go unseen.
  auto again = vorn_remote_save_note(*ctx_, app(), library(), "Shared.md", "# Shared\n\nMINE\n");
  // The waiting review blocks the save by itself and has its own message, so a second attempt
  // cannot slip past the conflict.
  EXPECT_EQ(again.message(), kRemoteNoteWaiting);
  EXPECT_EQ(graph_.file("Shared.md"), "# Shared\n\nfirst\nCOLLEAGUE\n");

  // Saved after the review, the note goes over the colleague's version it now knows.
  ASSERT_TRUE(review::remove_pending_update(folder, "Shared.md"));
  ASSERT_TRUE(
      vorn_remote_save_note(*ctx_, app(), library(), "Shared.md", "# Shared\n\nMINE\nCOLLEAGUE\n"));
  EXPECT_EQ(graph_.file("Shared.md"), "# Shared\n\nMINE\nCOLLEAGUE\n");
}

// A renamed note is saved against the version it has under its new name: a colleague's change
// there after the rename is filed for review, not overwritten (the save used to go blind).
TEST_F(Library, ARenamedNoteKeepsItsVersion) {
  graph_.put_file("Draft.md", "# Draft\n\nfirst\n");
  // Only the read matters here: it records the version that the rename must carry over to the new
  // path.
  ASSERT_TRUE(vorn_remote_read_note(*ctx_, app(), library(), "Draft.md"));
  ASSERT_TRUE(vorn_remote_rename_item(*ctx_, app(), library(), "Draft.md", "Final", true));
  // "Final.md" has not been read under that name, so the If-Match header checked next can only
  // come from a version kept across the rename.
  ASSERT_TRUE(vorn_remote_save_note(*ctx_, app(), library(), "Final.md", "# Draft\n\nmine\n"));
  EXPECT_FALSE(graph_.log_of("UploadContent").back().header("if-match").empty());
  graph_.put_file("Final.md", "# Draft\n\nmine\nCOLLEAGUE\n");
  // The successful save above moved the known version on, and the colleague's change then made it
  // stale, so this save must be refused.
  auto saved = vorn_remote_save_note(*ctx_, app(), library(), "Final.md", "# Draft\n\nmine too\n");
  EXPECT_EQ(saved.message(), kRemoteNoteChanged);
  EXPECT_EQ(graph_.file("Final.md"), "# Draft\n\nmine\nCOLLEAGUE\n");
}

}  // namespace
}  // namespace vorn::remote

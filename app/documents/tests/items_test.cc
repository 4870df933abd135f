/*
 * Tests for listing, loading, creating and saving items, and for noticing changes made outside the
 * application. They put files, links and pipes into a TempDir, call the vorn_ functions with the
 * library path and item ids, and compare records, messages and the bytes on disk. Several tests
 * hold two ways to the same data against each other: summaries against the full listing, records
 * read by id against the listing, and the reply text against the records. The tests of external
 * changes pass a callback that collects what would be submitted.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/documents/documents.h"
#include "app/documents/tests/temp_library.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using testing::read;
using testing::set_mtime;
using testing::TempDir;
using testing::write;

// Keeps the order of the listing, so ElementsAre on the result checks the sorting as well as the
// content.
std::vector<std::string> ids_of(const std::vector<LibraryItem>& items) {
  std::vector<std::string> ids;
  for (const auto& item : items) ids.push_back(item.id);
  return ids;
}

TEST(ListItems, SeedsAnEmptyLibraryOnce) {
  TempDir dir;
  const fs::path lib = dir.path() / "new" / "lib";
  // Neither a text file nor an empty folder is an item, so this library still counts as empty and
  // gets its two starting items.
  write(dir.path() / "new" / "lib" / "readme.txt", "x");
  fs::create_directories(lib / "empty");
  // With no value given, the listing seeds a library that has no items; false, as in the next
  // test, prevents it.
  auto items = vorn_list_items(lib.string(), std::nullopt);
  ASSERT_TRUE(items.ok()) << items.message();
  ASSERT_THAT(ids_of(*items), ::testing::ElementsAre("My Tasks.table.json", "Welcome.md"));
  EXPECT_EQ((*items)[0].name, "My Tasks");
  EXPECT_EQ((*items)[0].kind, ItemKind::kList);
  EXPECT_EQ((*items)[0].document.rows.size(), 2u);
  EXPECT_EQ((*items)[1].document.markdown, user_guide_text());
  // The guide must keep its CR LF line ends, and Welcome.md must carry it unchanged, so a
  // conversion of line ends on the way would fail here.
  EXPECT_TRUE(user_guide_text().starts_with("---\r\ntitle: Vorn Quillary User Guide\r\n"));
  EXPECT_TRUE(fs::is_directory(lib / ".vorn"));
  // Listed again: nothing is added.
  EXPECT_EQ(vorn_list_items(lib.string(), true)->size(), 2u);
}

TEST(ListItems, NoSeedingWhenAskedNot) {
  TempDir dir;
  auto items = vorn_list_items(dir.str(), false);
  ASSERT_TRUE(items.ok());
  EXPECT_TRUE(items->empty());
  // Refusing the seeding does not make the call read-only: the hidden folder is still created.
  EXPECT_TRUE(fs::is_directory(dir.path() / ".vorn"));
  EXPECT_FALSE(fs::exists(dir.path() / "Welcome.md"));
  EXPECT_EQ(vorn_list_items("", false).message(), "Library path is required");
}

TEST(ListItems, WalksFoldersSortsAndSkipsHiddenFolders) {
  TempDir dir;
  const fs::path lib = dir.path();
  // Both .vorn and .Vorn are skipped at any depth tried here, but .VORN, .git and assets are
  // walked like other folders. The .txt and .form.json files are no items and must not appear.
  for (const char* f : {"c.md", "B.md", "a.md", "Projects.md", "Projects/Plan.md", ".git/x.md",
                        "assets/y.md", ".vorn/hidden.md", "sub/.Vorn/hidden.md",
                        "sub/.VORN/shown.md", "notes.txt", "Plan.form.json"}) {
    write(lib / f, "# x");
  }
  // A link to a folder is followed, so Plan.md appears under both link and Projects, while a link
  // to a file is left out. The link back to the library below adds nothing; following it without a
  // check would not end.
  fs::create_directory_symlink(lib / "Projects", lib / "link");
  fs::create_symlink(lib / "a.md", lib / "filelink.md");
  fs::create_directory_symlink(lib, lib / "sub" / "loop");  // leads back to the library
  auto items = vorn_list_items(lib.string(), false);
  ASSERT_TRUE(items.ok()) << items.message();
  // Sorting ignores case and compares whole ids: B.md falls between assets/y.md and c.md, and
  // Projects.md precedes Projects/Plan.md because a dot sorts before a slash.
  EXPECT_THAT(ids_of(*items), ::testing::ElementsAre(".git/x.md", "a.md", "assets/y.md", "B.md",
                                                     "c.md", "link/Plan.md", "Projects.md",
                                                     "Projects/Plan.md", "sub/.VORN/shown.md"));
}

// The summaries are the listing without its documents: same items, order, names, kinds, times.
TEST(ListItemSummaries, AreTheListingWithoutDocuments) {
  TempDir dir;
  const fs::path lib = dir.path();
  for (const char* f : {"c.md", "B.md", "a.md", "Projects/Plan.md", ".vorn/hidden.md",
                        "Plan.table.json", "Budget.vorn", "notes.txt", "Plan.form.json"}) {
    write(lib / f, "# x");
  }
  // A fixed time makes it possible to check the text form of updated_at below: whole seconds since
  // the epoch, in decimal.
  set_mtime(lib / "B.md", 1700000000);
  fs::create_directory_symlink(lib / "Projects", lib / "link");
  fs::create_symlink(lib / "a.md", lib / "filelink.md");
  auto items = vorn_list_items(lib.string(), false);
  auto summaries = vorn_list_item_summaries(lib.string(), false);
  ASSERT_TRUE(items.ok() && summaries.ok()) << summaries.message();
  ASSERT_EQ(summaries->size(), items->size());
  for (std::size_t i = 0; i < items->size(); ++i) {
    const LibraryItem& item = (*items)[i];
    // Comparing by index also proves the same order, which a caller needs if it matches summaries
    // to records by position.
    EXPECT_EQ((*summaries)[i], (ItemSummary{item.id, item.name, item.kind, item.updated_at}));
  }
  // Index 1 is B.md, since a.md sorts before it.
  EXPECT_EQ((*summaries)[1].updated_at, "1700000000");
  EXPECT_EQ(vorn_list_item_summaries("", false).message(), "Library path is required");
}

TEST(ListItemSummaries, SeedLikeTheListing) {
  TempDir dir;
  const fs::path lib = dir.path() / "new";
  EXPECT_TRUE(vorn_list_item_summaries(lib.string(), false)->empty());
  EXPECT_FALSE(fs::exists(lib / "Welcome.md"));
  // The call above left no items behind, so the library is still empty and is seeded now.
  auto seeded = vorn_list_item_summaries(lib.string(), std::nullopt);
  ASSERT_TRUE(seeded.ok());
  ASSERT_EQ(seeded->size(), 2u);
  EXPECT_EQ((*seeded)[0].id, "My Tasks.table.json");
  EXPECT_EQ((*seeded)[1].id, "Welcome.md");
  EXPECT_EQ(read(lib / "Welcome.md"), user_guide_text());
}

TEST(ReadItems, GiveTheListingsRecordsOfTheIdsAsked) {
  TempDir dir;
  const fs::path lib = dir.path();
  write(lib / "a.md", "# A");
  write(lib / "Projects/Plan.table.json", "not json");
  write(lib / "notes.txt", "x");
  fs::create_symlink(lib / "a.md", lib / "filelink.md");
  auto listed = vorn_list_items(lib.string(), false);
  // The ids are out of listing order on purpose: the reply follows the order asked. The missing
  // file, the text file and the file link are dropped without an error, so the reply can be
  // shorter than the request and must be matched by id, not by position.
  auto read_back = vorn_read_items(
      lib.string(), {"Projects/Plan.table.json", "gone.md", "notes.txt", "filelink.md", "a.md"});
  ASSERT_TRUE(read_back.ok()) << read_back.message();
  ASSERT_EQ(read_back->size(), 2u);
  // The listing puts a.md first and the list second, and the request had them the other way round.
  EXPECT_EQ((*read_back)[0], (*listed)[1]);
  EXPECT_EQ((*read_back)[1], (*listed)[0]);
  // One id that leaves the library fails the whole call, even though a.md alone would be fine.
  EXPECT_EQ(vorn_read_items(lib.string(), {"a.md", "../x.md"}).message(), "Invalid file path");
  EXPECT_TRUE(vorn_read_items(lib.string(), {})->empty());
}

// The reply text is the records' text, whether a list's rows went from its file straight or the
// list took the general way (rows before columns, a file that does not read).
TEST(ReadItems, TheReplyTextIsTheRecordsText) {
  TempDir dir;
  const fs::path lib = dir.path();
  write(lib / "a.md", "# A \"q\"\n");
  // The column b occurs twice, cells are null, an object has its keys out of order and a number is
  // written 2.50. In each of these the text made straight from the file could differ from the one
  // made through parsed records.
  write(lib / "Big.table.json", R"({"tags":["t"],"markdown":"# Big","columns":["id","b","a","b"],)"
                                R"("rows":[["r1",1,"x",null],["r2",null,{"z":1,"y":2},2.50]]})");
  // With the rows first, the cells cannot be matched to column names until the rest of the object
  // has been read.
  write(lib / "Early.table.json", R"({"tags":[],"markdown":"","rows":[["v"]],"columns":["c"]})");
  write(lib / "Projects/Plan.table.json", "not json");
  const std::vector<std::string> ids = {"Projects/Plan.table.json", "gone.md", "Big.table.json",
                                        "a.md", "Early.table.json"};
  // The first record read may come after ids that make no item, or be one list alone.
  const std::vector<std::vector<std::string>> id_sets = {
      ids, {"Big.table.json"}, {"gone.md", "Big.table.json", "a.md"}, {"gone.md"}, {}};
  for (const auto& set : id_sets) {
    auto items = vorn_read_items(lib.string(), set);
    auto text = vorn_read_items_text(lib.string(), set);
    ASSERT_TRUE(items.ok() && text.ok());
    // The records are the reference and the text must equal them byte for byte. In the set that
    // starts with gone.md, a separator placed by the position of the id rather than by the records
    // already written would leave a stray comma.
    EXPECT_EQ(*text, record_to_compact(*items)) << set.size() << " ids";
  }
  EXPECT_EQ(vorn_read_items_text(lib.string(), {}).value(), "[]");
  EXPECT_EQ(vorn_read_items_text(lib.string(), {"../x.md"}).message(), "Invalid file path");
}

TEST(LoadItemRecord, FallbacksForUnreadableContent) {
  TempDir dir;
  write(dir.path() / "Broken.table.json", "not json");
  // The bytes FF and FE do not occur in valid UTF-8, so this note cannot be read as text.
  write(dir.path() / "bin.md", "ok \xff\xfe");
  write(dir.path() / "Budget.vorn", "PK");
  set_mtime(dir.path() / "bin.md", 1700000000);
  auto list = load_item_record(dir.path(), dir.path() / "Broken.table.json");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->name, "Broken");
  // A list that does not parse is still shown, with no rows and a heading made from its name,
  // instead of vanishing from the library.
  EXPECT_EQ(list->document.markdown, "# Broken\n");
  EXPECT_TRUE(list->document.rows.empty());
  auto note = load_item_record(dir.path(), dir.path() / "bin.md");
  // Invalid text gives an empty note, not the readable part "ok ".
  EXPECT_EQ(note->document.markdown, "");
  EXPECT_EQ(note->updated_at, "1700000000");
  auto workbook = load_item_record(dir.path(), dir.path() / "Budget.vorn");
  EXPECT_EQ(workbook->kind, ItemKind::kWorkbook);
  // A workbook's record carries the empty payload, so its content has to be fetched in some other
  // way.
  EXPECT_EQ(workbook->document, empty_document_payload());
  EXPECT_FALSE(load_item_record(dir.path(), dir.path() / "x.txt"));
  // A missing list gives the same fallback record, so getting a record does not prove that the
  // file exists.
  auto missing = load_item_record(dir.path(), dir.path() / "gone.table.json");
  EXPECT_EQ(missing->document.markdown, "# gone\n");
}

TEST(LoadItemRecord, PipesNamedLikeItemsAreListedWithoutWaiting) {
  TempDir dir;
  write(dir.path() / "a.md", "text");
  const fs::path note = dir.path() / "Plan.md";
  const fs::path list = dir.path() / "Tasks.table.json";
  ASSERT_EQ(::mkfifo(note.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0);
  Result<std::vector<LibraryItem>> items = make_error("not run");
  // Opening a pipe for reading waits for a writer, and one such file would hang the whole listing.
  // The helper reports whether the call returned by itself.
  EXPECT_TRUE(
      testing::ends_without_a_writer(note, [&] { items = vorn_list_items(dir.str(), false); }));
  ASSERT_TRUE(items.ok()) << items.message();
  EXPECT_THAT(ids_of(*items), ::testing::ElementsAre("a.md", "Plan.md", "Tasks.table.json"));
  // The pipe stays in the listing as an empty note.
  EXPECT_EQ((*items)[1].document.markdown, "");
  Status checked;
  EXPECT_TRUE(
      testing::ends_without_a_writer(list, [&] { checked = check_list_file_readable(list); }));
  // Here the pipe is an error: a caller that checks a list before saving must not mistake it for
  // an empty file.
  EXPECT_EQ(checked.message(), "Not a regular file: " + list.string());
  // A save never replaces the pipe with a list.
  EXPECT_FALSE(vorn_update_document(dir.str(), "Tasks.table.json", DocumentPayload{}).ok());
}

TEST(FileMtime, MissingPathGivesTheCurrentTime) {
  TempDir dir;
  write(dir.path() / "a.md", "x");
  set_mtime(dir.path() / "a.md", 1234567890);
  EXPECT_EQ(vorn_get_file_mtime((dir.path() / "a.md").string()), "1234567890");
  // A missing path cannot be told from a file changed just now. The tolerance of 5 seconds covers
  // the time between the two readings of the clock.
  const long now = static_cast<long>(time(nullptr));
  const long got = std::stol(vorn_get_file_mtime((dir.path() / "missing").string()));
  EXPECT_NEAR(got, now, 5);
}

TEST(CreateItem, SeedsThenNumbersFromTheKindCount) {
  TempDir dir;
  // The empty library is seeded first, so Welcome.md is the one note counted, and the number
  // starts at that count: 1. The next call counts two notes and starts at 2.
  auto note = vorn_create_item(dir.str(), "note");
  ASSERT_TRUE(note.ok()) << note.message();
  EXPECT_EQ(note->id, "New Note 1.md");
  EXPECT_EQ(note->document.markdown, "# New Note 1\n\nStart writing your note here.");
  EXPECT_TRUE(fs::exists(dir.path() / "Welcome.md"));
  EXPECT_EQ(vorn_create_item(dir.str(), "note")->id, "New Note 2.md");
  // Three notes now; New Note 3 is free.
  EXPECT_EQ(vorn_create_item(dir.str(), "note")->id, "New Note 3.md");
}

TEST(CreateItem, SkipsTakenNamesButNeverReusesLowerNumbers) {
  TempDir dir;
  for (const char* f : {"a.md", "b.md", "sub/c.md", "New Note 3.md"}) write(dir.path() / f, "x");
  // Four notes: starts at 4; with New Note 3 present it is still 4.
  EXPECT_EQ(vorn_create_item(dir.str(), "note")->id, "New Note 4.md");
  // There are no lists yet, and the number starts at 1, not at the count of 0.
  auto list = vorn_create_item(dir.str(), "list");
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(list->id, "New List 1.table.json");
  EXPECT_EQ(list->document.rows.size(), 2u);
}

// The count is that of the listing: hidden folders and non-items left out, a list that does not
// parse still counted, folders named like items not counted.
TEST(CreateItem, CountsTheItemsTheListingWouldReturn) {
  TempDir dir;
  for (const char* f : {"a.md", "sub/b.md", ".vorn/h.md", "sub/.Vorn/h.md", "x.txt",
                        "bad.table.json", "sub/ok.table.json", "d.md/inner.txt"}) {
    write(dir.path() / f, "not json");
  }
  // The two notes counted are a.md and sub/b.md. d.md is a folder, and counting it or the hidden
  // notes would give a higher number.
  EXPECT_EQ(vorn_create_item(dir.str(), "note")->id, "New Note 2.md");
  EXPECT_EQ(vorn_create_item(dir.str(), "list")->id, "New List 2.table.json");
  EXPECT_FALSE(fs::exists(dir.path() / "Welcome.md"));
}

TEST(CreateItem, RefusedKinds) {
  TempDir dir;
  // The kind is matched with its exact case, and an unknown one is refused before anything is
  // written to the library.
  EXPECT_EQ(vorn_create_item(dir.str(), "Note").message(), "Unsupported item kind");
  EXPECT_FALSE(fs::exists(dir.path() / ".vorn"));
  // "form" is a known kind, so it is refused only after the library has been prepared; that is why
  // Welcome.md exists on the next check.
  EXPECT_EQ(vorn_create_item(dir.str(), "form").message(),
            "Forms are workbook-only; create them inside an open workbook.");
  EXPECT_TRUE(fs::exists(dir.path() / "Welcome.md"));
  EXPECT_EQ(vorn_create_item(dir.str(), "workbook").message(),
            "Workbooks cannot be created via this command; use vorn_create_workbook.");
  EXPECT_FALSE(vorn_create_item(dir.str(), "folder").ok());
  EXPECT_EQ(vorn_create_item_in_folder(dir.str(), "list", "../x").message(), "Invalid folder path");
}

TEST(CreateItemInFolder, StartsAtOneWithoutSeeding) {
  TempDir dir;
  for (const char* f : {"a.table.json", "b.table.json"}) write(dir.path() / f, "{}");
  // The two lists in the library root play no part: numbering starts at 1 and looks for a free
  // name in the target folder, where vorn_create_item would start at 2. The folder Projects is
  // created as needed.
  auto first = vorn_create_item_in_folder(dir.str(), "list", "Projects");
  ASSERT_TRUE(first.ok()) << first.message();
  EXPECT_EQ(first->id, "Projects/New List 1.table.json");
  EXPECT_EQ(vorn_create_item_in_folder(dir.str(), "list", "Projects")->id,
            "Projects/New List 2.table.json");
  // An empty folder means the library root.
  EXPECT_EQ(vorn_create_item_in_folder(dir.str(), "note", "")->id, "New Note 1.md");
  EXPECT_FALSE(fs::exists(dir.path() / "Welcome.md"));
}

// Carries a tag and a row besides the markdown, so the tests can tell a save that keeps the whole
// document from one that keeps the markdown alone.
DocumentPayload payload(std::string markdown) {
  DocumentPayload p;
  p.tags = {"t"};
  p.markdown = std::move(markdown);
  p.rows.push_back(Json{{"id", "r1"}, {"name", "A"}});
  return p;
}

TEST(UpdateDocument, NotesKeepOnlyTheirMarkdown) {
  TempDir dir;
  ASSERT_TRUE(vorn_update_document(dir.str(), "Plan.md", payload("# Plan\n")).ok());
  // The tag and the row of the payload are dropped without an error, as a note file has no place
  // for them.
  EXPECT_EQ(read(dir.path() / "Plan.md"), "# Plan\n");
  // A missing folder is not created.
  EXPECT_FALSE(vorn_update_document(dir.str(), "missing/Plan.md", payload("x")).ok());
}

TEST(UpdateDocument, ListsAreWrittenWhole) {
  TempDir dir;
  DocumentPayload doc = payload("# L");
  // Metadata is added so that the comparison after reading back covers this field too.
  doc.metadata = Json{{"k", 1}};
  ASSERT_TRUE(vorn_update_document(dir.str(), "L.table.json", doc).ok());
  auto back = parse_list_table(read(dir.path() / "L.table.json"));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, doc);
}

TEST(UpdateDocument, RefusesOtherKinds) {
  TempDir dir;
  EXPECT_EQ(vorn_update_document(dir.str(), "Plan.form.json", payload("")).message(),
            "Unsupported file type");
  // Workbooks are a known kind and get a message of their own, unlike the form file above.
  EXPECT_EQ(vorn_update_document(dir.str(), "Budget.vorn", payload("")).message(),
            "Workbooks cannot be updated via this command; use vorn_save_workbook.");
  EXPECT_EQ(vorn_update_document(dir.str(), "../x.md", payload("")).message(), "Invalid file path");
}

TEST(UpdateDocument, UnparsableListIsNeverOverwritten) {
  TempDir dir;
  write(dir.path() / "L.table.json", "{\"rows\": [ broken");
  auto st = vorn_update_document(dir.str(), "L.table.json", DocumentPayload{});
  ASSERT_FALSE(st.ok());
  // The parser's message, with its position, reaches the caller, so the user can find the broken
  // place in the file.
  EXPECT_THAT(st.message(), ::testing::HasSubstr("line 1"));
  // The saved document was empty, so writing it would have wiped rows that a person could still
  // repair by hand.
  EXPECT_EQ(read(dir.path() / "L.table.json"), "{\"rows\": [ broken");
  // An empty file holds nothing to lose.
  write(dir.path() / "E.table.json", "");
  EXPECT_TRUE(vorn_update_document(dir.str(), "E.table.json", payload("# E")).ok());
}

TEST(UpdateDocument, SweepsTheNoteAttachmentFolder) {
  TempDir dir;
  // The folder lies beside the note, in Projects, and its name is the cleaned one: the colon and
  // the question mark of the note's name become underscores.
  const fs::path assets = dir.path() / "Projects" / "assets" / "My_ Note_";
  write(assets / "old.png", "x");
  write(assets / "kept.png", "x");
  // Saving sweeps by the real clock, so the files get a time near the epoch to count as old.
  // Freshly written ones would stay whether mentioned or not.
  set_mtime(assets / "old.png", 1000);
  set_mtime(assets / "kept.png", 1000);
  ASSERT_TRUE(
      vorn_update_document(dir.str(), "Projects/My: Note?.md", payload("![](kept.png)")).ok());
  EXPECT_FALSE(fs::exists(assets / "old.png"));
  EXPECT_TRUE(fs::exists(assets / "kept.png"));
  EXPECT_EQ(std::distance(fs::directory_iterator(assets / ".trash"), fs::directory_iterator()), 1);
}

// A note or list that is a link into its own library is written through, the link kept; one
// leading out of the library is refused and the file it leads to left alone.
TEST(UpdateDocument, LinksAreWrittenThroughOnlyInsideTheLibrary) {
  TempDir dir;
  const fs::path lib = dir.path() / "lib";
  write(lib / "Real/Plan.md", "old");
  // An empty list file passes the check against overwriting content that does not parse, so the
  // save below tests the link alone.
  write(lib / "Real/L.table.json", "");
  write(dir.path() / "private.md", "private");
  // The outside list is a valid one, so its refusal can only come from where the link leads, not
  // from a parse error.
  const std::string private_list = serialize_list_table(payload("# mine"));
  write(dir.path() / "private.table.json", private_list);
  // A relative target counts from the folder of the link, not from the working directory; the next
  // link covers the absolute form.
  fs::create_symlink("Real/Plan.md", lib / "Plan.md");
  fs::create_symlink(lib / "Real/L.table.json", lib / "L.table.json");
  fs::create_symlink(dir.path() / "private.md", lib / "Out.md");
  fs::create_symlink(dir.path() / "private.table.json", lib / "Out.table.json");

  ASSERT_TRUE(vorn_update_document(lib.string(), "Plan.md", payload("new")).ok());
  // Putting a new file in place of the link would also make the text readable under Plan.md, but
  // would leave Real/Plan.md old. Both checks are needed to rule that out.
  EXPECT_TRUE(fs::is_symlink(lib / "Plan.md"));
  EXPECT_EQ(read(lib / "Real/Plan.md"), "new");
  ASSERT_TRUE(vorn_update_document(lib.string(), "L.table.json", payload("# L")).ok());
  EXPECT_TRUE(fs::is_symlink(lib / "L.table.json"));
  EXPECT_EQ(parse_list_table(read(lib / "Real/L.table.json"))->markdown, "# L");

  for (const char* id : {"Out.md", "Out.table.json"}) {
    EXPECT_EQ(vorn_update_document(lib.string(), id, payload("x")).message(), "Invalid file path")
        << id;
    EXPECT_TRUE(fs::is_symlink(lib / id));
  }
  EXPECT_EQ(read(dir.path() / "private.md"), "private");
  EXPECT_EQ(read(dir.path() / "private.table.json"), private_list);
}

TEST(UpdateDocument, ReadOnlyNotesAreNotReplaced) {
  TempDir dir;
  write(dir.path() / "Plan.md", "kept");
  // Replacing a file by renaming another over it needs write access to the folder only, so a save
  // done that way must check the file's own permission as well.
  fs::permissions(dir.path() / "Plan.md", fs::perms(0444));
  EXPECT_EQ(vorn_update_document(dir.str(), "Plan.md", payload("new")).message(),
            "Permission denied (os error 13)");
  EXPECT_EQ(read(dir.path() / "Plan.md"), "kept");
  // The note is the only entry left, so the failed save leaves no temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// One recorded call of the submit callback.
struct Filed {
  std::string library_path, library_id, id, source;
  DocumentPayload document;
};

TEST(ExternalChanges, FilesTheCurrentContentWhenTheTimeDiffers) {
  TempDir dir;
  write(dir.path() / "n.md", "v1");
  // Both versions have two characters and are written within moments of each other, so the times
  // are set by hand; the check compares times, not content.
  set_mtime(dir.path() / "n.md", 1600000000);
  std::vector<Filed> filed;
  SubmitDocumentUpdateFn submit = [&](const std::string& lp, const std::string& lid,
                                      const std::string& id, const DocumentPayload& doc,
                                      const std::string& source) -> Status {
    // The order follows the fields of Filed, where source comes before document; the callback
    // receives these two the other way round.
    filed.push_back({lp, lid, id, source, doc});
    return {};
  };
  auto same =
      vorn_check_document_for_external_changes(submit, dir.str(), "L1", "n.md", "1600000000");
  ASSERT_TRUE(same.ok());
  // An equal time means no value and no submission.
  EXPECT_FALSE(same->has_value());
  EXPECT_TRUE(filed.empty());

  write(dir.path() / "n.md", "v2");
  set_mtime(dir.path() / "n.md", 1600000100);
  auto changed =
      vorn_check_document_for_external_changes(submit, dir.str(), "L1", "n.md", "1600000000");
  ASSERT_TRUE(changed.ok());
  // The outer star unwraps the result and the inner one the optional. The new time is what the
  // caller passes as the known one next, as the check further down does.
  EXPECT_EQ(**changed, "1600000100");
  ASSERT_EQ(filed.size(), 1u);
  EXPECT_EQ(filed[0].library_path, dir.str());
  EXPECT_EQ(filed[0].library_id, "L1");
  EXPECT_EQ(filed[0].id, "n.md");
  EXPECT_EQ(filed[0].source, "local-external");
  EXPECT_EQ(filed[0].document.markdown, "v2");

  // A vanished note reads as changed and files the empty markdown.
  fs::remove(dir.path() / "n.md");
  // A missing file reports the current time, which differs from the known one, so it goes the way
  // of a change.
  auto gone =
      vorn_check_document_for_external_changes(submit, dir.str(), "L1", "n.md", "1600000100");
  ASSERT_TRUE(gone.ok());
  EXPECT_TRUE(gone->has_value());
  EXPECT_EQ(filed.back().document.markdown, "");
}

TEST(ExternalChanges, NonItemsFileNothingAndFailuresPassThrough) {
  TempDir dir;
  write(dir.path() / "x.txt", "x");
  write(dir.path() / "Budget.vorn", "x");
  write(dir.path() / "Bad.table.json", "garbage");
  int calls = 0;
  SubmitDocumentUpdateFn submit = [&](const std::string&, const std::string&, const std::string& id,
                                      const DocumentPayload&, const std::string&) -> Status {
    // Counted before the refusal, so a rejected submission shows in calls as well.
    ++calls;
    if (id.ends_with(".vorn"))
      return make_error("Workbooks cannot be updated via the external interface");
    return {};
  };
  // The known time "0" differs from that of every file here, so the kind of the file, not its
  // time, decides the outcome.
  auto none = vorn_check_document_for_external_changes(submit, dir.str(), "L", "x.txt", "0");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(vorn_check_document_for_external_changes(submit, dir.str(), "L", "Budget.vorn", "0")
                .message(),
            "Workbooks cannot be updated via the external interface");
  // A list that no longer parses is not filed as "delete every row".
  EXPECT_FALSE(
      vorn_check_document_for_external_changes(submit, dir.str(), "L", "Bad.table.json", "0").ok());
  // The single call was the workbook's; the broken list never reached the callback.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(vorn_check_document_for_external_changes(submit, "", "L", "x", "0").message(),
            "Library path is required");
  EXPECT_EQ(vorn_check_document_for_external_changes(submit, dir.str(), "L", "/x", "0").message(),
            "Invalid file path");
}

}  // namespace
}  // namespace vorn

// Contract tests of the library, metadata, workbook and review commands through the real
// vorn-invoke program, one conversation per test, in a private home and temporary folder.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/json.h"
#include "tests/support/vorn_test_support.h"

namespace {
namespace fs = std::filesystem;
using vorn::OrderedJson;

using vorn::test_support::slurp;

// The stream is a temporary, so it is flushed and closed when the statement ends, and the text is
// on disk before the next request can make the program read it.
void spit(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// The folder tree of one test. Declare it before the Invoke that uses it: locals are destroyed in
// reverse order, so the program has then ended before its folders are removed.
class Sandbox {
 public:
  Sandbox() {
    // HostileIdsAreRefusedAndTouchNothingOutside compares the root's full listing with these four
    // names plus its own file, so a folder added here must be added there.
    for (const char* d : {"home", "data", "tmp", "lib"}) fs::create_directories(root() / d);
  }
  const fs::path& root() const { return dir_.path(); }
  fs::path lib() const { return root() / "lib"; }
  // The environment vorn-invoke runs in: everything it writes stays in the sandbox.
  vorn::test_support::ChildEnv env() const {
    return {{{"HOME", (root() / "home").string()},
             {"XDG_DATA_HOME", (root() / "data").string()},
             {"TMPDIR", (root() / "tmp").string()}},
            {"XDG_CONFIG_HOME"}};
  }

 private:
  vorn::test_support::TempDir dir_{"vorn-wiring"};
};

// One running vorn-invoke: a request line in, its reply line out, events collected on the way.
class Invoke {
 public:
  explicit Invoke(const Sandbox& box) {
    // The environment is built before the fork, so the child has nothing left to do but apply it.
    // The sandbox itself is not kept.
    const vorn::test_support::ChildEnv env = box.env();
    int in[2], out[2];
    // The program reads its requests from `in` and writes its replies to `out`. Standard error is
    // not redirected, so its messages show up among the test's own output.
    if (::pipe(in) != 0 || ::pipe(out) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      // Applied after the fork, so the test process keeps its own environment. The child has
      // already closed its copy of the request pipe's write end; holding it would keep the program
      // from ever seeing the end of its input. Should execl return, _exit leaves with 127 without
      // running the test process's exit handlers, and finish() reports that number.
      env.apply();
      ::execl(VORN_INVOKE_PATH, "vorn-invoke", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // The parent has let go of the child's two ends by now. If it still held the write end of
    // `out`, reading replies would not reach an end of file after the program exits, and finish()
    // would hang.
    to_ = ::fdopen(in[1], "w");
    from_ = ::fdopen(out[0], "r");
  }
  ~Invoke() { finish(); }

  // Ends the input and waits for the program; returns its exit status.
  int finish() {
    // A non-null to_ means the program has not been waited for yet. A second call, such as the
    // destructor's after an explicit finish(), skips the block and returns the stored status.
    if (to_) {
      // The order matters: closing the input tells the program to quit, reading its output to the
      // end keeps it from blocking on a full pipe, and only then is it waited for. Lines read here
      // are dropped, so they do not reach `events`.
      std::fclose(to_);
      to_ = nullptr;
      char* line = nullptr;
      size_t cap = 0;
      while (::getline(&line, &cap, from_) > 0) {
      }
      std::free(line);
      std::fclose(from_);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      // A program ended by a signal gives -1, which no normal exit status can equal.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return status_;
  }

  // The whole reply line of one call.
  std::string raw(const std::string& cmd, const OrderedJson& args) {
    // dump() without an indent stays on one line and escapes line breaks inside strings, so a
    // document such as "# Plan\n" still makes a single request line.
    const std::string request = OrderedJson{{"cmd", cmd}, {"args", args}}.dump() + "\n";
    std::fputs(request.c_str(), to_);
    // A stream on a pipe is fully buffered. Without the flush the request could stay in this
    // process while both sides wait for each other.
    std::fflush(to_);
    for (;;) {
      std::string line = read_line();
      // Event lines are told apart by their first key, so that key has to stay first in the
      // program's output. Events ahead of the reply are collected here; one that arrives after it
      // is picked up by the next call, or dropped by finish().
      if (line.rfind("{\"event\":", 0) == 0) {
        events.push_back(line);
        continue;
      }
      return line;
    }
  }
  OrderedJson call(const std::string& cmd, const OrderedJson& args) {
    // If the program has ended, raw() returns an empty string and parse throws, which the test
    // framework reports as a failure of that test.
    return OrderedJson::parse(raw(cmd, args));
  }
  // The reply value; a failed call fails the test.
  OrderedJson ok(const std::string& cmd, const OrderedJson& args) {
    OrderedJson r = call(cmd, args);
    // EXPECT lets the test run on after a failure. The caller then gets a JSON null, and storing
    // that in a std::string throws, so a session path or id is not silently left empty.
    EXPECT_TRUE(r.contains("ok")) << cmd << ": " << r.dump();
    return r.contains("ok") ? r["ok"] : OrderedJson();
  }
  std::string err(const std::string& cmd, const OrderedJson& args) {
    OrderedJson r = call(cmd, args);
    EXPECT_TRUE(r.contains("err")) << cmd << ": " << r.dump();
    // A call that unexpectedly succeeds yields an empty string, so a comparison with an expected
    // message fails too and names what was wanted.
    return r.contains("err") ? r["err"].get<std::string>() : "";
  }

  // Raw event lines in order of arrival. Nothing clears them, so the counts the tests check cover
  // the whole conversation up to that point.
  std::vector<std::string> events;

 private:
  std::string read_line() {
    char* line = nullptr;
    size_t cap = 0;
    // getline allocates the buffer, which is freed below on every path. End of file and a read
    // error both give an empty string, the same as a blank line would.
    const ssize_t n = ::getline(&line, &cap, from_);
    std::string text = n > 0 ? std::string(line, static_cast<size_t>(n)) : "";
    std::free(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  pid_t pid_ = -1;
  std::FILE* to_ = nullptr;
  std::FILE* from_ = nullptr;
  int status_ = -1;
};

// The document form of a note: all its content is in the markdown, and rows stays empty. The
// braces become a JSON object because each inner pair starts with a string.
OrderedJson note(const std::string& markdown) {
  return {{"tags", OrderedJson::array()}, {"markdown", markdown}, {"rows", OrderedJson::array()}};
}
// The document form of a list: the title is a markdown heading and the data is in the rows. Two
// lists with the same title thus differ in rows alone.
OrderedJson list(const std::string& title, OrderedJson rows) {
  return {{"tags", OrderedJson::array()}, {"markdown", "# " + title}, {"rows", std::move(rows)}};
}

// Keeps the order of the reply, so comparing the result with a fixed vector checks the sorting as
// well as the ids.
std::vector<std::string> ids_of(const OrderedJson& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item["id"].get<std::string>());
  return out;
}

// ---- Library items and folders --------------------------------------------------------------

TEST(LibraryCommands, ListingSeedsANewLibraryOnlyWhenAsked) {
  Sandbox box;
  // A second library apart from lib(), so that the unseeded and the seeded listing each start from
  // an empty folder within the same run.
  fs::create_directories(box.root() / "empty");
  Invoke app(box);
  const OrderedJson kept =
      app.ok("vorn_list_items",
             {{"libraryPath", (box.root() / "empty").string()}, {"seedIfEmpty", false}});
  EXPECT_EQ(kept, OrderedJson::array());
  // The metadata folder may be made by a listing, but need not be: the loop also passes when the
  // directory is empty.
  for (const auto& e : fs::directory_iterator(box.root() / "empty"))
    EXPECT_EQ(e.path().filename(), ".vorn");  // no item made

  // seedIfEmpty is left out here, and the library is seeded all the same, so false has to be
  // passed to prevent it.
  const OrderedJson seeded = app.ok("vorn_list_items", {{"libraryPath", box.lib().string()}});
  EXPECT_EQ(ids_of(seeded), (std::vector<std::string>{"My Tasks.table.json", "Welcome.md"}));
  EXPECT_EQ(seeded[1]["kind"], "note");
  EXPECT_EQ(seeded[1]["document"]["markdown"].get<std::string>(), slurp(box.lib() / "Welcome.md"));
  // Keys of an item keep their declared order.
  std::vector<std::string> keys;
  // OrderedJson walks keys in the order they were parsed, so this sees the order the program
  // wrote. A sorted JSON type would put "document" first and hide a change.
  for (const auto& [k, v] : seeded[0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "kind", "document", "updatedAt"}));
  EXPECT_EQ(app.err("vorn_list_items", {{"libraryPath", ""}}), "Library path is required");
}

TEST(LibraryCommands, ItemsAndFoldersThroughTheirLife) {
  Sandbox box;
  const std::string lib = box.lib().string();
  Invoke app(box);
  app.ok("vorn_list_items", {{"libraryPath", lib}});

  const OrderedJson created = app.ok("vorn_create_item", {{"libraryPath", lib}, {"kind", "note"}});
  // The id is the path within the library, extension included, while the name leaves the extension
  // off. Later calls pass the id.
  EXPECT_EQ(created["id"], "New Note 1.md");
  EXPECT_EQ(created["name"], "New Note 1");
  EXPECT_EQ(
      app.raw("vorn_update_document",
              {{"libraryPath", lib}, {"id", "New Note 1.md"}, {"document", note("# Plan\n")}}),
      R"({"ok":null})");
  // A note's file holds just its markdown; the empty tags and rows of the document leave no trace
  // in it.
  EXPECT_EQ(slurp(box.lib() / "New Note 1.md"), "# Plan\n");

  EXPECT_EQ(app.raw("vorn_rename_item",
                    {{"libraryPath", lib}, {"id", "New Note 1.md"}, {"newName", "Plan"}}),
            R"({"ok":null})");
  EXPECT_EQ(app.raw("vorn_create_folder", {{"libraryPath", lib}, {"folderPath", "Docs"}}),
            R"({"ok":null})");
  // Moving changes the id, since the folder is part of it. The reply is the new id, and the old
  // one no longer names the item.
  EXPECT_EQ(app.raw("vorn_move_item",
                    {{"libraryPath", lib}, {"id", "Plan.md"}, {"targetFolder", "Docs"}}),
            R"({"ok":"Docs/Plan.md"})");
  const OrderedJson copy = app.ok(
      "vorn_copy_item", {{"libraryPath", lib}, {"id", "Docs/Plan.md"}, {"targetFolder", ""}});
  // An empty target folder means the library's root. No Plan.md is left there after the move, so "
  // copy" is added even without a clash of names.
  EXPECT_EQ(copy["id"], "Plan copy.md");
  EXPECT_EQ(slurp(box.lib() / "Plan copy.md"), "# Plan\n");
  // newName is a bare name, whereas the reply is the folder's new path. The note inside moves
  // along, as the checks on Papers show.
  EXPECT_EQ(app.raw("vorn_rename_folder",
                    {{"libraryPath", lib}, {"oldFolderPath", "Docs"}, {"newName", "Papers"}}),
            R"({"ok":"Papers"})");
  EXPECT_EQ(app.raw("vorn_list_folders", {{"libraryPath", lib}}), R"({"ok":["Papers"]})");
  EXPECT_EQ(app.raw("vorn_count_folder_children", {{"libraryPath", lib}, {"folderPath", "Papers"}}),
            R"({"ok":{"files":1,"folders":0}})");
  EXPECT_TRUE(fs::exists(box.lib() / "Papers" / "Plan.md"));

  EXPECT_EQ(app.raw("vorn_delete_item", {{"libraryPath", lib}, {"id", "Plan copy.md"}}),
            R"({"ok":null})");
  EXPECT_FALSE(fs::exists(box.lib() / "Plan copy.md"));
  // The folder still holds Plan.md, so this also shows that a folder need not be empty to be
  // deleted.
  EXPECT_EQ(app.raw("vorn_delete_folder", {{"libraryPath", lib}, {"folderPath", "Papers"}}),
            R"({"ok":null})");
  EXPECT_FALSE(fs::exists(box.lib() / "Papers"));
  // Deleting an item that does not exist counts as success, so a repeated delete is harmless.
  EXPECT_EQ(app.raw("vorn_delete_item", {{"libraryPath", lib}, {"id", "gone.md"}}),
            R"({"ok":null})");
  // Kinds are matched by case: "note" worked above and "Note" does not.
  EXPECT_EQ(app.err("vorn_create_item", {{"libraryPath", lib}, {"kind", "Note"}}),
            "Unsupported item kind");
}

TEST(LibraryCommands, HostileIdsAreRefusedAndTouchNothingOutside) {
  Sandbox box;
  const std::string lib = box.lib().string();
  const fs::path outside = box.root() / "outside.md";
  // The file really exists, one level above the library, so a command that followed one of the ids
  // below would have something to read, overwrite or delete.
  spit(outside, "keep me");
  spit(box.lib() / "inside.md", "inside");
  Invoke app(box);
  struct Case {
    std::string cmd;
    OrderedJson args;
    std::string error;
  };
  // Different spellings of a way out: a parent step, the full absolute path, parent steps behind a
  // folder name, backslashes, and a bare leading slash. In the third, "a" is undone by the first
  // "..", and the second leaves the library.
  const std::vector<std::string> hostile = {"../outside.md", outside.string(), "a/../../outside.md",
                                            "..\\outside.md", "/outside.md"};
  // Five ids through six commands give thirty cases, and four more below make thirty-four. They
  // run in one process, so a refusal must also leave the program able to answer the next request.
  std::vector<Case> cases;
  for (const std::string& id : hostile) {
    cases.push_back({"vorn_update_document",
                     {{"libraryPath", lib}, {"id", id}, {"document", note("x")}},
                     "Invalid file path"});
    cases.push_back({"vorn_rename_item",
                     {{"libraryPath", lib}, {"id", id}, {"newName", "renamed"}},
                     "Invalid file path"});
    cases.push_back({"vorn_copy_item",
                     {{"libraryPath", lib}, {"id", id}, {"targetFolder", ""}},
                     "Invalid file path"});
    cases.push_back({"vorn_move_item",
                     {{"libraryPath", lib}, {"id", id}, {"targetFolder", ""}},
                     "Invalid file path"});
    cases.push_back({"vorn_delete_item", {{"libraryPath", lib}, {"id", id}}, "Invalid file path"});
    cases.push_back({"vorn_submit_document_update",
                     {{"libraryPath", lib},
                      {"libraryId", "l1"},
                      {"id", id},
                      {"document", note("x")},
                      {"source", "test"}},
                     "Invalid file path"});
  }
  // Moving an inside item out through its target folder is refused too.
  cases.push_back({"vorn_move_item",
                   {{"libraryPath", lib}, {"id", "inside.md"}, {"targetFolder", ".."}},
                   "Invalid folder path"});
  // Folder arguments have their own message, "Invalid folder path"; ids and asset paths get
  // "Invalid file path".
  cases.push_back({"vorn_create_folder",
                   {{"libraryPath", lib}, {"folderPath", "../made"}},
                   "Invalid folder path"});
  cases.push_back(
      {"vorn_delete_folder", {{"libraryPath", lib}, {"folderPath", ".."}}, "Invalid folder path"});
  // The inner {1, 2} becomes a JSON array, as its elements are not pairs that start with a string.
  cases.push_back({"vorn_write_asset",
                   {{"baseDir", lib}, {"relativePath", "../outside.md"}, {"bytes", {1, 2}}},
                   "Invalid file path"});
  for (const Case& c : cases) EXPECT_EQ(app.err(c.cmd, c.args), c.error) << c.cmd << " " << c.args;
  EXPECT_EQ(slurp(outside), "keep me");
  EXPECT_EQ(slurp(box.lib() / "inside.md"), "inside");
  // Looks for anything newly made beside the library, such as "made" from the create case.
  // Directory order is unspecified, hence the sort.
  std::vector<std::string> top;
  for (const auto& e : fs::directory_iterator(box.root())) top.push_back(e.path().filename());
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top, (std::vector<std::string>{"data", "home", "lib", "outside.md", "tmp"}));
  // A refused submission must not announce a change either.
  EXPECT_TRUE(app.events.empty());
}

// ---- Metadata files ---------------------------------------------------------------------------

TEST(MetadataCommands, SchemaColumnOrderSurvivesWriteAndRead) {
  Sandbox box;
  const std::string lib = box.lib().string();
  Invoke app(box);
  // The keys are out of alphabetical order on both levels, zeta before alpha and y before b, so
  // any step that sorts them is caught by the checks below.
  const std::string schema =
      R"({"type":"object","properties":{"zeta":{"type":"string"},"alpha":{"type":"number"},)"
      R"("mid":{"type":"object","properties":{"y":{"type":"string"},"b":{"type":"string"}}}}})";
  EXPECT_EQ(app.raw("vorn_write_schema", {{"libraryPath", lib},
                                          {"documentName", "Tasks"},
                                          {"schema", OrderedJson::parse(schema)}}),
            R"({"ok":null})");
  const OrderedJson back =
      app.ok("vorn_read_schema", {{"libraryPath", lib}, {"documentName", "Tasks"}});
  std::vector<std::string> columns;
  for (const auto& [k, v] : back["properties"].items()) columns.push_back(k);
  EXPECT_EQ(columns, (std::vector<std::string>{"zeta", "alpha", "mid"}));
  // The order has been checked on its own; converting to the sorted type compares the content,
  // types included, regardless of order.
  EXPECT_EQ(vorn::Json(back), vorn::Json::parse(schema));
  std::vector<std::string> nested;
  for (const auto& [k, v] : back["properties"]["mid"]["properties"].items()) nested.push_back(k);
  EXPECT_EQ(nested, (std::vector<std::string>{"y", "b"}));
  EXPECT_NE(slurp(box.lib() / ".vorn" / "Tasks.schema.json").find("\"zeta\""), std::string::npos);
  // A schema that was never written reads as null, not as an error.
  EXPECT_EQ(app.raw("vorn_read_schema", {{"libraryPath", lib}, {"documentName", "None"}}),
            R"({"ok":null})");

  // Text files travel byte for byte; free-form objects come back with sorted keys.
  EXPECT_EQ(app.raw("vorn_write_option_sets", {{"libraryPath", lib}, {"data", "not json"}}),
            R"({"ok":null})");
  EXPECT_EQ(app.raw("vorn_read_option_sets", {{"libraryPath", lib}}), R"({"ok":"not json"})");
  // Nothing has written participants yet, so this is the default. It comes as a string holding
  // JSON text, which is why its quotes are escaped.
  EXPECT_EQ(app.raw("vorn_read_participants", {{"libraryPath", lib}}),
            R"({"ok":"{\"version\":1,\"participants\":[]}"})");
  // b is sent before a and read back after it. Unlike schemas, views do not keep the order of
  // their keys.
  EXPECT_EQ(app.raw("vorn_write_views", {{"libraryPath", lib},
                                         {"documentName", "Tasks"},
                                         {"views", OrderedJson::parse(R"({"b":1,"a":2})")}}),
            R"({"ok":null})");
  EXPECT_EQ(app.raw("vorn_read_views", {{"libraryPath", lib}, {"documentName", "Tasks"}}),
            R"({"ok":{"a":2,"b":1}})");
}

// ---- Workbooks --------------------------------------------------------------------------------

TEST(WorkbookCommands, SaveThenConflictKeepsTheSession) {
  Sandbox box;
  const fs::path wb = box.root() / "Book.vorn";
  const fs::path other = box.root() / "Other.vorn";
  Invoke app(box);
  EXPECT_EQ(app.ok("vorn_create_workbook", {{"path", wb.string()}, {"name", "Book"}}), wb.string());
  // The reply is the path of a working folder. Later calls take that same path under different
  // keys: contentDir for documents, tempPath for saving and closing, libraryPath for reviews.
  const std::string session = app.ok("vorn_open_workbook", {{"path", wb.string()}});
  EXPECT_TRUE(fs::is_directory(session));
  const OrderedJson doc = app.ok("vorn_create_workbook_document",
                                 {{"contentDir", session}, {"kind", "note"}, {"name", "Plan"}});
  const std::string doc_id = doc["id"];
  EXPECT_EQ(app.raw("vorn_update_workbook_document",
                    {{"contentDir", session}, {"docId", doc_id}, {"document", note("first\n")}}),
            R"({"ok":null})");
  // "properties" comes before "type" and zeta before alpha, so the exact comparison with
  // schema.dump() fails if either level is sorted.
  const OrderedJson schema = OrderedJson::parse(
      R"({"properties":{"zeta":{"type":"string"},"alpha":{"type":"number"}},"type":"object"})");
  EXPECT_EQ(app.raw("vorn_write_workbook_schema",
                    {{"contentDir", session}, {"docId", doc_id}, {"schema", schema}}),
            R"({"ok":null})");
  EXPECT_EQ(app.raw("vorn_read_workbook_schema", {{"contentDir", session}, {"docId", doc_id}}),
            R"({"ok":)" + schema.dump() + "}");
  // The file already exists from the create call, yet with a null knownMtime the save goes through
  // without a conflict.
  const OrderedJson saved =
      app.ok("vorn_save_workbook",
             {{"tempPath", session}, {"destPath", wb.string()}, {"knownMtime", nullptr}});
  ASSERT_EQ(saved["status"], "saved") << saved;
  // Kept as the time this session last knew; the save after the outside change passes it back as
  // knownMtime.
  const std::string mtime = saved["newMtime"];

  // Someone else saves another version of the same file.
  fs::copy_file(wb, other);
  // The copy carries the same document ids, so doc_id names the same note in this second session.
  const std::string other_session = app.ok("vorn_open_workbook", {{"path", other.string()}});
  app.ok("vorn_update_workbook_document",
         {{"contentDir", other_session}, {"docId", doc_id}, {"document", note("theirs\n")}});
  app.ok("vorn_save_workbook", {{"tempPath", other_session}, {"destPath", other.string()}});
  app.ok("vorn_close_workbook", {{"tempPath", other_session}});
  fs::copy_file(other, wb, fs::copy_options::overwrite_existing);
  // Moves the time well past the one in `mtime`, so the change shows even on a file system with
  // coarse time stamps or when the test runs fast.
  fs::last_write_time(wb, fs::last_write_time(wb) + std::chrono::seconds(30));
  const std::string disk_before = slurp(wb);

  // Now three texts differ: "first" from the shared save, "theirs" on disk and "mine" in this
  // session. That makes the next save a real conflict.
  app.ok("vorn_update_workbook_document",
         {{"contentDir", session}, {"docId", doc_id}, {"document", note("mine\n")}});
  // A conflict is a successful reply with its own status, so ok() is right here and the caller has
  // to look at "status".
  const OrderedJson conflict =
      app.ok("vorn_save_workbook",
             {{"tempPath", session}, {"destPath", wb.string()}, {"knownMtime", mtime}});
  std::vector<std::string> keys;
  for (const auto& [k, v] : conflict.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"status", "conflictedDocIds", "newMtime"}));
  EXPECT_EQ(conflict["status"], "conflictStaged");
  EXPECT_EQ(conflict["conflictedDocIds"], OrderedJson::array({doc_id}));
  EXPECT_EQ(slurp(wb), disk_before);  // nothing written over the other version
  // One event for the whole conversation: the three saves that went through before the conflict
  // announced nothing.
  ASSERT_EQ(app.events.size(), 1u);
  EXPECT_EQ(OrderedJson::parse(app.events[0])["event"], "vorn://remote-change");

  // The session stays, with the other version waiting for review.
  EXPECT_TRUE(fs::is_directory(session));
  const OrderedJson review =
      app.ok("vorn_get_pending_review", {{"libraryPath", session}, {"id", doc_id}});
  ASSERT_TRUE(review.is_object()) << review;
  EXPECT_FALSE(review["hunks"].empty());
  EXPECT_EQ(app.raw("vorn_close_workbook", {{"tempPath", session}}), R"({"ok":null})");
  // Closing removes the working folder, even with a review still pending in it.
  EXPECT_FALSE(fs::exists(session));
}

TEST(WorkbookCommands, EndOfInputClosesEverySession) {
  Sandbox box;
  const fs::path wb = box.root() / "Book.vorn";
  // Declared outside the block because the path is checked after the Invoke is gone.
  std::string session;
  {
    Invoke app(box);
    app.ok("vorn_create_workbook", {{"path", wb.string()}, {"name", "Book"}});
    session = app.ok("vorn_open_workbook", {{"path", wb.string()}});
    EXPECT_TRUE(fs::is_directory(session));
    // finish() returns only after the program has exited, so the check below cannot run ahead of
    // the clean-up. The destructor's own call then has nothing left to do.
    EXPECT_EQ(app.finish(), 0);
  }
  EXPECT_FALSE(fs::exists(session));
}

TEST(WorkbookCommands, StartUpSweepsStaleSessionFolders) {
  Sandbox box;
  // Session folders sit in a folder per user inside TMPDIR, named with the numeric user id: for
  // uid 1000 it is vorn-1000.
  const fs::path root = box.root() / "tmp" / ("vorn-" + std::to_string(::getuid()));
  fs::create_directories(root);
  // Set outright, since the mode create_directories leaves depends on the umask.
  fs::permissions(root, fs::perms::owner_all);
  const fs::path stale = root / ".tmpSTALE1", fresh = root / ".tmpFRESH1";
  for (const fs::path& dir : {stale, fresh}) {
    fs::create_directories(dir / ".vorn");
    spit(dir / ".vorn" / "manifest.json", R"({"version":1,"id":"w","documents":[]})");
  }
  // This has to come after the loop: making .vorn inside the folder sets its time to now, and it
  // would look fresh again. Ten minutes is old enough to be swept, while the folder just made is
  // kept.
  fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::minutes(10));
  Invoke app(box);
  // No request is sent; starting up is enough to sweep. Waiting for the exit makes sure the sweep
  // is over before the folders are looked at.
  EXPECT_EQ(app.finish(), 0);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(fresh));
}

// ---- Review queue -----------------------------------------------------------------------------

TEST(ReviewCommands, NoteProposalAcceptedWhole) {
  Sandbox box;
  const std::string lib = box.lib().string();
  spit(box.lib() / "Plan.md", "one\ntwo\nthree\n");
  Invoke app(box);
  // Against the file, the second line changes and a fourth is added, so accepting has to carry
  // both a replacement and an addition.
  const std::string proposal = "one\n2\nthree\nfour\n";
  EXPECT_EQ(app.raw("vorn_submit_document_update", {{"libraryPath", lib},
                                                    {"libraryId", "lib-1"},
                                                    {"id", "Plan.md"},
                                                    {"document", note(proposal)},
                                                    {"source", "mail"}}),
            R"({"ok":null})");
  ASSERT_EQ(app.events.size(), 1u);
  const OrderedJson event = OrderedJson::parse(app.events[0]);
  EXPECT_EQ(event["event"], "vorn://remote-change");
  EXPECT_EQ(event["payload"]["libraryId"], "lib-1");
  EXPECT_EQ(event["payload"]["docId"], "Plan.md");
  EXPECT_EQ(slurp(box.lib() / "Plan.md"), "one\ntwo\nthree\n");  // filed, not written

  const OrderedJson review =
      app.ok("vorn_get_pending_review", {{"libraryPath", lib}, {"id", "Plan.md"}});
  std::vector<std::string> keys;
  for (const auto& [k, v] : review.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"hunks", "rowOps"}));
  EXPECT_EQ(review["rowOps"], OrderedJson::array());
  OrderedJson hunk_ids = OrderedJson::array();
  // Takes every id from the reply, so the test does not depend on how the two changes are split
  // into hunks.
  for (const auto& h : review["hunks"]) hunk_ids.push_back(h["id"]);
  ASSERT_FALSE(hunk_ids.empty());
  // rowOpsSnapshotLen is the number of row operations in the review just read, zero for a note.
  // Together with all hunk ids this accepts the proposal whole.
  EXPECT_EQ(app.raw("vorn_accept_pending_review", {{"libraryPath", lib},
                                                   {"id", "Plan.md"},
                                                   {"acceptedHunkIds", hunk_ids},
                                                   {"acceptedRowIndices", OrderedJson::array()},
                                                   {"rowOpsSnapshotLen", 0},
                                                   {"stampedAt", "2026-01-01T00:00:00Z"}}),
            R"({"ok":null})");
  EXPECT_EQ(slurp(box.lib() / "Plan.md"), proposal);
  // Once accepted, the review is gone, and asking for it gives null.
  EXPECT_EQ(app.raw("vorn_get_pending_review", {{"libraryPath", lib}, {"id", "Plan.md"}}),
            R"({"ok":null})");
}

TEST(ReviewCommands, OutsideEditOfANoteIsFiledForReview) {
  Sandbox box;
  const std::string lib = box.lib().string();
  const fs::path file = box.lib() / "Plan.md";
  spit(file, "mine\n");
  Invoke app(box);
  const std::string known = app.ok("vorn_get_file_mtime", {{"path", file.string()}});
  // Used for both checks below and keeps the first known time, so nothing but the file itself
  // differs between them.
  const OrderedJson check = {
      {"libraryPath", lib}, {"libraryId", "lib-1"}, {"id", "Plan.md"}, {"knownMtime", known}};
  EXPECT_EQ(app.raw("vorn_check_document_for_external_changes", check), R"({"ok":null})");

  spit(file, "theirs\n");
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(30));
  const std::string now = app.ok("vorn_get_file_mtime", {{"path", file.string()}});
  // If the time had not moved, the next check would have nothing to find, so the test stops here.
  ASSERT_NE(now, known);
  // The reply is the file's new time, which a caller can use as its next knownMtime; null above
  // meant no change.
  EXPECT_EQ(app.ok("vorn_check_document_for_external_changes", check), now);
  ASSERT_EQ(app.events.size(), 1u);
  EXPECT_EQ(OrderedJson::parse(app.events[0])["payload"]["docId"], "Plan.md");
  // The pending review is stored in the library's metadata folder under the item's id with ".json"
  // added, so Plan.md gives Plan.md.json.
  const std::string pending = slurp(box.lib() / ".vorn" / "Pending" / "Plan.md.json");
  EXPECT_NE(pending.find("theirs"), std::string::npos) << pending;
  // The check request names no source, so this one is supplied by the program.
  EXPECT_NE(pending.find("local-external"), std::string::npos) << pending;
}

TEST(ReviewCommands, ListProposalStagesOneUpdateAndOneAdd) {
  Sandbox box;
  const std::string lib = box.lib().string();
  Invoke app(box);
  app.ok("vorn_list_items", {{"libraryPath", lib}, {"seedIfEmpty", false}});
  const OrderedJson item = app.ok("vorn_create_item", {{"libraryPath", lib}, {"kind", "list"}});
  const std::string id = item["id"];
  const OrderedJson rows = OrderedJson::parse(R"([{"id":"r1","name":"a"},{"id":"r2","name":"b"}])");
  app.ok("vorn_update_document", {{"libraryPath", lib}, {"id", id}, {"document", list("T", rows)}});
  // Read back after the update, as the file's format is the program's own; submitting a proposal
  // must leave these bytes alone.
  const std::string before = slurp(box.lib() / id);

  // r1 gets a new name, r2 is unchanged and r3 is new, so exactly two operations are due: an
  // update of r1 and an add.
  const OrderedJson proposed = OrderedJson::parse(
      R"([{"id":"r1","name":"A"},{"id":"r2","name":"b"},{"id":"r3","name":"c"}])");
  EXPECT_EQ(app.raw("vorn_submit_document_update", {{"libraryPath", lib},
                                                    {"libraryId", "lib-1"},
                                                    {"id", id},
                                                    {"document", list("T", proposed)},
                                                    {"source", "sheet"}}),
            R"({"ok":null})");
  ASSERT_EQ(app.events.size(), 1u);
  const OrderedJson event = OrderedJson::parse(app.events[0]);
  EXPECT_EQ(event["event"], "vorn://remote-change");
  EXPECT_EQ(event["payload"]["docId"], id);
  EXPECT_EQ(slurp(box.lib() / id), before);

  const OrderedJson review = app.ok("vorn_get_pending_review", {{"libraryPath", lib}, {"id", id}});
  // Both documents have the title "T", so their markdown is equal and there are no text hunks.
  EXPECT_EQ(review["hunks"], OrderedJson::array());
  ASSERT_EQ(review["rowOps"].size(), 2u) << review;
  EXPECT_EQ(review["rowOps"][0]["op"], "update");
  EXPECT_EQ(review["rowOps"][0]["rowId"], "r1");
  EXPECT_EQ(review["rowOps"][1]["op"], "add");
  // Searches the whole review, since an unchanged row must not turn up in any part of it.
  EXPECT_EQ(review.dump().find("\"r2\""), std::string::npos);
}

TEST(ReviewCommands, DamagedListIsNeverTakenForEmpty) {
  Sandbox box;
  const std::string lib = box.lib().string();
  // JSON cut off in the middle of the rows. Taken for an empty list, it would make r9 look like a
  // plain addition and hide the loss of the old rows.
  spit(box.lib() / "Broken.table.json", "{\"rows\": [oops");
  Invoke app(box);
  const std::string error =
      app.err("vorn_submit_document_update",
              {{"libraryPath", lib},
               {"libraryId", "lib-1"},
               {"id", "Broken.table.json"},
               {"document", list("Broken", OrderedJson::parse(R"([{"id":"r9","name":"x"}])"))},
               {"source", "sheet"}});
  // The wording is left open; what counts is that the call fails, announces nothing, files no
  // review and leaves the damaged bytes as they were.
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(app.events.empty());
  EXPECT_EQ(app.raw("vorn_get_pending_review", {{"libraryPath", lib}, {"id", "Broken.table.json"}}),
            R"({"ok":null})");
  EXPECT_EQ(slurp(box.lib() / "Broken.table.json"), "{\"rows\": [oops");
}

}  // namespace

// The HTTP interface against files that another user of a shared library folder planted: links
// that lead out of the library, to files and to folders, and pipes named like documents.
#include <sys/stat.h>

#include <future>

#include "app/http_server/tests/server_fixture.h"

namespace vorn::http {
namespace {

using namespace testing;

// Runs the server over a library seeded with links and checks, through plain HTTP requests, that
// nothing outside the library is read, listed or changed. SetUp lays out two trees under one
// temporary folder: the library, and a sibling holding the owner's private files, with links from
// the first into the second beside links that stay inside. The private files are well formed, so a
// link that was followed would show up as a successful reply and not as a parse error. The tests
// then compare status, body and, for writes, the bytes on disk.
class HostileFiles : public HttpServerTest {
 protected:
  void SetUp() override {
    // The base sets library_ and starts the server, so everything below is planted while it is
    // already running.
    HttpServerTest::SetUp();
    outside_ = tmp_.path() / "owner-private";
    write_text(outside_ / "secret.md", "owner's secret");
    ::chmod((outside_ / "secret.md").c_str(), 0600);
    DocumentPayload rows;
    rows.rows = {Json{{"id", "s1"}, {"salary", 1}}};
    write_text(outside_ / "secret.table.json", serialize_list_table(rows));
    write_text(outside_ / "dir" / "x.md", "owner's folder");
    write_text(outside_ / "schema.json", R"({"properties":{"leaked":{}}})");
    // Both workbooks can share one scratch folder because make_workbook removes its source tree
    // before it returns.
    make_workbook(outside_ / "Private.vorn", tmp_.path());

    write_text(library_ / "real.md", "inside");
    write_text(library_ / "Tasks.table.json", serialize_list_table(DocumentPayload{}));
    make_workbook(library_ / "Plans.vorn", tmp_.path());
    fs::create_symlink(outside_ / "secret.md", library_ / "leak.md");
    fs::create_symlink(outside_ / "secret.table.json", library_ / "Leak.table.json");
    fs::create_symlink(outside_ / "Private.vorn", library_ / "Out.vorn");
    fs::create_directory_symlink(outside_ / "dir", library_ / "linkdir");
    // create_symlink makes no parent folders, so .vorn has to exist before the sidecar link goes
    // in.
    fs::create_directories(library_ / ".vorn");
    fs::create_symlink(outside_ / "schema.json", library_ / ".vorn" / "Tasks.schema.json");
    fs::create_symlink(library_ / "real.md", library_ / "in.md");
    fs::create_symlink(library_ / "Plans.vorn", library_ / "In.vorn");
    // A folder with a document's name: the read must be refused although no link is involved.
    fs::create_directories(library_ / "folder.md");
  }

  fs::path outside_;
};

TEST_F(HostileFiles, ReadsThroughLinksStayInsideTheLibrary) {
  const std::string refused = "Invalid file path";
  struct Case {
    std::string target;
    unsigned status;
    std::string body;  // "*": any
  };
  // Escaping targets get one and the same answer whether or not the file behind them exists:
  // linkdir/x.md is there and linkdir/none.md is not, yet both give 400. A missing name inside the
  // library, Nothing.md, reads as an empty document with 200.
  const std::vector<Case> cases = {
      {"leak.md", 400, refused},
      {"linkdir%2Fx.md", 400, refused},
      {"linkdir%2Fnone.md", 400, refused},
      {"folder.md", 400, refused},
      {"Leak.table.json", 400, refused},
      {"Leak.table.json/schema", 400, refused},
      {"Leak.table.json/views", 400, refused},
      {"Leak.table.json/metadata", 400, refused},
      {"Out.vorn::doc-1", 400, refused},
      {"Out.vorn::doc-1/schema", 400, refused},
      {"Out.vorn::doc-1/views", 400, refused},
      {"Out.vorn::doc-1/metadata", 400, refused},
      // The list is the library's own; its schema sidecar is a planted link.
      {"Tasks.table.json/schema", 400, refused},
      {"Tasks.table.json/views", 200, "null"},
      // Links that stay inside are followed.
      {"in.md", 200, R"({"tags":[],"markdown":"inside","rows":[]})"},
      {"In.vorn::doc-n", 200, "*"},
      {"Nothing.md", 200, R"({"tags":[],"markdown":"","rows":[]})"},
  };
  for (const auto& c : cases) {
    Reply r = request("GET", "/libraries/lib1/documents/" + c.target);
    EXPECT_EQ(r.status, c.status) << c.target << " " << r.body;
    if (c.body != "*") {
      EXPECT_EQ(r.body, c.body) << c.target;
    }
  }
}

TEST_F(HostileFiles, ListingLeavesOutWhatLinksLeadToOutside) {
  // The link is made before its target; it dangles until write_text creates sub on the next line.
  fs::create_directory_symlink(library_ / "sub", library_ / "alias");
  write_text(library_ / "sub" / "y.md", "y");
  // ElementsAre checks the order too, which ignores case: alias comes before Plans. The folder
  // link alias is walked, so y.md appears under two ids, while the file links in.md and In.vorn
  // are absent even though they resolve inside.
  EXPECT_THAT(listed_ids(), ::testing::ElementsAre("alias/y.md", "Plans.vorn", "Plans.vorn::doc-1",
                                                   "Plans.vorn::doc-n", "real.md", "sub/y.md",
                                                   "Tasks.table.json"));
}

TEST_F(HostileFiles, CommentsNeverReadOrReplaceAWorkbookOutside) {
  // Bytes are compared before and after, since a refusal status alone would not show that the file
  // was left untouched.
  const std::string before = read_text(outside_ / "Private.vorn");
  Reply out = post_json("POST", "/libraries/lib1/documents/Out.vorn::doc-1/rows/r1/comments",
                        R"({"content":"x"})");
  EXPECT_EQ(out.status, 400u);
  EXPECT_EQ(out.body, "Invalid file path");
  EXPECT_EQ(read_text(outside_ / "Private.vorn"), before);

  // A link to a workbook of the library is written through; the link stays.
  const std::string plans = read_text(library_ / "Plans.vorn");
  Reply in = post_json("POST", "/libraries/lib1/documents/In.vorn::doc-1/rows/r1/comments",
                       R"({"content":"y"})");
  EXPECT_EQ(in.status, 201u) << in.body;
  // Replacing the file at the link's own path would turn In.vorn into a regular file and leave
  // Plans.vorn as it was; this line and the next rule that out.
  EXPECT_TRUE(fs::is_symlink(library_ / "In.vorn"));
  EXPECT_NE(read_text(library_ / "Plans.vorn"), plans);
}

TEST_F(HostileFiles, PipesNamedLikeDocumentsAreRefusedWithoutWaiting) {
  for (const char* name : {"Pipe.md", "Pipe.table.json", "Pipe.vorn"}) {
    ASSERT_EQ(::mkfifo((library_ / name).c_str(), 0600), 0) << name;
  }
  // A read that waited on a pipe would hold a thread of the runtime for ever: each request runs
  // on a thread of its own and the pipes are opened for writing once at the end, which frees
  // any such read.
  std::vector<std::pair<std::string, std::future<Reply>>> asked;
  for (const std::string target :
       {"Pipe.md", "Pipe.table.json/schema", "Pipe.vorn::doc-1", "Pipe.vorn::doc-1/metadata"}) {
    // The target is captured by value because the task can outlive this loop iteration.
    asked.emplace_back(target, std::async(std::launch::async, [this, target] {
                         return request("GET", "/libraries/lib1/documents/" + target);
                       }));
  }
  asked.emplace_back("listing", std::async(std::launch::async, [this] {
                       return request("GET", "/libraries/lib1/documents");
                     }));
  asked.emplace_back("comment", std::async(std::launch::async, [this] {
                       return post_json(
                           "POST", "/libraries/lib1/documents/Pipe.vorn::doc-1/rows/r1/comments",
                           R"({"content":"x"})");
                     }));
  for (auto& [target, reply] : asked) {
    // EXPECT, not ASSERT: returning here would destroy the futures, and a future from std::async
    // blocks in its destructor until its task ends, before the pipes were released.
    EXPECT_EQ(reply.wait_for(std::chrono::seconds(20)), std::future_status::ready) << target;
  }
  for (const char* name : {"Pipe.md", "Pipe.table.json", "Pipe.vorn"}) {
    // With O_NONBLOCK, opening a pipe for writing fails at once when nobody is reading, so -1 is
    // the normal result here. If a reader is stuck, the open succeeds and the close gives it end
    // of file.
    const int writer = ::open((library_ / name).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
  }
  for (auto& [target, reply] : asked) {
    const Reply r = reply.get();
    if (target == "listing") {
      // One pipe in the folder must not spoil the whole listing, so this request succeeds while
      // the others are refused.
      EXPECT_EQ(r.status, 200u) << r.body;
    } else {
      EXPECT_EQ(r.status, 400u) << target << " " << r.body;
      EXPECT_EQ(r.body, "Invalid file path") << target;
    }
  }
}

}  // namespace
}  // namespace vorn::http

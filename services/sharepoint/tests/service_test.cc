// The SharePoint service through the storage layer, against the fake Graph server.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <thread>

#include "fmt/format.h"
#include "services/sharepoint/tests/fixture.h"

namespace vorn::sharepoint {
namespace {

using fakes::FakeGraph;
using fakes::Fault;
using fakes::LoggedRequest;
using storage::ErrorKind;
using testing::ops_of;
using testing::pattern;
using testing::SharePoint;

// The name passed to build is in mixed case while the reported scheme is lower case, so the lookup
// has to accept both spellings. Building must stay free of requests: the share is resolved on
// first use.
TEST_F(SharePoint, RegisteredUnderItsScheme) {
  storage::Registry registry;
  register_sharepoint_service(registry);
  auto built = registry.build(
      "SharePoint", {{"folder_url", fake().folder_url()}, {"access_token", fake().token()}});
  ASSERT_TRUE(built) << built.error().to_string();
  EXPECT_EQ(built->info().scheme, "sharepoint");
  EXPECT_TRUE(fake().log().empty());  // building sends nothing
}

// Two threads use one operator before its share has been resolved. Both need the resolved anchor,
// so the second has to wait for the first thread's result instead of sending a ResolveShare of its
// own.
TEST_F(SharePoint, ConcurrentFirstStatsResolveTheShareOnce) {
  fake().put_file("a.md", "# A");
  fake().put_folder("docs");
  // Status 0 leaves the normal answer in place and adds only the delay. The 100 ms hold the first
  // resolution open long enough for the other thread to arrive while it is still running.
  fake().add_fault(Fault{"ResolveShare", 0, "", {}, std::chrono::milliseconds(100)});
  storage::Operator o = op();
  // Both results start as errors, so a thread that assigned nothing would fail the asserts below.
  // Each thread writes its own variable, and both are read only after the joins.
  storage::Result<storage::Metadata> a = storage::Error(), b = storage::Error();
  std::thread t1([&] { a = o.stat("a.md"); });
  std::thread t2([&] { b = o.stat("docs/"); });
  t1.join();
  t2.join();
  ASSERT_TRUE(a) << a.error().to_string();
  ASSERT_TRUE(b) << b.error().to_string();
  EXPECT_TRUE(a->is_file());
  EXPECT_EQ(a->content_length, 3u);
  EXPECT_EQ(a->etag.value_or(""), fake().etag("a.md"));
  EXPECT_TRUE(b->is_dir());
  EXPECT_EQ(fake().log_of("ResolveShare").size(), 1u);
  EXPECT_EQ(fake().log_of("GetItem").size(), 2u);
  // Every Graph request carried the token.
  for (const auto& e : fake().log()) EXPECT_EQ(e.header("Authorization"), "Bearer test-token");
}

// A failed resolution must not be remembered. The fault applies once, so the second stat on the
// same operator sends ResolveShare again and succeeds; a cached failure would leave the operator
// unusable.
TEST_F(SharePoint, FailedShareResolutionIsRetriedAndNamesItsOperation) {
  fake().add_fault(Fault{"ResolveShare", 404, R"({"error":{"code":"itemNotFound"}})"});
  storage::Operator o = op();
  auto first = o.stat("/");
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().kind(), ErrorKind::kNotFound);
  // The error names the operation the caller asked for, and the inner step that failed goes into
  // the context under "called". The folder URL is added there so a wrong setting can be
  // recognised.
  EXPECT_EQ(first.error().operation(), "stat");
  EXPECT_EQ(first.error().context_value("called").value_or(""), "resolve_anchor");
  EXPECT_EQ(first.error().context_value("folder_url").value_or(""), fake().folder_url());
  auto second = o.stat("/");
  ASSERT_TRUE(second) << second.error().to_string();
  EXPECT_TRUE(second->is_dir());
  EXPECT_EQ(fake().log_of("ResolveShare").size(), 2u);
}

TEST_F(SharePoint, StatOfMissingItemAndTransientStatuses) {
  auto busy = backend();
  std::vector<std::chrono::milliseconds> waits;
  // Replaces the real sleep, so the test records the waits without spending 15 seconds on them.
  // The hook has to be set before the operator sends its first request.
  busy->core()->pause = [&](std::chrono::milliseconds w) { waits.push_back(w); };
  storage::Operator o(busy);
  auto missing = o.stat("nope.md");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::kNotFound);
  // A service that stays busy: the request is tried again five times, then its answer stands.
  fake().add_fault(Fault{"GetItem", 429, "slow down", {{"Retry-After", "3"}}, {}, false, -1});
  auto limited = o.stat("nope.md");
  // Each wait comes from the Retry-After header, 3 seconds, and not from a growing backoff. The
  // list holds these five alone, which also shows that the 404 before them was not retried.
  EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>(5, std::chrono::seconds(3)));
  // One request for the missing item, then six for the busy service: the first try and five
  // repeats.
  EXPECT_EQ(fake().log_of("GetItem").size(), 1u + 6u);
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().kind(), ErrorKind::kRateLimited);
  // The error stays temporary after the retries are used up, so a caller can still decide to try
  // later. Its message is the response body, and the response headers are kept in the context
  // under lower-case names.
  EXPECT_TRUE(limited.error().is_temporary());
  EXPECT_EQ(limited.error().message(), "slow down");
  EXPECT_NE(limited.error().context_value("response")->find("retry-after"), std::string::npos);
}

// The body ends before its announced length. That has to surface as a temporary error and not as a
// parse failure or a half-read item.
TEST_F(SharePoint, ShortBodyIsTooLittleData) {
  fake().put_file("a.md", "# A");
  fake().add_fault(Fault{"GetItem", 0, "", {}, {}, true});
  auto stat = op().stat("a.md");
  ASSERT_FALSE(stat);
  EXPECT_EQ(stat.error().kind(), ErrorKind::kUnexpected);
  EXPECT_TRUE(stat.error().is_temporary());
  // Searching backwards from position 0 can match only at the start, so this is a prefix check.
  // The byte counts that follow the prefix are left open.
  EXPECT_EQ(stat.error().message().rfind("http response got too little data, expect: ", 0), 0u)
      << stat.error().to_string();
}

TEST_F(SharePoint, CreateFolderTwiceKeepsItsContents) {
  storage::Operator o = op();
  // The root exists by definition, so creating it succeeds without a request, not even one to
  // resolve the share.
  ASSERT_TRUE(o.create_dir("/"));
  EXPECT_TRUE(fake().log().empty());
  ASSERT_TRUE(o.create_dir("top/"));
  ASSERT_TRUE(o.write("top/a.md", storage::Buffer(std::string("x"))));
  // The second create is sent to the server like the first, with "replace" as conflict behaviour,
  // and the file written in between must survive it.
  ASSERT_TRUE(o.create_dir("top/"));
  EXPECT_EQ(*fake().file("top/a.md"), "x");
  auto creates = fake().log_of("CreateFolder");
  // Two creates for the two create_dir calls on "top/"; the write between them added none.
  ASSERT_EQ(creates.size(), 2u);
  EXPECT_EQ(creates[0].body,
            R"({"@microsoft.graph.conflictBehavior":"replace","name":"top","folder":{}})");
  // A folder directly under the root is posted to the children of the anchor item itself. A deeper
  // one addresses its parent by path, as in "anchor:/top:" for "top/sub/" below.
  EXPECT_NE(creates[0].target.find("/items/anchor/children?"), std::string::npos);
  ASSERT_TRUE(o.create_dir("top/sub/"));
  EXPECT_NE(fake().log_of("CreateFolder")[2].target.find("/items/anchor:/top:/children?"),
            std::string::npos);
  // Parents are not created on the way: with "missing" absent the call fails, and nothing is left
  // behind at the upper level.
  auto orphan = o.create_dir("missing/child/");
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error().kind(), ErrorKind::kNotFound);
  EXPECT_FALSE(fake().exists("missing"));
}

TEST_F(SharePoint, RenameIntoAMissingFolderCreatesItFirst) {
  fake().put_file("a.txt", "A");
  storage::Operator o = op();
  // Resolves the share beforehand, so that after the log is cleared the sequence below holds the
  // requests of the rename alone.
  ASSERT_TRUE(o.stat("/"));
  fake().clear_log();
  ASSERT_TRUE(o.rename("a.txt", "new/b.txt"));
  // The source is looked up first, then the target's folder, which is created when absent, and the
  // move comes last. Moving earlier would have no folder to move into.
  EXPECT_EQ(ops_of(fake().log()),
            (std::vector<std::string>{"GetItem", "GetItem", "CreateFolder", "MoveItem"}));
  EXPECT_EQ(*fake().file("new/b.txt"), "A");
  EXPECT_FALSE(fake().exists("a.txt"));
  auto move = fake().log_of("MoveItem").at(0);
  EXPECT_NE(move.target.find("?@microsoft.graph.conflictBehavior=replace&$select=id"),
            std::string::npos);
  // The body carries the new name but no "path" field, so the target folder has to be referred to
  // in another way.
  EXPECT_EQ(move.body.find("\"path\""), std::string::npos);
  EXPECT_NE(move.body.find("\"name\":\"b.txt\""), std::string::npos);

  fake().clear_log();
  auto gone = o.rename("a.txt", "c.txt");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind(), ErrorKind::kNotFound);
  EXPECT_EQ(gone.error().message(), "source not found");
  // One request: the source lookup fails and the rename stops there, before it could create a
  // folder or touch the target.
  EXPECT_EQ(fake().log().size(), 1u);

  // One missing level is created, as with "new" above, but not two. For "x/y/b.txt" the rename
  // fails, "x" is not created and the source stays where it was.
  auto deep = o.rename("new/b.txt", "x/y/b.txt");
  ASSERT_FALSE(deep);
  EXPECT_FALSE(fake().exists("x"));
  EXPECT_TRUE(fake().exists("new/b.txt"));
}

// Deleting is idempotent: the second call still sends its request, and an item that is already
// gone counts as success.
TEST_F(SharePoint, DeleteTwiceSucceedsTwice) {
  fake().put_file("docs/a.md", "A");
  storage::Operator o = op();
  ASSERT_TRUE(o.remove("docs/a.md"));
  ASSERT_TRUE(o.remove("docs/a.md"));
  EXPECT_FALSE(fake().exists("docs/a.md"));
  auto deletes = fake().log_of("DeleteItem");
  ASSERT_EQ(deletes.size(), 2u);
  ASSERT_TRUE(o.remove("docs/"));
  EXPECT_FALSE(fake().exists("docs"));
  // The trailing slash that marks a folder is dropped from the path in the request.
  EXPECT_NE(fake().log_of("DeleteItem").back().target.find("/items/anchor:/docs"),
            std::string::npos);
  // The root is refused before any request.
  std::size_t before = fake().log().size();
  EXPECT_EQ(o.remove("").error().kind(), ErrorKind::kPermissionDenied);
  EXPECT_EQ(o.remove("/").error().kind(), ErrorKind::kPermissionDenied);
  EXPECT_EQ(fake().log().size(), before);
  fake().add_fault(Fault{"DeleteItem", 403, "no"});
  // The server's 403 gives the same kind as the local refusal of the root, so the kind cannot tell
  // them apart. The unchanged log size above is what proves that the root was refused locally.
  EXPECT_EQ(o.remove("x").error().kind(), ErrorKind::kPermissionDenied);
}

// The files are stored out of order, so the expected order cannot come from the order of
// insertion.
TEST_F(SharePoint, ListingFollowsEveryPageInOrder) {
  for (const char* name : {"e.md", "a.md", "c.md", "b.md", "d.md"}) {
    fake().put_file(std::string("docs/") + name, name);
  }
  fake().put_folder("docs/sub");
  storage::Operator o = op();
  storage::ListOptions two;
  // The limit is a page size and not a cap on the result: all six children arrive, in three pages
  // of two, and the listed folder itself comes first.
  two.limit = 2;
  auto entries = o.list("docs/", two);
  ASSERT_TRUE(entries) << entries.error().to_string();
  std::vector<std::string> paths;
  for (const auto& e : *entries) paths.push_back(e.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"docs/", "docs/a.md", "docs/b.md", "docs/c.md",
                                             "docs/d.md", "docs/e.md", "docs/sub/"}));
  EXPECT_TRUE(entries->front().metadata.is_dir());
  EXPECT_TRUE(entries->back().metadata.is_dir());
  // Each file holds its own name as content, so "a.md" is 4 bytes long.
  EXPECT_EQ(entries->at(1).metadata.content_length, 4u);
  EXPECT_TRUE(entries->at(1).metadata.last_modified.has_value());
  auto pages = fake().log_of("ListChildren");
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_NE(pages[0].target.find("&$top=2"), std::string::npos);
  // Each next page is requested exactly as the previous page linked it.
  for (std::size_t i = 1; i < pages.size(); ++i) {
    // The token counts the children already delivered: page 1 asks for 2 and page 2 for 4.
    EXPECT_NE(pages[i].target.find(fmt::format("$skiptoken={}", i * 2)), std::string::npos);
    EXPECT_EQ(pages[i].header("Authorization"), "Bearer test-token");
  }
  // One lookup serves the entry for the folder itself; the children's metadata comes from the
  // pages, without a request for each child.
  EXPECT_EQ(fake().log_of("GetItem").size(), 1u);

  auto root = o.list("");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->front().path, "/");
  EXPECT_EQ(root->at(1).path, "docs/");
}

// A missing folder is an error and not an empty listing, so a caller can tell the two apart.
TEST_F(SharePoint, ListingAMissingFolderIsNotFound) {
  storage::Operator o = op();
  auto missing = o.list("nope/");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::kNotFound);
  EXPECT_EQ(missing.error().operation(), "list");
}

TEST_F(SharePoint, RangedReadsSendTheRange) {
  fake().put_file("data.bin", "0123456789abcdefghij");
  storage::Operator o = op();
  storage::ReadOptions ranged;
  // HTTP ranges include their last byte: offset 10 with length 5 becomes 10 to 10 + 5 - 1 = 14.
  ranged.range = storage::ByteRange::of(10, 5);
  auto part = o.read("data.bin", ranged);
  ASSERT_TRUE(part) << part.error().to_string();
  EXPECT_EQ(part->to_string(), "abcde");
  EXPECT_EQ(fake().log_of("DownloadContent").back().header("Range"), "bytes=10-14");
  // A suffix range has no start offset. The last 3 of the 20 bytes are "hij", and the file size
  // need not be known to ask for them.
  ranged.range = storage::ByteRange::last(3);
  EXPECT_EQ(o.read("data.bin", ranged)->to_string(), "hij");
  EXPECT_EQ(fake().log_of("DownloadContent").back().header("Range"), "bytes=-3");
  EXPECT_EQ(o.read("data.bin")->to_string(), "0123456789abcdefghij");
  EXPECT_EQ(fake().log_of("DownloadContent").back().header("Range"), "bytes=0-");
  // Offset 100 lies past the 20 bytes. The read fails instead of returning an empty buffer, and
  // the error is permanent because a repeat would get the same answer.
  ranged.range = storage::ByteRange::from(100);
  auto beyond = o.read("data.bin", ranged);
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error().kind(), ErrorKind::kUnexpected);
  EXPECT_FALSE(beyond.error().is_temporary());
  auto missing = o.read("nope.bin");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::kNotFound);
}

// The redirect leads to another origin. The Range header must go along, or the whole file would
// come back, while the Authorization header must be left out.
TEST_F(SharePoint, RedirectedDownloadIsFollowedWithoutTheToken) {
  FakeGraph::Options options;
  options.redirect_downloads = true;
  start(options);
  fake().put_file("data.bin", "0123456789");
  storage::ReadOptions ranged;
  ranged.range = storage::ByteRange::of(2, 3);
  auto part = op().read("data.bin", ranged);
  ASSERT_TRUE(part) << part.error().to_string();
  EXPECT_EQ(part->to_string(), "234");
  auto graph = fake().log_of("DownloadContent");
  auto download = fake().log_of("Download");
  ASSERT_EQ(graph.size(), 1u);
  ASSERT_EQ(download.size(), 1u);
  EXPECT_EQ(graph[0].header("Authorization"), "Bearer test-token");
  EXPECT_FALSE(download[0].has_header("Authorization"));
  EXPECT_EQ(download[0].header("Range"), "bytes=2-4");
}

// A Location without a host is resolved against the request's own URL. It therefore stays on the
// Graph origin, and the second request needs the token again.
TEST_F(SharePoint, RedirectToAPathStaysOnGraphWithTheToken) {
  fake().put_file("data.bin", "0123456789");
  fake().add_fault(Fault{"DownloadContent",
                         302,
                         "",
                         {{"Location", "/v1.0/drives/b!drive-1/items/anchor:/data.bin:/content"}}});
  auto all = op().read("data.bin");
  ASSERT_TRUE(all) << all.error().to_string();
  EXPECT_EQ(all->to_string(), "0123456789");
  auto gets = fake().log_of("DownloadContent");
  ASSERT_EQ(gets.size(), 2u);
  EXPECT_EQ(gets[1].header("Authorization"), "Bearer test-token");
}

TEST_F(SharePoint, UploadsUpToTheLimitGoInOnePut) {
  storage::Operator o = op();
  // 4,194,304 bytes is 4 MiB, the largest size that still goes in one PUT. One byte more takes the
  // session path, as the next test shows.
  std::string content = pattern(4'194'304, 1);
  auto meta = o.write("big/one.bin", storage::Buffer(content));
  ASSERT_TRUE(meta) << meta.error().to_string();
  EXPECT_EQ(meta->content_length, 4'194'304u);
  EXPECT_EQ(meta->etag.value_or(""), fake().etag("big/one.bin"));
  auto puts = fake().log_of("UploadContent");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].header("Content-Length"), "4194304");
  EXPECT_EQ(puts[0].header("Content-Type"), "text/plain");
  EXPECT_NE(puts[0].target.find(":/content?@microsoft.graph.conflictBehavior=replace&$select="),
            std::string::npos);
  EXPECT_TRUE(fake().log_of("CreateUploadSession").empty());
  // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of content.
  EXPECT_TRUE(o.read("big/one.bin")->to_string() == content);

  // A new write of the same path replaces the file and gives a new entity tag.
  auto again = o.write("big/one.bin", storage::Buffer(std::string("small")));
  ASSERT_TRUE(again);
  EXPECT_NE(again->etag, meta->etag);
  EXPECT_EQ(*fake().file("big/one.bin"), "small");
  // An empty buffer still sends a PUT with length 0, since otherwise the file would not come into
  // being.
  auto empty = o.write("empty.md", storage::Buffer());
  ASSERT_TRUE(empty) << empty.error().to_string();
  EXPECT_EQ(fake().log_of("UploadContent").back().header("Content-Length"), "0");
  EXPECT_EQ(*fake().file("empty.md"), "");
  EXPECT_EQ(o.read("empty.md")->size(), 0u);
}

TEST_F(SharePoint, LargerUploadsGoThroughASessionInFragments) {
  storage::Operator o = op();
  struct Case {
    std::size_t size;
    std::vector<std::string> ranges;
  };
  // Fragments are 3,932,160 bytes, which is 12 times 320 KiB; Graph wants fragments in multiples
  // of 320 KiB. The first case is one byte over the single-PUT limit and leaves 262,145 bytes for
  // its second fragment. The second case is two full fragments plus one byte, so its last range
  // starts and ends at the same offset.
  const Case cases[] = {
      {4'194'305, {"bytes 0-3932159/4194305", "bytes 3932160-4194304/4194305"}},
      {7'864'321,
       {"bytes 0-3932159/7864321", "bytes 3932160-7864319/7864321",
        "bytes 7864320-7864320/7864321"}},
  };
  unsigned seed = 2;
  for (const Case& c : cases) {
    fake().clear_log();
    std::string content = pattern(c.size, seed++);
    std::string path = fmt::format("Notes/Big/file-{}.bin", c.size);
    // Handed over in several chunks, as a caller may hold it.
    storage::Buffer chunks(content.substr(0, 1000));
    // The seam at byte 1000 falls inside the first fragment, so the upload has to join chunks
    // instead of sending one fragment per chunk.
    chunks.append(storage::Buffer(content.substr(1000)));
    auto meta = o.write(path, chunks);
    ASSERT_TRUE(meta) << meta.error().to_string();
    EXPECT_TRUE(meta->is_file());
    EXPECT_EQ(meta->content_length, c.size);
    EXPECT_TRUE(fake().log_of("UploadContent").empty());
    auto session = fake().log_of("CreateUploadSession");
    ASSERT_EQ(session.size(), 1u);
    EXPECT_NE(
        session[0].target.find(fmt::format(":/Notes/Big/file-{}.bin:/createUploadSession", c.size)),
        std::string::npos);
    EXPECT_EQ(session[0].body, fmt::format("{{\"item\":{{\"@microsoft.graph.conflictBehavior\":"
                                           "\"replace\",\"name\":\"file-{}.bin\"}}}}",
                                           c.size));
    auto fragments = fake().log_of("UploadFragment");
    std::vector<std::string> ranges;
    for (const auto& f : fragments) {
      ranges.push_back(f.header("Content-Range"));
      // The upload URL from the session carries its own authorisation, so the token is not sent
      // along.
      EXPECT_FALSE(f.has_header("Authorization"));
    }
    EXPECT_EQ(ranges, c.ranges);
    EXPECT_EQ(fragments[0].header("Content-Length"), "3932160");
    auto back = o.read(path);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_TRUE(back->to_string() == content);
  }
}

// The content would need three fragments. After the first is refused no other may follow, since
// the server would be missing the bytes before it.
TEST_F(SharePoint, RefusedFragmentStopsTheUploadAndHidesTheUploadUrl) {
  storage::Operator o = op();
  fake().add_fault(Fault{"UploadFragment", 416, R"({"error":{"code":"invalidRange"}})"});
  auto meta = o.write("big.bin", storage::Buffer(pattern(7'864'321, 9)));
  ASSERT_FALSE(meta);
  EXPECT_EQ(meta.error().kind(), ErrorKind::kUnexpected);
  EXPECT_FALSE(meta.error().is_temporary());
  EXPECT_EQ(fake().log_of("UploadFragment").size(), 1u);
  std::string text = meta.error().to_string();
  EXPECT_EQ(text.find("tempauth"), std::string::npos) << text;
  EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
  EXPECT_EQ(text.find(fake().token()), std::string::npos) << text;
  // The error keeps the upload URL's host and path for diagnosis but drops the parts that grant
  // access.
  EXPECT_NE(text.find(fake().content_base() + "/upload/"), std::string::npos) << text;
  EXPECT_FALSE(fake().exists("big.bin"));
}

TEST_F(SharePoint, CopyIntoAMissingFolderAndOntoAnExistingFile) {
  fake().put_file("a.md", "A");
  fake().put_file("dst/b.md", "old");
  storage::Operator o = op();
  ASSERT_TRUE(o.copy("a.md", "new/a.md"));
  EXPECT_EQ(*fake().file("new/a.md"), "A");
  EXPECT_EQ(fake().log_of("CreateFolder").size(), 1u);
  for (const auto& m : fake().log_of("MonitorCopy")) EXPECT_FALSE(m.has_header("Authorization"));

  fake().clear_log();
  ASSERT_TRUE(o.copy("a.md", "dst/b.md"));
  EXPECT_EQ(*fake().file("dst/b.md"), "A");
  // The folder holds nothing but the target, so no intermediate item is left over from the copy.
  EXPECT_EQ(fake().children("dst"), (std::vector<std::string>{"b.md"}));
  // The old target was replaced only after the job had completed.
  EXPECT_TRUE(fake().log_of("DeleteItem").empty());
  auto log = ops_of(fake().log());
  auto completed = std::find(log.rbegin(), log.rend(), "MonitorCopy");
  auto moved = std::find(log.rbegin(), log.rend(), "MoveItem");
  ASSERT_NE(moved, log.rend());
  // Both iterators run backwards, so the smaller distance from the end is the later request. With
  // MoveItem last and MonitorCopy just before it, the distances are 0 and 1.
  EXPECT_LT(moved - log.rbegin(), completed - log.rbegin());

  auto missing = o.copy("nope.md", "c.md");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::kNotFound);
}

TEST_F(SharePoint, FailedCopyJobStopsAndLeavesTheTargetWhole) {
  fake().put_file("a.md", "A");
  fake().put_file("b.md", "old");
  fake().fail_copy_jobs(true);
  storage::Operator o = op();
  auto copied = o.copy("a.md", "b.md");
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error().message(), "the SharePoint copy job failed");
  EXPECT_EQ(copied.error().context_value("status").value_or(""), "failed");
  // The copy job ends before the existing target is touched, so a failed job leaves the old
  // content in place, and no partial copy remains beside it.
  EXPECT_EQ(*fake().file("b.md"), "old");
  EXPECT_EQ(fake().children(""), (std::vector<std::string>{"a.md", "b.md"}));
  EXPECT_LE(fake().log_of("MonitorCopy").size(), 3u);
}

TEST_F(SharePoint, CopyMonitorGivesUpAfterItsPolls) {
  FakeGraph::Options options;
  // The job would stay in progress for 1000 polls, far more than the policy set below allows.
  options.copy_polls_in_progress = 1000;
  start(options);
  fake().put_file("a.md", "A");
  auto b = backend();
  // The policy is one millisecond between polls and at most three polls. It is set on the backend
  // before the operator uses it.
  b->core()->copy_monitor = CopyMonitorPolicy{std::chrono::milliseconds(1), 3};
  auto copied = storage::Operator(b).copy("a.md", "c.md");
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error().message(), "Exceed monitoring timeout");
  EXPECT_EQ(fake().log_of("MonitorCopy").size(), 3u);
}

TEST_F(SharePoint, RefreshTokenModeFetchesAndRenewsItsToken) {
  fake().allow_refresh("refresh-0", 121);  // counts as run out one second after it arrives
  fake().put_file("a.md", "A");
  // The plus sign in the tenant has to be escaped as %2B in the token URL. No client secret is
  // given, and its field is then sent empty.
  auto b = backend({{"refresh_token", "refresh-0"}, {"client_id", "app"}, {"tenant_id", "t+1"}});
  storage::Operator o(b);
  ASSERT_TRUE(o.stat("a.md"));
  auto tokens = fake().log_of("Token");
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_NE(tokens[0].target.find("/identity/t%2B1/oauth2/v2.0/token"), std::string::npos);
  EXPECT_EQ(tokens[0].body,
            "client_id=app&client_secret=&scope=offline_access%20Sites.ReadWrite.All&"
            "refresh_token=refresh-0&grant_type=refresh_token");
  EXPECT_FALSE(tokens[0].has_header("Authorization"));
  // Later: the token has run out, and the rotated refresh token gets a new one.
  b->core()->clock = [] {
    auto t = storage::Timestamp::now();
    t.seconds += 5;
    return t;
  };
  ASSERT_TRUE(o.stat("a.md"));
  EXPECT_EQ(fake().log_of("Token").size(), 2u);
  EXPECT_NE(fake().log_of("Token")[1].body.find("refresh_token=refresh-"), std::string::npos);

  fake().add_fault(Fault{"Token", 400, R"({"error":"invalid_grant"})"});
  b->core()->clock = [] {
    auto t = storage::Timestamp::now();
    t.seconds += 500;
    return t;
  };
  // With the token run out and its renewal refused, the stat fails with the token endpoint's
  // answer as its message; the old token is not tried again.
  auto refused = o.stat("a.md");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::kUnexpected);
  EXPECT_EQ(refused.error().message(), R"({"error":"invalid_grant"})");
}

TEST_F(SharePoint, TokenGoesOnlyToTheGraphOrigin) {
  storage::Context ctx{std::make_shared<const net::Client>()};
  auto b = backend();
  // The backend is set up for the fake server, so even the public Graph host counts as foreign
  // here. The third URL starts with the configured root and does get the token.
  for (const std::string& url :
       {fake().content_base() + "/monitor/x", std::string("https://graph.microsoft.com/v1.0/x"),
        fake().graph_root() + "/../other"}) {
    auto request = storage::RequestBuilder("GET", url).finish();
    ASSERT_TRUE(request);
    // The stale header shows both duties of sign: it replaces the value for Graph and removes it
    // for other hosts, so a token left from an earlier request cannot travel on.
    request->request.headers.add("Authorization", "Bearer stale");
    ASSERT_TRUE(b->core()->sign(ctx, *request));
    bool graph = url.starts_with(fake().graph_root());
    EXPECT_EQ(request->request.headers.get("Authorization").value_or(""),
              graph ? "Bearer test-token" : "")
        << url;
  }
}

TEST_F(SharePoint, PresignIsRefusedAndObjectsSendNothingUntilUsed) {
  storage::Operator o = op();
  auto presigned = o.presign("a.md", storage::Operation::kRead, std::chrono::seconds(60));
  ASSERT_FALSE(presigned);
  EXPECT_EQ(presigned.error().kind(), ErrorKind::kUnsupported);
  // A writer and a lister can be created without contacting the server; even the share stays
  // unresolved until they are used.
  ASSERT_TRUE(o.writer("a.md"));
  ASSERT_TRUE(o.lister("/"));
  EXPECT_TRUE(fake().log().empty());
}

}  // namespace
}  // namespace vorn::sharepoint

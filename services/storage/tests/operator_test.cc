// The operator's checks and simulations, on the layer's own in-memory service.
#include <gtest/gtest.h>

#include "services/storage/storage.h"

namespace vorn::storage {
namespace {

// The listing test compares exact paths, so each call has to give an operator over an empty store,
// with nothing left by another test.
Operator memory() { return *default_registry().build("memory", {}); }

std::string text(const Buffer& b) { return b.to_string(); }

TEST(StorageOperator, WriteStatReadRoundTrip) {
  Operator op = memory();
  auto meta = op.write("notes/a.md", Buffer(std::string("# A\n")));
  ASSERT_TRUE(meta) << meta.error().to_string();
  // The text is four bytes: the hash, the space, the letter and the newline.
  EXPECT_EQ(meta->content_length, 4u);
  // The leading and doubled slashes are normalised away, so this must find the item written as
  // notes/a.md.
  auto stat = op.stat("/notes//a.md");
  ASSERT_TRUE(stat);
  EXPECT_TRUE(stat->is_file());
  EXPECT_EQ(stat->etag, meta->etag);
  EXPECT_EQ(text(*op.read("notes/a.md")), "# A\n");
  ReadOptions ranged;
  // The arguments are offset and length: two bytes from offset 2 of "# A\n" are "A\n".
  ranged.range = ByteRange::of(2, 2);
  EXPECT_EQ(text(*op.read("notes/a.md", ranged)), "A\n");
  // A suffix range counts from the end, so the last three of four bytes begin at offset 1, the
  // space.
  ranged.range = ByteRange::last(3);
  EXPECT_EQ(text(*op.read("notes/a.md", ranged)), " A\n");
  // No folder was created; writing a file below it is enough, and the folder is found without its
  // trailing slash.
  EXPECT_TRUE(op.stat("notes")->is_dir());
}

TEST(StorageOperator, ErrorsNameTheOperationServiceAndPath) {
  Operator op = memory();
  auto missing = op.stat("nope.md");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::kNotFound);
  // The whole text is compared, so a change to the order of kind, permanence, operation, context
  // or message breaks this test. The service comes before the path in the context.
  EXPECT_EQ(missing.error().to_string(),
            "NotFound (permanent) at stat, context: { service: memory, path: nope.md } => the "
            "item does not exist");
}

TEST(StorageOperator, RefusalsBeforeTheService) {
  Operator op = memory();
  // The source exists, so the refused renames and copies of a.txt below can't be failing merely
  // because it is missing.
  ASSERT_TRUE(op.write("a.txt", Buffer(std::string("x"))));
  struct Case {
    Result<void> outcome;
    ErrorKind kind;
    const char* message;
  };
  // Drops the value of a successful result and moves out the error of a failed one, so that reads,
  // writes and stats fit in the same table as calls that return no value.
  auto as_void = [](auto r) -> Result<void> {
    if (!r) return std::move(r).error();
    return {};
  };
  // The calls run while this table is built, before the loop checks any of them. A trailing slash
  // marks a folder, and an empty path means the root. Paths are compared after normalisation, so
  // "/a.txt" equals "a.txt", and " // " is trimmed down to the root. A ".." segment is refused,
  // not resolved, even where it would lead back to an existing file.
  const Case cases[] = {
      {as_void(op.read("docs/")), ErrorKind::kIsADirectory, "read path is a directory"},
      {as_void(op.write("docs/", Buffer())), ErrorKind::kIsADirectory, "write path is a directory"},
      {op.rename("docs/", "b.txt"), ErrorKind::kIsADirectory, "from path is a directory"},
      {op.rename("", "b.txt"), ErrorKind::kIsADirectory, "from path is a directory"},
      {op.rename("a.txt", "b/"), ErrorKind::kIsADirectory, "to path is a directory"},
      {op.rename("a.txt", "/a.txt"), ErrorKind::kIsSameFile, "from and to paths are same"},
      {op.copy("a.txt", "a.txt"), ErrorKind::kIsSameFile, "from and to paths are same"},
      {op.copy("a/", "b.txt"), ErrorKind::kIsADirectory, "from path is a directory"},
      {op.remove(""), ErrorKind::kPermissionDenied, "deleting the root folder is refused"},
      {op.remove("/"), ErrorKind::kPermissionDenied, "deleting the root folder is refused"},
      {op.remove(" // "), ErrorKind::kPermissionDenied, "deleting the root folder is refused"},
      {op.create_dir("docs"), ErrorKind::kNotADirectory, "create_dir path must end with \"/\""},
      {as_void(op.stat("a/../a.txt")), ErrorKind::kUnexpected,
       "path segments \".\" and \"..\" are not allowed"},
      {op.remove("x/./y"), ErrorKind::kUnexpected,
       "path segments \".\" and \"..\" are not allowed"},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.outcome) << c.message;
    EXPECT_EQ(c.outcome.error().kind(), c.kind) << c.message;
    EXPECT_EQ(c.outcome.error().message(), c.message);
    EXPECT_FALSE(c.outcome.error().is_temporary());
  }
  // None of the refused calls may have moved, deleted or overwritten the file.
  EXPECT_EQ(text(*op.read("a.txt")), "x");
}

TEST(StorageOperator, UndeclaredOptionsAreRefused) {
  Operator op = memory();
  StatOptions versioned;
  versioned.version = "v1";
  // Nothing is stored at "a", yet the expected kind is kUnsupported and not kNotFound: the option
  // is checked before the item is looked up.
  auto stat = op.stat("a", versioned);
  ASSERT_FALSE(stat);
  EXPECT_EQ(stat.error().kind(), ErrorKind::kUnsupported);
  EXPECT_EQ(stat.error().message(), "the service does not support stat with version");
  WriteOptions typed;
  typed.content_type = "text/plain";
  EXPECT_EQ(op.write("a", Buffer(), typed).error().kind(), ErrorKind::kUnsupported);
  CopyOptions guarded;
  guarded.if_not_exists = true;
  EXPECT_EQ(op.copy("a", "b", guarded).error().kind(), ErrorKind::kUnsupported);
  ListOptions limited;
  limited.limit = 5;
  EXPECT_EQ(op.list("/", limited).error().kind(), ErrorKind::kUnsupported);
  // Here the operation as a whole is undeclared, so the message names no option, unlike the stat
  // case above.
  auto presigned = op.presign("a", Operation::kRead, std::chrono::seconds(60));
  EXPECT_EQ(presigned.error().message(), "operation is not supported");
}

TEST(StorageOperator, OneShotWriterTakesOnePieceAndUploadsOnClose) {
  Operator op = memory();
  auto w = op.writer("w.txt");
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->write(Buffer(std::string("first"))));
  // The second piece is refused without spoiling the first: the close below still succeeds and
  // stores "first".
  auto second = w->write(Buffer(std::string("second")));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind(), ErrorKind::kUnsupported);
  EXPECT_FALSE(op.stat("w.txt"));  // nothing is stored before close
  ASSERT_TRUE(w->close());
  EXPECT_EQ(text(*op.read("w.txt")), "first");

  auto empty = op.writer("empty.txt");
  // Closing without a write still creates the item, with length zero.
  ASSERT_TRUE(empty->close());
  EXPECT_EQ(op.stat("empty.txt")->content_length, 0u);

  auto aborted = op.writer("gone.txt");
  ASSERT_TRUE(aborted->write(Buffer(std::string("x"))));
  // Abort discards the accepted piece, so the path never comes into being.
  aborted->abort();
  EXPECT_FALSE(op.stat("gone.txt"));
}

TEST(StorageOperator, ListingStartsWithTheFolderAndRecursionIsSimulated) {
  Operator op = memory();
  ASSERT_TRUE(op.write("a.txt", Buffer()));
  ASSERT_TRUE(op.write("d/b.txt", Buffer()));
  // Only files are written; the folders d/ and d/e/ in the expected listings follow from these
  // paths.
  ASSERT_TRUE(op.write("d/e/c.txt", Buffer()));
  auto paths = [](const std::vector<Entry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.path);
    return out;
  };
  auto flat = op.list("/");
  ASSERT_TRUE(flat);
  // The listed folder comes first, then its direct children. Nothing below d/ appears without the
  // recursive option.
  EXPECT_EQ(paths(*flat), (std::vector<std::string>{"/", "a.txt", "d/"}));
  ListOptions deep;
  deep.recursive = true;
  // The empty path and "/" both name the root, hence the same first entry as in the flat listing.
  auto all = op.list("", deep);
  ASSERT_TRUE(all);
  // Each folder comes before its own contents, and the nested d/e/ gets an entry of its own.
  EXPECT_EQ(paths(*all),
            (std::vector<std::string>{"/", "a.txt", "d/", "d/b.txt", "d/e/", "d/e/c.txt"}));
  // A folder that doesn't exist gives an error, not an empty list.
  auto missing = op.list("nope/");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::kNotFound);
}

TEST(StorageOperator, DeleteCopyAndRename) {
  Operator op = memory();
  ASSERT_TRUE(op.write("a.txt", Buffer(std::string("A"))));
  // The target's folder doesn't exist yet, and the copy must succeed without a create_dir call.
  ASSERT_TRUE(op.copy("a.txt", "sub/b.txt"));
  EXPECT_EQ(text(*op.read("sub/b.txt")), "A");
  ASSERT_TRUE(op.rename("sub/b.txt", "c.txt"));
  EXPECT_FALSE(op.stat("sub/b.txt"));
  ASSERT_TRUE(op.remove("c.txt"));
  ASSERT_TRUE(op.remove("c.txt"));  // already gone: no failure
  // The folder is named without its slash here and with it in the stat below; both spellings must
  // agree that it is gone.
  ASSERT_TRUE(op.remove("sub"));
  EXPECT_FALSE(op.stat("sub/"));
}

TEST(StorageRegistry, SchemesAreFoundWithoutRegardToCase) {
  Registry registry;
  // Counts factory runs. The expected total of one shows that has() answers without building
  // anything.
  int built = 0;
  registry.register_service("Demo", [&](const ServiceUri& uri) -> Result<Operator> {
    ++built;
    EXPECT_EQ(uri.options.at("k"), "v");
    return build_memory_operator(uri);
  });
  EXPECT_TRUE(registry.has("demo"));
  EXPECT_TRUE(registry.build("DEMO", {{"k", "v"}}));
  EXPECT_EQ(built, 1);
  // A new registry knows just what was registered in it, so any other scheme is an error, not a
  // fallback to the default registry.
  auto unknown = registry.build("sharepoint", {});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind(), ErrorKind::kUnsupported);
  // The memory() helper at the top depends on this registration.
  EXPECT_TRUE(default_registry().has("memory"));
}

}  // namespace
}  // namespace vorn::storage

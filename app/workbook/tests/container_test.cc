/*
 * Checks the workbook container at the level of bytes and through the packing and unpacking
 * functions. A small reader of the ZIP central directory shows how entries are stored,
 * independently of the code under test, and the 7z program, where installed, serves as a second
 * implementation in both directions. Other tests cover wrong passwords, changed ciphertext, entry
 * names that point outside the destination, manifest decoding and the replacement of a workbook
 * file. The last two check the folder in which sessions are unpacked.
 */
#include <cstdlib>

#include "app/workbook/tests/test_util.h"

namespace vorn::workbook::testing {
namespace {

// One central-directory record as the archive stores it.
struct CentralEntry {
  std::string name;
  int method = 0;
  int flags = 0;
  std::uint32_t crc = 0;
  int aes_version = 0;  // from the 0x9901 extra field, 0 when absent
  int aes_strength = 0;
  // -1 stands for absent, because 0 is a real ZIP method (stored).
  int aes_method = -1;
};

// Reads `n` bytes, at most four, as a little-endian number, from the highest byte down: 50 4b 05
// 06 gives 0x06054b50. The cast keeps bytes from 0x80 up from being sign-extended over the rest.
std::uint32_t le(const std::string& b, size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

// Finds the directory through the end record, which is 22 bytes long when the archive has no
// comment; with one, the signature check fails. Bytes 10 and 16 of that record give the entry
// count and the directory's offset. ZIP64 fields are not read.
std::vector<CentralEntry> central_entries(const std::string& b) {
  std::vector<CentralEntry> out;
  const size_t eocd = b.size() - 22;
  // EXPECT and not ASSERT: the ASSERT macros return without a value, which a function returning a
  // vector cannot do.
  EXPECT_EQ(le(b, eocd, 4), 0x06054b50u);
  size_t at = le(b, eocd + 16, 4);
  const auto count = le(b, eocd + 10, 2);
  for (std::uint32_t n = 0; n < count; ++n) {
    CentralEntry e;
    e.flags = static_cast<int>(le(b, at + 8, 2));
    e.method = static_cast<int>(le(b, at + 10, 2));
    e.crc = le(b, at + 16, 4);
    const auto name_len = le(b, at + 28, 2), extra_len = le(b, at + 30, 2);
    const auto comment_len = le(b, at + 32, 2);
    e.name = b.substr(at + 46, name_len);
    size_t x = at + 46 + name_len;
    // Each extra field is a 2-byte id, a 2-byte length and the data, so at least four bytes must
    // be left for another one.
    while (x + 4 <= at + 46 + name_len + extra_len) {
      const auto id = le(b, x, 2), len = le(b, x + 2, 2);
      if (id == 0x9901) {
        // After the 4-byte header the AES field holds the version (2 bytes), the vendor id (2, not
        // read here), the strength (1) and the real compression method (2), hence the offsets 4, 8
        // and 9.
        e.aes_version = static_cast<int>(le(b, x + 4, 2));
        e.aes_strength = static_cast<unsigned char>(b[x + 8]);
        e.aes_method = static_cast<int>(le(b, x + 9, 2));
      }
      x += 4 + len;
    }
    out.push_back(e);
    // A record is 46 fixed bytes followed by name, extra fields and comment, each of its own
    // length.
    at += 46 + name_len + extra_len + comment_len;
  }
  return out;
}

// The shell's `command -v` exits with 0 only when it finds the program; the tests that need 7z are
// skipped otherwise.
bool have_7z() { return std::system("command -v 7z >/dev/null 2>&1") == 0; }

class ContainerTest : public WorkbookTest {};

TEST_F(ContainerTest, EmptyWorkbookHoldsFolderAndManifestOnly) {
  auto bytes = new_workbook_bytes();
  ASSERT_TRUE(bytes.ok());
  auto entries = central_entries(*bytes);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, ".vorn/");
  // Method 0 is stored and 8 is deflate; bit 0 of the flags marks an encrypted entry.
  EXPECT_EQ(entries[0].method, 0);
  EXPECT_EQ(entries[1].name, ".vorn/manifest.json");
  EXPECT_EQ(entries[1].method, 8);
  EXPECT_EQ(entries[1].flags & 1, 0);

  write_text(dir_ / "e.vorn", *bytes);
  auto manifest = read_manifest_from_container(dir_ / "e.vorn");
  ASSERT_TRUE(manifest.ok());
  ASSERT_TRUE(manifest->has_value());
  EXPECT_EQ((*manifest)->version, 1);
  EXPECT_EQ((*manifest)->id.size(), 8u);
  EXPECT_TRUE((*manifest)->documents.empty());
  // The manifest file is five lines, no final line break.
  auto dir = extract_to_temp_dir(*bytes, std::nullopt);
  ASSERT_TRUE(dir.ok());
  EXPECT_EQ(read_text(dir->path() / ".vorn/manifest.json"),
            "{\n  \"version\": 1,\n  \"id\": \"" + (*manifest)->id + "\",\n  \"documents\": []\n}");
  EXPECT_FALSE(*vorn_is_workbook_encrypted((dir_ / "e.vorn").string()));
}

// The sources include an empty and a two-byte file, because small entries must be encrypted like
// large ones. Folder entries carry no data and stay plain.
TEST_F(ContainerTest, PasswordEncryptsEveryFileEntryAsStrictAe2) {
  const fs::path src = dir_ / "s";
  write_text(src / ".vorn/manifest.json", "{\"id\":\"x\"}");
  write_text(src / "doc-a/content.md", std::string(5000, 'a') + "tail");
  write_text(src / "doc-a/tiny.md", "hi");
  write_text(src / "doc-a/empty.md", "");
  fs::create_directories(src / "doc-b/empty-folder");

  auto bytes = pack_session_folder(src, std::string("pw"));
  ASSERT_TRUE(bytes.ok()) << bytes.message();
  int files = 0, folders = 0;
  for (const auto& e : central_entries(*bytes)) {
    if (e.name.back() == '/') {
      ++folders;
      EXPECT_EQ(e.method, 0) << e.name;
      EXPECT_EQ(e.flags & 1, 0) << e.name;
    } else {
      ++files;
      // Method 99 only says that the entry is AES-encrypted; the method really used, deflate,
      // stands in the extra field. Strength 3 is a 256-bit key, and version 2 leaves the CRC at
      // zero because the authentication code does its work.
      EXPECT_EQ(e.method, 99) << e.name;
      EXPECT_EQ(e.flags & 1, 1) << e.name;
      EXPECT_EQ(e.aes_version, 2) << e.name;
      EXPECT_EQ(e.aes_strength, 3) << e.name;
      EXPECT_EQ(e.aes_method, 8) << e.name;
      EXPECT_EQ(e.crc, 0u) << e.name;
    }
  }
  // The manifest, content.md, tiny.md and empty.md.
  EXPECT_EQ(files, 4);
  EXPECT_EQ(folders, 4);  // .vorn/, doc-a/, doc-b/, doc-b/empty-folder/

  write_text(dir_ / "enc.vorn", *bytes);
  EXPECT_TRUE(*vorn_is_workbook_encrypted((dir_ / "enc.vorn").string()));

  auto out = extract_to_temp_dir(*bytes, std::string("pw"));
  ASSERT_TRUE(out.ok()) << out.message();
  EXPECT_EQ(read_text(out->path() / "doc-a/content.md"), std::string(5000, 'a') + "tail");
  EXPECT_EQ(read_text(out->path() / "doc-a/tiny.md"), "hi");
  EXPECT_TRUE(fs::exists(out->path() / "doc-a/empty.md"));
  // An empty folder survives the round trip only because folders have entries of their own.
  EXPECT_TRUE(fs::is_directory(out->path() / "doc-b/empty-folder"));
}

TEST_F(ContainerTest, FolderEntryComesBeforeItsContent) {
  const fs::path src = dir_ / "s";
  write_text(src / "a/b/c.txt", "x");
  auto bytes = pack_session_folder(src, std::nullopt);
  ASSERT_TRUE(bytes.ok());
  std::vector<std::string> names;
  for (const auto& e : central_entries(*bytes)) names.push_back(e.name);
  // Every parent comes before what it contains, so a reader that unpacks in order finds the folder
  // already made.
  EXPECT_EQ(names, (std::vector<std::string>{"a/", "a/b/", "a/b/c.txt"}));
}

// A missing and a wrong password give different fixed texts. The successful unpacking of the plain
// archive is a temporary whose folder goes at the end of its statement, so the temp root must be
// empty at the last check.
TEST_F(ContainerTest, PasswordErrors) {
  const fs::path src = dir_ / "s";
  write_text(src / ".vorn/manifest.json", "{}");
  auto enc = pack_session_folder(src, std::string("right"));
  auto plain = pack_session_folder(src, std::nullopt);
  ASSERT_TRUE(enc.ok() && plain.ok());

  auto missing = extract_to_temp_dir(*enc, std::nullopt);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.message(), "WORKBOOK_PASSWORD_REQUIRED");
  auto wrong = extract_to_temp_dir(*enc, std::string("wrong"));
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.message(), "WORKBOOK_BAD_PASSWORD");
  // A password for a plain workbook is ignored.
  EXPECT_TRUE(extract_to_temp_dir(*plain, std::string("any")).ok());
  // A failed extraction leaves no folder behind.
  EXPECT_EQ(temp_root_entries(), 0u);
}

TEST_F(ContainerTest, TamperedCiphertextIsRejected) {
  const fs::path src = dir_ / "s";
  write_text(src / "f.txt", std::string(200, 'z'));
  auto enc = pack_session_folder(src, std::string("pw"));
  ASSERT_TRUE(enc.ok());
  std::string bad = *enc;
  // 30 bytes of local header, 5 of the name "f.txt", 11 of the AES extra field, 16 of salt and 2
  // of password verifier come before the ciphertext; 3 more reach its fourth byte, at offset 67.
  // Salt and verifier stay intact, so the password is accepted and the change has to be noticed
  // later.
  bad[30 + 5 + 11 + 16 + 2 + 3] ^= 0x01;  // inside the ciphertext of the only entry
  auto out = extract_to_temp_dir(bad, std::string("pw"));
  EXPECT_FALSE(out.ok());
}

// Names that would leave the destination are skipped without an error.
TEST_F(ContainerTest, UnsafeEntryNamesAreSkipped) {
  struct Case {
    std::string name;
    std::optional<std::string> lands_at;
  };
  // "a/../b.txt" is skipped although it would end up inside the destination: a ".." anywhere is
  // enough. Drive prefixes are refused too, even though they are ordinary names on this system. A
  // "." part is dropped, and a backslash counts as a separator.
  const std::vector<Case> cases = {
      {"../evil.txt", std::nullopt}, {"a/../b.txt", std::nullopt},  {"/x/y.txt", std::nullopt},
      {"\\x\\y.txt", std::nullopt},  {"C:/win.txt", std::nullopt},  {"c:evil.txt", std::nullopt},
      {"a/./ok.txt", "a/ok.txt"},    {"a\\back.txt", "a/back.txt"}, {"plain.txt", "plain.txt"},
  };
  auto writer = ZipWriter::to_memory();
  ASSERT_TRUE(writer.ok());
  // The writer accepts all of these names, so it is the unpacking that has to sort them out.
  for (const auto& c : cases) ASSERT_TRUE(writer->add_file(c.name, "data", {}).ok()) << c.name;
  auto bytes = writer->finish();
  ASSERT_TRUE(bytes.ok());
  // Two levels deep, so that "../evil.txt" would land in dir_/deep, where the count below would
  // notice it.
  const fs::path dest = dir_ / "deep/dest";
  fs::create_directories(dest);
  ASSERT_TRUE(extract_zip_entries(*bytes, std::nullopt, dest).ok());
  std::size_t expected = 0;
  for (const auto& c : cases) {
    if (c.lands_at) {
      ++expected;
      EXPECT_EQ(read_text(dest / *c.lands_at), "data") << c.name;
    }
  }
  std::size_t written = 0;
  // Walks from the parent of the destination, not from the destination itself. Three files are
  // expected: a/ok.txt, a/back.txt and plain.txt.
  for (const auto& e : fs::recursive_directory_iterator(dir_ / "deep")) {
    if (e.is_regular_file()) ++written;
  }
  EXPECT_EQ(written, expected);
  EXPECT_FALSE(fs::exists(dir_ / "evil.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "deep/evil.txt"));
}

TEST_F(ContainerTest, ReadManifestFromContainer) {
  // Encrypted, or without the manifest entry: no manifest, not an error.
  auto enc = make_workbook("enc.vorn", manifest_of({}), {}, std::string("pw"));
  auto r1 = read_manifest_from_container(enc);
  ASSERT_TRUE(r1.ok());
  EXPECT_FALSE(r1->has_value());

  const fs::path src = dir_ / "nozip";
  write_text(src / "other.txt", "x");
  write_text(dir_ / "nomanifest.zip", *pack_session_folder(src, std::nullopt));
  auto r2 = read_manifest_from_container(dir_ / "nomanifest.zip");
  ASSERT_TRUE(r2.ok());
  EXPECT_FALSE(r2->has_value());

  // A file that is no archive, or is not there at all, is an error, unlike the two cases above.
  write_text(dir_ / "text.vorn", "just text");
  EXPECT_FALSE(read_manifest_from_container(dir_ / "text.vorn").ok());
  EXPECT_FALSE(read_manifest_from_container(dir_ / "missing.vorn").ok());
}

TEST_F(ContainerTest, ManifestDecoding) {
  struct Case {
    std::string text;
    bool ok;
  };
  // Unknown members are accepted, a missing "documents" is not, and a document may be written as
  // an array of its values instead of an object. Version 300 is refused although the JSON is well
  // formed.
  const std::vector<Case> cases = {
      {R"({"version":1,"id":"a","documents":[]})", true},
      {R"({"version":1,"id":"a","documents":[],"extra":5})", true},
      {R"({"version":300,"id":"a","documents":[]})", false},
      {R"({"version":1,"id":"a"})", false},
      {R"({"version":1,"id":"a","documents":[["doc-1","N","note"]]})", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_record<WorkbookManifest>(c.text).ok(), c.ok) << c.text;
  }
  auto m = parse_record<WorkbookManifest>(R"({"version":1,"id":"a","documents":[],"x":1})");
  // An unknown member is accepted when read but is gone once the manifest is written again.
  EXPECT_EQ(manifest_to_pretty(*m).find("\"x\""), std::string::npos);
}

TEST_F(ContainerTest, SevenZipReadsOurEncryptedWorkbook) {
  if (!have_7z()) GTEST_SKIP() << "7z is not installed";
  const fs::path src = dir_ / "s";
  write_text(src / ".vorn/manifest.json", R"({"id":"x"})");
  write_text(src / "doc-a/content.md", std::string(3000, 'q'));
  write_text(src / "doc-a/s.md", "tiny");
  // The space and the "@" check that the password reaches key derivation unchanged; in the command
  // below, single quotes keep the shell from splitting it.
  auto bytes = pack_session_folder(src, std::string("p@ss word"));
  ASSERT_TRUE(bytes.ok());
  write_text(dir_ / "w.vorn", *bytes);
  const std::string cmd =
      "cd '" + dir_.string() + "' && 7z x -y '-pp@ss word' -oout w.vorn >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(read_text(dir_ / "out/doc-a/content.md"), std::string(3000, 'q'));
  EXPECT_EQ(read_text(dir_ / "out/doc-a/s.md"), "tiny");
  EXPECT_EQ(read_text(dir_ / "out/.vorn/manifest.json"), R"({"id":"x"})");
}

TEST_F(ContainerTest, WeReadSevenZipAesArchive) {
  if (!have_7z()) GTEST_SKIP() << "7z is not installed";
  const fs::path src = dir_ / "s";
  std::string big;
  // Changing digits give a long text that is not one repeated character, unlike the contents used
  // in the other tests.
  for (int i = 0; i < 4000; ++i) big += std::to_string(i * 7919) + ",";
  write_text(src / ".vorn/manifest.json", R"({"version":1,"id":"abc","documents":[]})");
  write_text(src / "doc-a/content.md", big);
  write_text(src / "doc-a/s.txt", "short");
  const std::string cmd =
      "cd '" + src.string() + "' && 7z a -tzip -mem=AES256 -psecret ../seven.zip . >/dev/null 2>&1";
  // The command runs inside the source folder, so entry names start there, and it writes the
  // archive one level up so that it does not pack itself.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  auto bytes = read_file(dir_ / "seven.zip");
  ASSERT_TRUE(bytes.ok());
  EXPECT_TRUE(*zip_has_encrypted_entries(*bytes));
  auto out = extract_to_temp_dir(*bytes, std::string("secret"));
  ASSERT_TRUE(out.ok()) << out.message();
  EXPECT_EQ(read_text(out->path() / "doc-a/content.md"), big);
  EXPECT_EQ(read_text(out->path() / "doc-a/s.txt"), "short");
  auto wrong = extract_to_temp_dir(*bytes, std::string("nope"));
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.message(), "WORKBOOK_BAD_PASSWORD");
}

TEST_F(ContainerTest, ReplaceWorkbookFileLeavesNoTempFileAndNeedsAManifest) {
  const fs::path book = dir_ / "books/B.vorn";
  // The old content need not be a workbook; only the new bytes are examined for a manifest.
  write_text(book, "old");
  auto bytes = new_workbook_bytes();
  ASSERT_TRUE(bytes.ok());
  ASSERT_TRUE(replace_workbook_file(book, *bytes).ok());
  EXPECT_EQ(read_text(book), *bytes);
  EXPECT_TRUE(temp_files_beside(book).empty());

  // An archive without a manifest never takes a workbook's place.
  auto writer = ZipWriter::to_memory();
  ASSERT_TRUE(writer->add_file("doc-a/views.json", "{}", {}).ok());
  auto bare = writer->finish();
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(replace_workbook_file(book, *bare).message(), "Workbook manifest not found");
  // The refusal must leave the earlier workbook complete and, as the next check shows, no
  // temporary file beside it.
  EXPECT_EQ(read_text(book), *bytes);
  EXPECT_TRUE(temp_files_beside(book).empty());
}

TEST(TempRoot, IsPrivateToTheUser) {
  auto root = platform::workbook_temp_root();
  ASSERT_TRUE(root.ok());
  struct stat st {};
  // lstat does not follow links, so a link to a suitable folder would fail the checks below.
  ASSERT_EQ(::lstat(root->c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mask takes in the setuid, setgid and sticky bits too, so the mode must be exactly 0700.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_uid, ::getuid());
}

TEST(TempRoot, RefusesALinkInItsPlace) {
  std::string templ = (fs::temp_directory_path() / "vorn-root-XXXXXX").string();
  // mkdtemp writes the generated name over the X characters, so it needs the string's own buffer,
  // and `templ` is the real path only after this call.
  ASSERT_NE(::mkdtemp(templ.data()), nullptr);
  const fs::path base = templ;
  fs::create_directories(base / "elsewhere");
  // The link carries the name the temp root gets below TMPDIR, "vorn-" and the user id, so the
  // function meets it in place of its folder.
  fs::create_directory_symlink(base / "elsewhere", base / ("vorn-" + std::to_string(::getuid())));
  const char* old = getenv("TMPDIR");
  // Copied before setenv, which may invalidate the pointer returned by getenv.
  std::string saved = old ? old : "";
  setenv("TMPDIR", base.c_str(), 1);
  // EXPECT lets the test go on after a failure; an ASSERT would return and leave TMPDIR changed
  // for the tests that follow.
  EXPECT_FALSE(platform::workbook_temp_root().ok());
  if (old) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    // A variable that was not set before is removed again, which is not the same as leaving it
    // empty.
    unsetenv("TMPDIR");
  }
  fs::remove_all(base);
}

}  // namespace
}  // namespace vorn::workbook::testing

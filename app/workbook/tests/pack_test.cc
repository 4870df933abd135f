// Packing on several threads against one thread and against libzip's writer as a reference, and
// unpacking in batches stopping at the first bad entry.
#include <fcntl.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <map>
#include <random>

#include <zip.h>

#include "app/workbook/tests/test_util.h"
#include "app/workbook/zip_container.h"

namespace vorn::workbook::testing {
namespace {

class PackTest : public WorkbookTest {
 protected:
  // A session-like tree: nested and empty folders, an empty file, a non-ASCII name, text that
  // compresses, random bytes that do not, and enough small files to spread over the workers.
  fs::path make_tree() {
    const fs::path src = dir_ / "src";
    write_text(src / ".vorn/manifest.json", R"({"version":1,"id":"abc","documents":[]})");
    std::string text;
    for (int i = 0; i < 60000; ++i) text += "row " + std::to_string(i * 31) + "\n";
    write_text(src / "doc-1/content.md", text);
    std::mt19937_64 rng(7);
    std::string noise(700000, '\0');
    for (char& c : noise) c = static_cast<char>(rng());
    write_text(src / "doc-1/assets/image-0.png", noise);
    write_text(src / "doc-1/assets/empty.bin", "");
    write_text(src / "doc-2/caf\xC3\xA9 notes.md", "accented name");
    fs::create_directories(src / "doc-3/empty-folder");
    for (int i = 0; i < 40; ++i) {
      write_text(src / "doc-4" / ("part-" + std::to_string(i) + ".md"), std::string(i * 97, 'x'));
    }
    return src;
  }
};

std::uint32_t le(const std::string& b, size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

// The archive with every entry's DOS time and date zeroed (local headers and central directory).
// Where each entry's central record starts, in directory order.
std::vector<size_t> central_records(const std::string& b) {
  std::vector<size_t> out;
  const size_t eocd = b.size() - 22;
  size_t at = le(b, eocd + 16, 4);
  for (std::uint32_t n = 0, count = le(b, eocd + 10, 2); n < count; ++n) {
    out.push_back(at);
    at += 46 + le(b, at + 28, 2) + le(b, at + 30, 2) + le(b, at + 32, 2);
  }
  return out;
}

std::string without_times(std::string b) {
  for (const size_t at : central_records(b)) {
    const size_t local = le(b, at + 42, 4);
    b.replace(at + 12, 4, 4, '\0');
    b.replace(local + 10, 4, 4, '\0');
  }
  return b;
}

std::vector<std::string> entry_names(const std::string& b) {
  std::vector<std::string> out;
  for (const size_t at : central_records(b)) out.push_back(b.substr(at + 46, le(b, at + 28, 2)));
  return out;
}

// a.txt, b.txt and c.txt of 5,000 bytes each under "src"; the tests damage the middle one.
fs::path write_three_files(const fs::path& dir) {
  const fs::path src = dir / "src";
  for (const char c : {'a', 'b', 'c'})
    write_text(src / (std::string(1, c) + ".txt"), std::string(5000, c));
  return src;
}

size_t index_of(const std::vector<std::string>& names, const std::string& name) {
  return static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin());
}

// The three files packed, with where "b.txt", the entry the damage tests spoil, stands in it.
struct PackedB {
  std::string bytes;
  std::vector<std::string> names;
  size_t b_at = 0;
  size_t central = 0;  // its central record
  size_t local = 0;    // its local header
};

void pack_three(const fs::path& src, const std::optional<std::string>& password, PackedB* out) {
  auto bytes = pack_folder_to_zip(src, PackOptions{password, 0, std::nullopt});
  ASSERT_TRUE(bytes.ok()) << bytes.message();
  out->bytes = *bytes;
  out->names = entry_names(out->bytes);
  out->b_at = index_of(out->names, "b.txt");
  ASSERT_LT(out->b_at, out->names.size());
  out->central = central_records(out->bytes)[out->b_at];
  out->local = le(out->bytes, out->central + 42, 4);
}

// Unpacking `bad` fails and writes the entries before "b.txt", none after it.
void expect_stops_at_b(const PackedB& packed, const std::string& bad,
                       const std::optional<std::string>& password, const fs::path& dest) {
  fs::create_directories(dest);
  EXPECT_FALSE(extract_zip_entries(bad, password, dest).ok()) << dest;
  for (size_t n = 0; n < packed.names.size(); ++n) {
    EXPECT_EQ(fs::exists(dest / packed.names[n]), n < packed.b_at)
        << dest << " " << packed.names[n];
  }
}

// The same walk written by libzip (Deflate 6 on files, folders stored), as a reference for our
// writer's bytes.
void libzip_walk(zip_t* za, const fs::path& base, const fs::path& folder,
                 std::deque<std::string>& kept) {
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string rel = e.path().lexically_relative(base).generic_string();
    if (fs::is_directory(e.path())) {
      const zip_int64_t idx = zip_dir_add(za, (rel + "/").c_str(), ZIP_FL_ENC_UTF_8);
      ASSERT_GE(idx, 0);
      ASSERT_EQ(zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_STORE, 0), 0);
      ASSERT_NO_FATAL_FAILURE(libzip_walk(za, base, e.path(), kept));
      continue;
    }
    kept.push_back(read_text(e.path()));  // libzip reads it at zip_close
    zip_source_t* src = zip_source_buffer(za, kept.back().data(), kept.back().size(), 0);
    ASSERT_NE(src, nullptr);
    const zip_int64_t idx = zip_file_add(za, rel.c_str(), src, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(idx, 0);
    ASSERT_EQ(zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 6), 0);
  }
}

std::string libzip_pack(const fs::path& folder, const fs::path& out) {
  int code = 0;
  zip_t* za = zip_open(out.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  EXPECT_NE(za, nullptr);
  if (!za) return {};
  std::deque<std::string> kept;
  libzip_walk(za, folder, folder, kept);
  EXPECT_EQ(zip_close(za), 0);
  return read_text(out);
}

// Every file under `root` with its bytes, and every folder, by relative name.
std::map<std::string, std::string> tree_of(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = e.path().lexically_relative(root).generic_string();
    out[rel] = e.is_directory() ? "<folder>" : read_text(e.path());
  }
  return out;
}

TEST_F(PackTest, PlainArchiveIsTheSameOnAnyNumberOfThreadsAndMatchesLibzip) {
  const fs::path src = make_tree();
  const std::time_t when = 1'780'000'000;
  auto one = pack_folder_to_zip(src, PackOptions{std::nullopt, 1, when});
  auto many = pack_folder_to_zip(src, PackOptions{std::nullopt, 8, when});
  ASSERT_TRUE(one.ok()) << one.message();
  ASSERT_TRUE(many.ok()) << many.message();
  EXPECT_EQ(*one, *many);

  const std::string reference = libzip_pack(src, dir_ / "reference.zip");
  EXPECT_EQ(without_times(*many), without_times(reference));

  auto out = extract_to_temp_dir(*many, std::nullopt);
  ASSERT_TRUE(out.ok()) << out.message();
  EXPECT_EQ(tree_of(out->path()), tree_of(src));
}

TEST_F(PackTest, EncryptedArchiveHoldsTheSameEntriesOnAnyNumberOfThreads) {
  const fs::path src = make_tree();
  auto one = pack_folder_to_zip(src, PackOptions{std::string("pw 1"), 1, std::nullopt});
  auto many = pack_folder_to_zip(src, PackOptions{std::string("pw 1"), 8, std::nullopt});
  ASSERT_TRUE(one.ok()) << one.message();
  ASSERT_TRUE(many.ok()) << many.message();
  EXPECT_EQ(entry_names(*one), entry_names(*many));
  EXPECT_EQ(one->size(), many->size());  // same Deflate data; only salts and MACs differ
  for (const std::string* bytes : {&*one, &*many}) {
    auto out = extract_to_temp_dir(*bytes, std::string("pw 1"));
    ASSERT_TRUE(out.ok()) << out.message();
    EXPECT_EQ(tree_of(out->path()), tree_of(src));
  }
  if (std::system("command -v 7z >/dev/null 2>&1") != 0) GTEST_SKIP() << "7z is not installed";
  write_text(dir_ / "many.vorn", *many);
  const std::string cmd = "7z t '-ppw 1' '" + (dir_ / "many.vorn").string() + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

// An archive written into a file, its unchanged entries copied by range out of an earlier one:
// the same bytes as in memory, and the entries the writer reports are what its directory holds.
TEST_F(PackTest, AnArchiveWrittenToAFileReportsItsDirectory) {
  const fs::path src = make_tree();
  const std::time_t when = 1'780'000'000;
  for (const auto& password : {std::optional<std::string>(), std::optional<std::string>("pw 1")}) {
    SCOPED_TRACE(password ? "encrypted" : "plain");
    auto earlier = pack_folder_to_zip(src, PackOptions{password, 0, when});
    ASSERT_TRUE(earlier.ok()) << earlier.message();
    write_text(dir_ / "earlier.zip", *earlier);
    // Every file but the note is taken from the earlier archive, as a save does.
    RawReuse reuse;
    auto stored = read_stored_entries(*earlier);
    ASSERT_TRUE(stored.ok()) << stored.message();
    for (auto& e : *stored) {
      if (e.folder() || e.name == "doc-1/content.md") continue;
      const std::string name = e.name;
      reuse.entries.emplace(name, std::make_pair(std::move(e), *file_stamp(src / name)));
    }
    FileDescriptor earlier_fd(::open((dir_ / "earlier.zip").c_str(), O_RDONLY));
    reuse.fd = earlier_fd.get();
    FileDescriptor out(::open((dir_ / "out.zip").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    PackOptions options{password, 0, when};
    options.reuse = &reuse;
    auto written = pack_folder_to_file(src, options, out.get());
    ASSERT_TRUE(written.ok()) << written.message();
    out = FileDescriptor();
    const std::string bytes = read_text(dir_ / "out.zip");
    auto read = read_stored_entries(bytes);
    ASSERT_TRUE(read.ok()) << read.message();
    ASSERT_EQ(written->size(), read->size());
    for (size_t i = 0; i < read->size(); ++i) {
      const StoredEntry& w = (*written)[i];
      const StoredEntry& r = (*read)[i];
      EXPECT_EQ(std::tie(w.name, w.flags, w.method, w.crc, w.size, w.comp_size, w.data_offset,
                         w.encrypted, w.seal, w.aes_vendor, w.aes_strength, w.aes_method),
                std::tie(r.name, r.flags, r.method, r.crc, r.size, r.comp_size, r.data_offset,
                         r.encrypted, r.seal, r.aes_vendor, r.aes_strength, r.aes_method))
          << r.name;
    }
    if (!password) {
      EXPECT_EQ(bytes, *earlier);  // the same archive, with the note packed again
    }
    auto unpacked = extract_to_temp_dir(bytes, password);
    ASSERT_TRUE(unpacked.ok()) << unpacked.message();
    EXPECT_EQ(tree_of(unpacked->path()), tree_of(src));
  }
}

// Passwords up to and past the HMAC block size (64 bytes), checked by 7-Zip (which takes at
// most 99 characters).
TEST_F(PackTest, SevenZipReadsEntriesSealedWithLongPasswords) {
  if (std::system("command -v 7z >/dev/null 2>&1") != 0) GTEST_SKIP() << "7z is not installed";
  const fs::path src = dir_ / "src";
  write_text(src / "a.txt", std::string(3000, 'a'));
  for (const std::string& password : {std::string(63, 'p'), std::string(64, 'q'),
                                      std::string(65, 'r'), std::string(98, 's') + "!"}) {
    auto bytes = pack_folder_to_zip(src, PackOptions{password, 0, std::nullopt});
    ASSERT_TRUE(bytes.ok()) << bytes.message();
    write_text(dir_ / "long.vorn", *bytes);
    const std::string cmd =
        "7z t '-p" + password + "' '" + (dir_ / "long.vorn").string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << password.size();
  }
}

// Entries before a damaged one are written, none after it, with any number of entries decoded
// at once.
TEST_F(PackTest, UnpackingStopsAtTheFirstDamagedEntry) {
  const fs::path src = write_three_files(dir_);
  for (const auto& password : {std::optional<std::string>(), std::optional<std::string>("pw")}) {
    PackedB p;
    ASSERT_NO_FATAL_FAILURE(pack_three(src, password, &p));
    // The middle of the entry's data.
    const size_t data = p.local + 30 + le(p.bytes, p.local + 26, 2) + le(p.bytes, p.local + 28, 2);
    std::string bad = p.bytes;
    bad[data + le(p.bytes, p.central + 20, 4) / 2] ^= 0x5A;
    expect_stops_at_b(p, bad, password, dir_ / (password ? "enc" : "plain"));
  }
}

// A declared size that differs from the data by one byte either way fails the entry, whether its
// bytes are decoded into a batch's buffer or not, and nothing after it is written.
TEST_F(PackTest, UnpackingRefusesAnEntryLongerOrShorterThanDeclared) {
  const fs::path src = write_three_files(dir_);
  for (const auto& password : {std::optional<std::string>(), std::optional<std::string>("pw")}) {
    PackedB p;
    ASSERT_NO_FATAL_FAILURE(pack_three(src, password, &p));
    for (int delta : {-1, 1}) {
      std::string bad = p.bytes;
      const std::uint32_t size = le(p.bytes, p.central + 24, 4) + static_cast<std::uint32_t>(delta);
      for (int k = 0; k < 4; ++k) {
        bad[p.central + 24 + k] = static_cast<char>(size >> (8 * k));
        bad[p.local + 22 + k] = static_cast<char>(size >> (8 * k));
      }
      expect_stops_at_b(
          p, bad, password,
          dir_ / ((password ? "enc" : "plain") + std::string(delta < 0 ? "-short" : "-long")));
    }
  }
}

}  // namespace
}  // namespace vorn::workbook::testing

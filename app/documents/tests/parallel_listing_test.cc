/*
 * Checks that loading item records on several threads gives the same items in the same order as
 * loading them one by one. make_library builds a tree with ordinary and damaged files,
 * collect_item_files fixes the order of the paths, and sequential_records turns them into the
 * reference. load_item_records must equal that reference for each worker count tried. The full
 * listing must equal it after a stable sort by lower_key.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/documents/documents.h"
#include "app/documents/internal.h"
#include "app/documents/tests/temp_library.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write;

// The output depends on n and rows alone, so a rebuilt library has the same content. "done" is set
// on every third row, which leaves gaps in that column: with four rows, row 0 has true, row 3 has
// false, and rows 1 and 2 have no value.
std::string list_file(int n, int rows) {
  DocumentPayload p;
  p.tags = {"t" + std::to_string(n % 3)};
  p.markdown = "# List " + std::to_string(n) + "\n";
  for (int i = 0; i < rows; ++i) {
    Json row = Json::object();
    row["id"] = "r" + std::to_string(i);
    row["title"] = "Row " + std::to_string(i) + " of list " + std::to_string(n);
    if (i % 3 == 0) row["done"] = i % 2 == 0;
    row["n"] = i * 0.5;
    p.rows.push_back(std::move(row));
  }
  return serialize_list_table(p);
}

// Nested folders with notes and lists whose names differ only in case, notes that are not
// UTF-8, pipes where files are expected, dangling links and damaged lists of every kind.
void make_library(const fs::path& lib) {
  for (int n = 0; n < 120; ++n) {
    // Even numbers go directly into F0 or F2, odd ones into Deep/er below F1 or F3.
    const fs::path folder = lib / ("F" + std::to_string(n % 4)) / (n % 2 ? "Deep/er" : "");
    // Numbers 40 to 79 get a lower-case "note", so "Note 0" and "note 0" end up side by side in
    // F0. Numbers from 80 on repeat the names of 0 to 39 in the same folders and replace those
    // files. Sizes grow with n, so loads take unequal time and workers can finish out of order.
    write(folder / ((n / 40 % 2 ? "note " : "Note ") + std::to_string(n % 40) + ".md"),
          "# Note " + std::to_string(n) + "\n" + std::string(n * 37, 'x'));
    if (n % 6 == 0) {
      write(folder / ("List " + std::to_string(n) + ".table.json"), list_file(n, n * 3));
    }
  }
  write(lib / "bin.md", "ok \xff\xfe");
  write(lib / "F1" / "empty.md", "");
  ::mkfifo((lib / "pipe.md").c_str(), 0600);
  ::mkfifo((lib / "F2" / "pipe.table.json").c_str(), 0600);
  // The target is never created, so the link has a note's name but cannot be opened. The directory
  // folder.md below likewise has the name of a note without being a file.
  fs::create_symlink(lib / "nowhere.md", lib / "dangling.md");
  fs::create_directory(lib / "F3" / "folder.md");
  const std::string good = list_file(7, 4);
  // The damage ranges from text that is not JSON to valid JSON with a wrong type, a repeated key
  // or a row that is not an array. Late is complete but has its rows before the columns that name
  // their cells.
  const std::pair<const char*, std::string> damaged[] = {
      {"F0/Truncated.table.json", good.substr(0, good.size() / 2)},
      {"F0/Garbage.table.json", "not json"},
      {"F1/Empty.table.json", ""},
      {"F1/Wrong.table.json", R"({"tags":[],"markdown":1,"columns":[],"rows":[]})"},
      {"F2/Twice.table.json", R"({"tags":[],"tags":[],"markdown":"","columns":[],"rows":[]})"},
      {"F2/Late.table.json",
       R"({"tags":[],"markdown":"m","rows":[["a",null],["b",2]],"columns":["id","v"]})"},
      {"F3/Array.table.json", R"([["x"],"md",["id"],[["r1"],["r2"]]])"},
      {"F3/Bad row.table.json", R"({"tags":[],"markdown":"","columns":["id"],"rows":[1]})"},
  };
  for (const auto& [name, text] : damaged) write(lib / name, text);
}

std::vector<LibraryItem> sequential_records(const fs::path& lib,
                                            const std::vector<fs::path>& files) {
  std::vector<LibraryItem> items;
  for (const auto& file : files) {
    // A path that yields no record is skipped, so the reference can be shorter than files. The
    // threaded loader has to drop the same paths without leaving gaps.
    if (auto item = load_item_record(lib, file)) items.push_back(std::move(*item));
  }
  return items;
}

TEST(ParallelListing, SameItemsInTheSameOrderAsOneThread) {
  TempDir dir;
  make_library(dir.path());
  std::vector<fs::path> files;
  ASSERT_TRUE(collect_item_files(dir.path(), files).ok());
  const auto reference = sequential_records(dir.path(), files);
  // Guards the comparisons below, which would also pass if both sides were empty.
  ASSERT_GT(reference.size(), 100u);
  for (std::size_t workers : {1, 2, 3, 8, 64}) {
    EXPECT_EQ(documents_detail::load_item_records(dir.path(), files, workers), reference)
        << workers << " workers";
  }

  // The whole listing against the same records sorted the plain way.
  std::vector<std::pair<std::string, LibraryItem>> keyed;
  for (const auto& item : reference) keyed.emplace_back(documents_detail::lower_key(item.id), item);
  // Ids with equal keys keep the order in which collect_item_files returned them. An unstable sort
  // could swap them and make the expected order arbitrary.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<LibraryItem> sorted;
  for (auto& entry : keyed) sorted.push_back(std::move(entry.second));
  auto listed = vorn_list_items(dir.str(), false);
  ASSERT_TRUE(listed.ok()) << listed.message();
  EXPECT_EQ(*listed, sorted);

  // The damaged lists came through as their fallbacks, the late columns as rows.
  auto find = [&](const std::string& id) {
    return std::find_if(listed->begin(), listed->end(),
                        [&](const LibraryItem& i) { return i.id == id; });
  };
  // An unreadable list falls back to a heading made from its file name, while the note behind a
  // pipe gets empty markdown. Opening a pipe for reading normally waits for a writer, and none
  // exists here, so a loader that simply opened it would hang this test.
  EXPECT_EQ(find("F0/Garbage.table.json")->document.markdown, "# Garbage\n");
  EXPECT_EQ(find("F2/pipe.table.json")->document.markdown, "# pipe\n");
  EXPECT_EQ(find("pipe.md")->document.markdown, "");
  EXPECT_EQ(find("F2/Late.table.json")->document.rows.size(), 2u);
}

}  // namespace
}  // namespace vorn

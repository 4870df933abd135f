// The content hash taken on its own thread while a file is read, against the plain pass.
#include <random>
#include <string>

#include "app/workbook/internal.h"
#include "app/workbook/tests/test_util.h"
#include "app/workbook/workbook.h"

namespace vorn::workbook::testing {
namespace {

class ConcurrentHashTest : public WorkbookTest {};

TEST_F(ConcurrentHashTest, PartsGivenOneAfterAnotherHashLikeTheWhole) {
  std::mt19937_64 rng(3);
  std::string bytes(3'000'001, '\0');
  for (char& c : bytes) c = static_cast<char>(rng());
  const std::uint64_t whole = workbook_content_hash(bytes);
  ConcurrentHash hashing;
  size_t end = 0;
  for (size_t part : {size_t{0}, size_t{1}, size_t{7}, size_t{65536}, size_t{1'000'000}}) {
    end += part;
    hashing.extend(std::string_view(bytes).substr(0, end));
  }
  // The bytes move once everything given has been hashed.
  hashing.settle();
  const std::string moved = bytes;
  hashing.extend(moved);
  EXPECT_EQ(hashing.get(), whole);
  EXPECT_EQ(hashing.get(), whole);
  EXPECT_EQ(ConcurrentHash(bytes).get(), whole);
  EXPECT_EQ(ConcurrentHash("").get(), workbook_content_hash(""));
}

TEST_F(ConcurrentHashTest, FileReadInPartsHashesLikeItsBytes) {
  std::mt19937_64 rng(4);
  // Sizes on both sides of the parallel read, with a last part short or whole.
  for (size_t size : {size_t{0}, size_t{5}, size_t{(4u << 20) + 3}, size_t{9u << 20},
                      size_t{16u << 20}, size_t{(37u << 20) + 11}}) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    const fs::path path = dir_ / "file.bin";
    write_text(path, bytes);
    ConcurrentHash hashing;
    auto file = FileBytes::read(path, &hashing);
    ASSERT_TRUE(file) << file.message();
    EXPECT_EQ(file->view(), bytes);
    EXPECT_EQ(hashing.get(), workbook_content_hash(bytes)) << size;
  }
}

}  // namespace
}  // namespace vorn::workbook::testing

/*
 * Checks the helpers that make ids, file names, titles, entry kinds and time strings. The random
 * source is passed in as a function that fills a span and reports success, so fixed bytes give
 * known ids and failure can be staged. The name helpers are tables of input and expected output.
 */
#include "core/names.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace vorn {
namespace {

TEST(RandomId, LengthZeroAsksNothingOfTheSource) {
  int calls = 0;
  RandomSource counting = [&](std::span<unsigned char>) {
    ++calls;
    return true;
  };
  EXPECT_EQ(random_id(0, counting), "");
  EXPECT_EQ(calls, 0);
}

// The low six bits pick one of 64 characters: 64 wraps to 0, 255 to 63, and 200 & 63 is 8. Digits
// come first, then A at 10, a at 36, - at 62 and _ at 63.
TEST(RandomId, BytesMapByTheirLowSixBits) {
  const unsigned char bytes[] = {0, 63, 64, 255, 10, 36, 62, 200};
  EXPECT_EQ(map_bytes_to_id_alphabet(bytes), "0_0_Aa-8");
  RandomSource fixed = [&](std::span<unsigned char> out) {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<unsigned char>(i + 9);
    return true;
  };
  EXPECT_EQ(random_id(4, fixed), "9ABC");
}

// Each id carries 32 * 6 = 192 random bits, so two equal ones by chance are out of the question.
TEST(RandomId, RealSourceGivesAlphabetCharacters) {
  std::string a = random_id(32), b = random_id(32);
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find_first_not_of(kIdAlphabet), std::string::npos);
  EXPECT_EQ(random_id(8).size(), 8u);
}

// There is no error to return: the process ends, so no weak or empty id gets out.
TEST(RandomIdDeathTest, FailingSourceIsFatal) {
  RandomSource broken = [](std::span<unsigned char>) { return false; };
  EXPECT_DEATH(random_id(8, broken), "OS random number source unavailable");
}

struct Pair {
  std::string in;
  std::string out;
};

class SafeFileName : public ::testing::TestWithParam<Pair> {};
TEST_P(SafeFileName, Table) { EXPECT_EQ(safe_file_name(GetParam().in), GetParam().out); }
// White space is trimmed at the ends, Unicode kinds included, but kept inside. Untitled appears
// when nothing is left, not when everything was replaced: three slashes give three underscores.
// Bytes that are not UTF-8 pass through.
INSTANTIATE_TEST_SUITE_P(
    Table, SafeFileName,
    ::testing::Values(Pair{"  My: list?  ", "My_ list_"}, Pair{"", "Untitled"},
                      Pair{" \t\n\u00a0\u3000", "Untitled"}, Pair{"///", "___"}, Pair{"CON", "CON"},
                      Pair{"notes.", "notes."}, Pair{"a\tb", "a\tb"},
                      Pair{"\"*/:<>?\\|", "_________"},
                      Pair{"\u2003Caf\u00e9 \u00bd\u2029", "Caf\u00e9 \u00bd"},
                      Pair{"x\u200b", "x\u200b"},  // zero-width space is no white space
                      Pair{"\xff name \xfe", "\xff name \xfe"}));

TEST(ReplaceUnsafeFileNameChars, OneForOneAndNoTrim) {
  EXPECT_EQ(replace_unsafe_file_name_chars(" a:b "), " a_b ");
  EXPECT_EQ(replace_unsafe_file_name_chars("é|é"), "é_é");
}

class TitleFromEntryName : public ::testing::TestWithParam<Pair> {};
TEST_P(TitleFromEntryName, Table) {
  EXPECT_EQ(title_from_entry_name(GetParam().in), GetParam().out);
}
// The two-part endings match in lower case alone, so Tasks.TABLE.JSON loses just its last
// extension. A leading dot starts no extension, which keeps .env whole.
INSTANTIATE_TEST_SUITE_P(
    Table, TitleFromEntryName,
    ::testing::Values(Pair{"Projects/Tasks.table.json", "Tasks"}, Pair{"Plan.form.json", "Plan"},
                      Pair{"notes/Read.me.md", "Read.me"}, Pair{".env", ".env"},
                      Pair{"README", "README"}, Pair{"x/.hidden.md", ".hidden"},
                      Pair{"Tasks.TABLE.JSON", "Tasks.TABLE"}, Pair{".table.json", ""},
                      Pair{"dir/", ""}, Pair{"a\\b.md", "a\\b"}));

TEST(EntryKindFromPath, SuffixesWithoutRegardToCase) {
  struct {
    const char* entry;
    std::optional<std::string> kind;
  } cases[] = {
      {"Tasks.TABLE.JSON", "list"}, {"a.MD", "note"},           {".md", "note"},
      {"f/Plan.Form.Json", "form"}, {"x.json", std::nullopt},   {"x.vorn", std::nullopt},
      {"md", std::nullopt},         {"NOTE.\u1E9E.Md", "note"},
  };
  for (const auto& c : cases) EXPECT_EQ(entry_kind_from_path(c.entry), c.kind) << c.entry;
}

// Part seconds are dropped, so 999 ms gives 0, and times before the epoch give 0 too.
TEST(UnixTimeSecsString, WholeSecondsAndZeroBeforeTheEpoch) {
  using namespace std::chrono;
  const system_clock::time_point epoch{};
  EXPECT_EQ(unix_time_secs_string(epoch - milliseconds(1)), "0");
  EXPECT_EQ(unix_time_secs_string(epoch - hours(1000)), "0");
  EXPECT_EQ(unix_time_secs_string(epoch + milliseconds(999)), "0");
  EXPECT_EQ(unix_time_secs_string(epoch + milliseconds(1000)), "1");
  EXPECT_EQ(unix_time_secs_string(epoch + seconds(1700000000) + milliseconds(999)), "1700000000");
  std::string now = unix_time_secs_string();
  EXPECT_EQ(now.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_GT(std::stoll(now), 1700000000);
}

}  // namespace
}  // namespace vorn

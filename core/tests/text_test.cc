#include "core/text.h"

#include <gtest/gtest.h>

#include <string>

namespace vorn {
namespace {

TEST(Text, Utf8Validity) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\xC3\xA9", true},                      // é
      {"\xF0\x9F\x98\x80", true},              // emoji
      {"12345678\xC3\xA9", true},              // after one skipped ASCII word
      {"1234567\xC3\xA9", true},               // sequence across a word boundary
      {"12345678\xC3", false},                 // cut short after a skipped word
      {"1234567\xC3", false},                  // cut short at the word's last byte
      {"12345678123456781234567\xFF", false},  // bad byte at the end of a long run
      {"\xC0\xAF", false},                     // overlong
      {"\xED\xA0\x80", false},                 // surrogate
      {"\xF4\x90\x80\x80", false},             // past U+10FFFF
      {"\x80", false},                         // lone continuation byte
      {std::string("a\0b", 3), true},          // NUL is ASCII
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
}

TEST(Text, LossyReplacesEachBadByte) {
  const std::string kBad = "\xEF\xBF\xBD";
  struct Case {
    std::string text, expected;
  };
  const Case cases[] = {
      {"ok \xC3\xA9", "ok \xC3\xA9"},
      {"a\xFFz", "a" + kBad + "z"},
      {"\xE2\x82", kBad + kBad},  // a cut-short sequence: one per byte
      {"\xED\xA0\x80", kBad + kBad + kBad},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.text), c.expected) << c.text;
    EXPECT_TRUE(is_valid_utf8(utf8_lossy(c.text))) << c.text;
  }
}

TEST(Text, LowerKeyIsTheFullLowerCase) {
  struct Case {
    std::string text, expected;
  };
  const Case cases[] = {
      {"Hello World 42", "hello world 42"},
      {"\xC3\x84pfel", "\xC3\xA4pfel"},          // Äpfel
      {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},  // ΣΑ
      {"\xC4\xB0", "i\xCC\x87"},                 // İ lowers to two code points
  };
  for (const auto& c : cases) EXPECT_EQ(lower_key(c.text), c.expected) << c.text;
}

TEST(Text, AppendUtf8) {
  std::string out;
  for (char32_t cp : {U'A', U'\u00E9', U'\u20AC', U'\U0001F600'}) append_utf8(out, cp);
  EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

}  // namespace
TEST(Text, PercentDecode) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"a%2Fb", "a/b"}, {"%2e%2E", ".."},   {"100%", "100%"}, {"%4", "%4"},
      {"%zz", "%zz"},   {"a%20%41", "a A"}, {"%%41", "%A"},   {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.in), c.out) << c.in;
}

TEST(Text, TrimWhiteSpaceUsesTheUnicodeProperty) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"\xC2\xA0" "a b\xE3\x80\x80", "a b"},             // no-break and ideographic space
      {"\xE2\x80\xA9x\xC2\x85", "x"},                    // paragraph separator, next line
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},                // zero-width space is not white space
      {"\xC3\xA9 ", "\xC3\xA9"},                         // a letter of two bytes stays
      {" \xFF ", "\xFF"},                                // a byte that does not decode is text
      {"\xF0\x9F\x98\x80\t", "\xF0\x9F\x98\x80"},        // four-byte character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
    EXPECT_EQ(is_blank(c.in), c.out.empty()) << c.in;
  }
}

}  // namespace vorn

/*
 * Checks how the settings folder keeps its state. config.json is one JSON object that the app
 * directory and the current user share, so each setter reads it, changes its own key and writes
 * the whole object back with sorted keys. Text that is not JSON fails the readers but is replaced
 * by setters, whereas invalid UTF-8 stops both. option-sets.json is different: its content passes
 * through as plain text and the first read creates it.
 */
#include <gtest/gtest.h>

#include "app/settings/tests/test_support.h"

namespace vorn::settings_test {
namespace {

class ConfigTest : public ::testing::Test {
 protected:
  TestEnv t;
  fs::path config() const { return t.settings_dir() / "config.json"; }
};

TEST_F(ConfigTest, NothingStoredAnswersNullAndCreatesNothing) {
  // The answer has two layers: the outer result fails when the file cannot be read, while an inner
  // nullopt means that nothing is stored.
  auto dir = vorn_get_app_dir(t.paths());
  ASSERT_TRUE(dir) << dir.message();
  EXPECT_EQ(*dir, std::nullopt);
  auto user = vorn_get_current_user(t.paths());
  ASSERT_TRUE(user) << user.message();
  EXPECT_EQ(*user, std::nullopt);
  // Asking must not create the folder, otherwise a mere start of the program would leave traces on
  // disk.
  EXPECT_FALSE(fs::exists(t.settings_dir()));
}

TEST_F(ConfigTest, AppDirAndCurrentUserAreStoredSideBySide) {
  ASSERT_TRUE(vorn_set_app_dir("D:\\Data", t.paths()));
  // The path is stored as given, with no change of separators. JSON escapes the backslash, so
  // D:\Data has two of them in the file and four in this literal.
  EXPECT_EQ(read_text(config()), "{\n  \"vorn_app_dir\": \"D:\\\\Data\"\n}");
  EXPECT_EQ(vorn_get_app_dir(t.paths()).value(), std::optional<std::string>("D:\\Data"));

  const Participant ann{"p1", "Ann", "ann@example.com"};
  ASSERT_TRUE(vorn_set_current_user(ann, t.paths()));
  // The second setter adds its key and keeps the first. The participant's keys are sorted too, so
  // "email" comes before "id" and "name".
  EXPECT_EQ(
      read_text(config()),
      "{\n  \"vorn_app_dir\": \"D:\\\\Data\",\n  \"vorn_current_user\": {\n"
      "    \"email\": \"ann@example.com\",\n    \"id\": \"p1\",\n    \"name\": \"Ann\"\n  }\n}");
  EXPECT_EQ(vorn_get_current_user(t.paths()).value(), std::optional<Participant>(ann));

  // Clearing the user must leave the app directory in place, as both live in the same object.
  ASSERT_TRUE(vorn_set_current_user(std::nullopt, t.paths()));
  EXPECT_EQ(vorn_get_current_user(t.paths()).value(), std::nullopt);
  EXPECT_EQ(vorn_get_app_dir(t.paths()).value(), std::optional<std::string>("D:\\Data"));

  ASSERT_TRUE(vorn_set_app_dir("", t.paths()));
  // An empty string is a stored value and stays distinct from nullopt, which means that the key is
  // absent.
  EXPECT_EQ(vorn_get_app_dir(t.paths()).value(), std::optional<std::string>(""));
}

TEST_F(ConfigTest, OtherKeysAreCarriedAlongInKeyOrder) {
  // Keys these functions do not know survive a write. Objects are sorted at every depth, so "b",
  // "a" becomes "a", "b", but the array keeps its order.
  write_text(config(), R"({"zeta": [1, {"b": 2, "a": 1}], "vorn_app_dir": "/old"})");
  ASSERT_TRUE(vorn_set_app_dir("/new", t.paths()));
  EXPECT_EQ(read_text(config()),
            "{\n  \"vorn_app_dir\": \"/new\",\n  \"zeta\": [\n    1,\n    {\n      \"a\": 1,\n"
            "      \"b\": 2\n    }\n  ]\n}");
}

TEST_F(ConfigTest, TextThatIsNotJsonFailsReadersAndIsReplacedByWriters) {
  write_text(config(), "{not json");
  auto dir = vorn_get_app_dir(t.paths());
  ASSERT_FALSE(dir);
  // The parser's position has to reach the user, since a broken file may need to be repaired by
  // hand.
  EXPECT_NE(dir.message().find("line 1"), std::string::npos) << dir.message();
  EXPECT_FALSE(vorn_get_current_user(t.paths()));

  // Without this replacement a damaged file would block the setting for good.
  ASSERT_TRUE(vorn_set_app_dir("/x", t.paths()));
  EXPECT_EQ(read_text(config()), "{\n  \"vorn_app_dir\": \"/x\"\n}");
}

// A valid document that is not an object must not swallow the new value while success is
// answered: it is replaced by an object that holds it.
TEST_F(ConfigTest, JsonThatIsNotAnObjectIsReplacedSoTheValueIsKept) {
  for (const char* doc : {"[1,2]", "\"text\"", "5", "null"}) {
    write_text(config(), doc);
    // For readers such a document holds no keys, so both values are absent and neither call fails.
    EXPECT_EQ(vorn_get_app_dir(t.paths()).value(), std::nullopt) << doc;
    EXPECT_EQ(vorn_get_current_user(t.paths()).value(), std::nullopt) << doc;
    ASSERT_TRUE(vorn_set_app_dir("/kept", t.paths())) << doc;
    EXPECT_EQ(vorn_get_app_dir(t.paths()).value(), std::optional<std::string>("/kept")) << doc;
  }
  write_text(config(), "[]");
  // Clearing a value writes an object as well: "[]" becomes "{}", not an array that stays behind.
  // It also shows that clearing removes the key and does not store a null.
  ASSERT_TRUE(vorn_set_current_user(std::nullopt, t.paths()));
  EXPECT_EQ(read_text(config()), "{}");
}

TEST_F(ConfigTest, StoredValuesOfTheWrongShape) {
  struct Case {
    const char* doc;
    bool app_dir_null;
    const char* user_error_prefix;  // null: the user reads as none
  };
  // The two values are treated differently: an app directory of the wrong type reads as absent,
  // while a user of the wrong shape is an error unless it is null.
  const Case cases[] = {
      {R"({"vorn_app_dir": 5})", true, nullptr},
      {R"({"vorn_app_dir": {"a": 1}, "vorn_current_user": null})", true, nullptr},
      {R"({"vorn_current_user": "ann"})", true, "invalid type: "},
      {R"({"vorn_current_user": {"id": "p", "email": "e"}})", true, "missing field `name`"},
      {R"({"vorn_current_user": 7})", true, "invalid type: "},
  };
  for (const auto& c : cases) {
    write_text(config(), c.doc);
    EXPECT_EQ(vorn_get_app_dir(t.paths()).value(), std::nullopt) << c.doc;
    auto user = vorn_get_current_user(t.paths());
    if (!c.user_error_prefix) {
      ASSERT_TRUE(user) << c.doc;
      EXPECT_EQ(*user, std::nullopt);
    } else {
      ASSERT_FALSE(user) << c.doc;
      EXPECT_EQ(user.message().rfind(c.user_error_prefix, 0), 0u) << user.message();
      // The string_view compares the characters; comparing the two pointers would depend on
      // whether equal literals share an address.
      if (std::string_view(c.user_error_prefix) == "invalid type: ") {
        EXPECT_NE(user.message().find("expected struct Participant"), std::string::npos)
            << user.message();
      }
    }
  }
  // A participant may also be an array, whose elements are taken in the order id, name, email.
  write_text(config(), R"({"vorn_current_user": ["p", "Ann", "a@x"]})");
  EXPECT_EQ(vorn_get_current_user(t.paths()).value(),
            std::optional<Participant>(Participant{"p", "Ann", "a@x"}));
}

TEST_F(ConfigTest, InvalidUtf8FailsReadersAndWritersAndKeepsTheFile) {
  // The byte 0xFF cannot occur in UTF-8, so the text fails before any JSON is parsed.
  const std::string bad = "{\"vorn_app_dir\": \"\xff\"}";
  write_text(config(), bad);
  auto dir = vorn_get_app_dir(t.paths());
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.message(), "stream did not contain valid UTF-8");
  // The setter stops here although it replaces text that is not JSON; the file must keep its
  // bytes.
  auto set = vorn_set_app_dir("/x", t.paths());
  ASSERT_FALSE(set);
  EXPECT_EQ(set.message(), "stream did not contain valid UTF-8");
  EXPECT_EQ(read_text(config()), bad);
}

TEST(ConfigWithoutLocalDataDir, ReadersAndWritersFailDefaultsAreNull) {
  // Both base folders are unknown, as on a system that reports none. No file is touched, so this
  // test needs no fixture.
  const SettingsPaths none{std::nullopt, std::nullopt};
  const std::string text = "Unable to determine local data directory";
  EXPECT_EQ(vorn_get_app_dir(none).message(), text);
  EXPECT_EQ(vorn_set_app_dir("/x", none).message(), text);
  EXPECT_EQ(vorn_get_current_user(none).message(), text);
  EXPECT_EQ(vorn_set_current_user(std::nullopt, none).message(), text);
  EXPECT_EQ(vorn_get_option_sets(none).message(), text);
  EXPECT_EQ(vorn_set_option_sets("{}", none).message(), text);
  // These two return a plain optional without an error text, so an unknown folder shows up as
  // nullopt.
  EXPECT_EQ(vorn_get_default_app_dir(none), std::nullopt);
  EXPECT_EQ(vorn_get_documents_dir(none), std::nullopt);
}

TEST_F(ConfigTest, DefaultAppDirIsTheSettingsFolderWhetherOrNotItExists) {
  // The default is derived from the paths alone; the last line confirms that asking for it creates
  // nothing.
  EXPECT_EQ(vorn_get_default_app_dir(t.paths()), t.settings_dir().string());
  EXPECT_EQ(vorn_get_documents_dir(t.paths()), (t.root.path() / "Documents").string());
  EXPECT_FALSE(fs::exists(t.settings_dir()));
}

TEST_F(ConfigTest, OptionSetsAreCreatedWithTheDefaultAndPassedThroughAsText) {
  const fs::path file = t.settings_dir() / "option-sets.json";
  // Unlike the readers of config.json, this one writes its default to disk on the first call.
  EXPECT_EQ(vorn_get_option_sets(t.paths()).value(), "{\"version\":1,\"sets\":[]}");
  EXPECT_EQ(read_text(file), "{\"version\":1,\"sets\":[]}");

  // The text is not parsed or formatted: invalid JSON is accepted, "b" stays before "a", and an
  // empty file reads back as empty and is not replaced by the default.
  for (std::string data : {"not json at all", "", "{\"version\":1,\"sets\":[{\"b\":1,\"a\":2}]}"}) {
    ASSERT_TRUE(vorn_set_option_sets(data, t.paths()));
    EXPECT_EQ(read_text(file), data);
    EXPECT_EQ(vorn_get_option_sets(t.paths()).value(), data);
  }
}

TEST_F(ConfigTest, OptionSetsDefaultIsAnsweredEvenWhenItCannotBeStored) {
  // A regular file in place of a parent folder makes creating the directory fail whatever the
  // user's permissions are, so the test also works when run as root.
  write_text(t.root.path() / "local", "a file where the folder should be");
  // Capturing has to start before the call and ends with GetCapturedStderr; the warnings would
  // otherwise go to the console.
  testing::internal::CaptureStderr();
  auto got = vorn_get_option_sets(t.paths());
  const std::string warnings = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(got) << got.message();
  EXPECT_EQ(*got, "{\"version\":1,\"sets\":[]}");
  // Both warnings are expected: after the folder could not be created the write is still tried,
  // and it fails in turn.
  EXPECT_NE(warnings.find("Warning: Could not create Vorn app directory: "), std::string::npos);
  EXPECT_NE(warnings.find("Warning: Could not write default option sets: "), std::string::npos);
  // An explicit save has no default to fall back on, so it must report the failure.
  EXPECT_FALSE(vorn_set_option_sets("x", t.paths()));
}

}  // namespace
}  // namespace vorn::settings_test

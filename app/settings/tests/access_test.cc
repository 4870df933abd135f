/*
 * Exercises access keys for libraries and stored service credentials end to end: tests call the
 * functions, then look at the files these leave in the app directory. A grant ties a library id
 * and a participant id to a key in remote-access.json. Authorizing a key joins three files: the
 * grant comes first, then the library registry, then the participants file inside the library
 * folder. Both secret files are sealed by the protector in `t.env`, and plain text found there is
 * still read and becomes sealed at the next write. Content that cannot be decoded makes readers
 * and writers fail and stays as it was.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/settings/tests/test_support.h"

namespace vorn::settings_test {
namespace {

class AccessTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so no grants, keys or files carry over
  // from one test to the next.
  TestEnv t;
  std::string app() const { return t.app_dir(); }
  fs::path grants_file() const { return fs::path(app()) / "remote-access.json"; }
  fs::path credentials_file() const { return fs::path(app()) / "service-credentials.json"; }
  // Unseals with the same protector the code under test uses. A failure is recorded without ending
  // the test and gives an empty text, so the error result is never dereferenced.
  std::string plain(const fs::path& file) const {
    auto text = t.env.protector().unprotect(read_text(file));
    EXPECT_TRUE(text) << text.message();
    return text ? *text : "";
  }
  fs::path library() const { return t.root.path() / "lib"; }

  // A registry with one local library "L" at library() that has the participant "p1".
  void make_library() {
    Library l;
    l.id = "L";
    l.name = "Lib";
    l.path = library().string();
    // ASSERT_TRUE needs a function that returns void, and on failure it leaves this helper, not
    // the test that called it.
    ASSERT_TRUE(vorn_write_libraries(app(), {l}));
    // The participants live in the library's own folder, not in the app directory. "p1" is the
    // sole member, which the refusal tests rely on.
    write_text(library() / ".vorn" / "participants.json",
               R"({"version":1,"participants":[{"id":"p1","name":"Ann","email":"ann@x"}]})");
  }
};

TEST_F(AccessTest, GrantingReplacesThePairsKeyAndKeepsOthers) {
  make_library();
  auto first = vorn_grant_remote_access(app(), "L", "p1", t.env);
  ASSERT_TRUE(first) << first.message();
  // A key has 32 characters, and finding none outside kIdAlphabet shows that they all come from
  // that alphabet.
  EXPECT_EQ(first->size(), 32u);
  EXPECT_EQ(first->find_first_not_of(kIdAlphabet), std::string::npos);
  // "p2" is not among the participants, yet the grant succeeds: membership is checked when a key
  // is used, not when it is handed out.
  auto other = vorn_grant_remote_access(app(), "L", "p2", t.env);
  ASSERT_TRUE(other);
  auto second = vorn_grant_remote_access(app(), "L", "p1", t.env);
  ASSERT_TRUE(second);
  EXPECT_NE(*first, *second);

  auto listed = vorn_list_remote_access(app(), "L", t.env);
  ASSERT_TRUE(listed) << listed.message();
  // The order shows how a key is replaced: the old entry is removed and the new one goes to the
  // end, so [p1, p2] becomes [p2, p1] with the second key.
  EXPECT_EQ(*listed, (std::vector<RemoteAccessGrant>{{"L", "p2", *other}, {"L", "p1", *second}}));
  EXPECT_EQ(record_to_compact((*listed)[0]),
            R"({"libraryId":"L","participantId":"p2","accessKey":")" + *other + "\"}");
  // Library ids are compared with case, so "l" does not find "L". A library without grants lists
  // as empty and is not an error.
  EXPECT_TRUE(vorn_list_remote_access(app(), "l", t.env)->empty());
  EXPECT_TRUE(vorn_list_remote_access(app(), "M", t.env)->empty());

  // The replaced key stops working at once; one pair never has two valid keys.
  EXPECT_EQ(authorize_access_key(app(), "L", *first, t.env).message(),
            "Not authorized for this library");
  auto ok = authorize_access_key(app(), "L", *second, t.env);
  ASSERT_TRUE(ok) << ok.message();
  // A valid key answers with the path from the registry and the full participant from the
  // library's file, not just the ids stored in the grant.
  EXPECT_EQ(ok->library_path, library().string());
  EXPECT_EQ(ok->participant, (Participant{"p1", "Ann", "ann@x"}));

  ASSERT_TRUE(vorn_revoke_remote_access(app(), "L", "p1", t.env));
  EXPECT_EQ(authorize_access_key(app(), "L", *second, t.env).message(),
            "Not authorized for this library");
  // Revoking matches the pair, not the whole library, so the grant of "p2" is still there.
  EXPECT_EQ(vorn_list_remote_access(app(), "L", t.env)->size(), 1u);
}

TEST_F(AccessTest, FileIsProtectedAtRestAndWrittenInItsDeclaredForm) {
  // There is no make_library() here: a grant is stored without looking the library up in the
  // registry.
  auto key = vorn_grant_remote_access(app(), "L", "p1", t.env);
  ASSERT_TRUE(key);
  const std::string raw = read_text(grants_file());
  EXPECT_TRUE(platform::DataProtector::is_protected(raw));
  // The marker alone would not prove that the content is sealed, so the raw bytes are also
  // searched for the key.
  EXPECT_EQ(raw.find(*key), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(grants_file().c_str(), &st), 0);
  // The mask drops the file type bits that stat puts into st_mode. What remains must be read and
  // write for the owner and nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The sealed text is JSON with an indent of two spaces and no newline at the end. Keys stand in
  // the order of the record, with "version" first, whereas the credentials file sorts its keys.
  EXPECT_EQ(plain(grants_file()),
            "{\n  \"version\": 1,\n  \"grants\": [\n    {\n      \"libraryId\": \"L\",\n"
            "      \"participantId\": \"p1\",\n      \"accessKey\": \"" +
                *key + "\"\n    }\n  ]\n}");
}

TEST_F(AccessTest, RevokingWithoutFileCreatesAnEmptyProtectedOne) {
  // Revoking a grant that does not exist succeeds and still writes the file, which is how an empty
  // one comes about.
  ASSERT_TRUE(vorn_revoke_remote_access(app(), "L", "p1", t.env));
  EXPECT_EQ(plain(grants_file()), "{\n  \"version\": 1,\n  \"grants\": []\n}");
}

TEST_F(AccessTest, PlainFileIsReadAndRewrittenProtected) {
  // Plain text is accepted, as are a missing "version" and the unknown key "x".
  write_text(grants_file(),
             R"({"grants":[{"libraryId":"L","participantId":"p9","accessKey":"k","x":1}]})");
  auto listed = vorn_list_remote_access(app(), "L", t.env);
  ASSERT_TRUE(listed) << listed.message();
  EXPECT_EQ(*listed, (std::vector<RemoteAccessGrant>{{"L", "p9", "k"}}));
  // No grant matches this pair, so the list stays the same, but the write that follows turns the
  // plain file into a sealed one.
  ASSERT_TRUE(vorn_revoke_remote_access(app(), "X", "Y", t.env));
  EXPECT_TRUE(platform::DataProtector::is_protected(read_text(grants_file())));
  EXPECT_EQ(vorn_list_remote_access(app(), "L", t.env).value(), *listed);
}

TEST_F(AccessTest, FilesThatDoNotReadFailEveryOperationAndStayUnchanged) {
  struct Case {
    std::string text;
    const char* error_prefix;
  };
  // The cases fail at different stages: decoding of the record, the UTF-8 check, and unsealing.
  // The last one begins with the magic of sealed content, so it goes to the protector and is not
  // parsed as JSON.
  const Case cases[] = {
      {R"({"grants":[{"libraryId":"L","participantId":"p"}]})", "missing field `accessKey`"},
      {R"("text")", "invalid type: string, expected struct RemoteAccessFile at line 1"},
      // Quoted texts could be keys: they stay out of the message.
      {R"({"grants":["k3yk3yk3y"]})", "invalid type: string, expected struct RemoteAccessGrant"},
      {R"({"version":1,"version":1})", "duplicate field `version`"},
      {"{\"grants\":[{\"libraryId\":\"\xff\"}]}", "stream did not contain valid UTF-8"},
      {std::string(platform::kProtectedMagic) + "\x01" + std::string(40, 'x'),
       "Unable to unprotect data"},
  };
  for (const auto& c : cases) {
    write_text(grants_file(), c.text);
    auto listed = vorn_list_remote_access(app(), "L", t.env);
    ASSERT_FALSE(listed) << c.text;
    // rfind with start position 0 can match at the beginning only, so this tests for a prefix and
    // leaves the rest of the message open.
    EXPECT_EQ(listed.message().rfind(c.error_prefix, 0), 0u) << listed.message();
    // The writers have to fail as well: starting from an empty list here would overwrite grants
    // that merely could not be read.
    EXPECT_FALSE(vorn_grant_remote_access(app(), "L", "p", t.env));
    EXPECT_FALSE(vorn_revoke_remote_access(app(), "L", "p", t.env));
    EXPECT_FALSE(authorize_access_key(app(), "L", "k", t.env));
    EXPECT_EQ(read_text(grants_file()), c.text);
  }
}

TEST_F(AccessTest, AccessKeyCheckRefusals) {
  make_library();
  auto key = vorn_grant_remote_access(app(), "L", "p1", t.env).value();
  // This grant is stored, but "left" is missing from the participants file, so the key matches and
  // the membership check refuses it.
  auto gone = vorn_grant_remote_access(app(), "L", "left", t.env).value();
  auto lower = key;
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF.
  for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  // A key without capitals would equal its lower-cased form and be accepted. Changing the first
  // character, 'a' to 'b' or anything else to 'a', makes sure the two differ.
  if (lower == key) lower[0] = lower[0] == 'a' ? 'b' : 'a';

  struct Case {
    std::string library_id, key;
    const char* error;
  };
  // The refusals share one text, so a caller cannot tell an unknown library from a wrong key. "M"
  // is not registered either, yet the answer is not "Library not found", because the grant is
  // looked up before the registry.
  const std::vector<Case> cases = {
      {"L", key, nullptr},
      {"M", key, "Not authorized for this library"},
      {"L", lower, "Not authorized for this library"},
      {"L", key + " ", "Not authorized for this library"},
      {"L", "", "Not authorized for this library"},
      // The participant has left the library: the key no longer opens it.
      {"L", gone, "Not authorized for this library"},
  };
  for (const auto& c : cases) {
    auto got = authorize_access_key(app(), c.library_id, c.key, t.env);
    if (!c.error) {
      EXPECT_TRUE(got) << got.message();
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.message(), c.error);
      // Error texts may end up in logs or replies, so they must not repeat the key.
      EXPECT_EQ(got.message().find(key), std::string::npos);
    }
  }
}

TEST_F(AccessTest, AccessKeyCheckFollowsTheRegistry) {
  make_library();
  auto key = vorn_grant_remote_access(app(), "L", "p1", t.env).value();
  // The grant stays valid throughout this test while the registry changes under it, so each
  // refusal below comes from a step after the key has matched.
  Library l;
  l.id = "L";
  l.name = "Lib";

  l.path = "";
  ASSERT_TRUE(vorn_write_libraries(app(), {l}));
  EXPECT_EQ(authorize_access_key(app(), "L", key, t.env).message(), "Library path is required");

  l.path = library().string();
  // A remote library is refused even though its path is filled in and the key matches.
  l.kind = LibraryKind::kRemote;
  ASSERT_TRUE(vorn_write_libraries(app(), {l}));
  EXPECT_EQ(authorize_access_key(app(), "L", key, t.env).message(),
            "Not authorized for this library");

  // With a matching key the missing library is named; compare the unregistered "M" in the previous
  // test, where no grant matched.
  ASSERT_TRUE(vorn_write_libraries(app(), {}));
  EXPECT_EQ(authorize_access_key(app(), "L", key, t.env).message(), "Library not found");

  // The registry must be an array. An object is a decoding error, and the check passes that
  // message on instead of treating the registry as empty.
  write_text(fs::path(app()) / "libraries.json", "{}");
  EXPECT_EQ(authorize_access_key(app(), "L", key, t.env).message().rfind("invalid type", 0), 0u);

  // An unreadable participants file counts as no participants.
  l.kind = LibraryKind::kLocal;
  // The entry is local again and still has its path, which leaves the broken participants file as
  // the one reason for the refusal.
  ASSERT_TRUE(vorn_write_libraries(app(), {l}));
  write_text(library() / ".vorn" / "participants.json", "{broken");
  EXPECT_EQ(authorize_access_key(app(), "L", key, t.env).message(),
            "Not authorized for this library");
}

TEST_F(AccessTest, NoGrantsFileMeansNoAccess) {
  make_library();
  EXPECT_TRUE(vorn_list_remote_access(app(), "L", t.env)->empty());
  EXPECT_EQ(authorize_access_key(app(), "L", "k", t.env).message(),
            "Not authorized for this library");
  // Listing and checking leave no file behind, unlike revoking, which creates one.
  EXPECT_FALSE(fs::exists(grants_file()));
}

TEST_F(AccessTest, ServiceCredentialsAreKeptSortedAndProtected) {
  ASSERT_TRUE(vorn_set_service_credential(
      app(), "slack", parse_json(R"({"token":"xoxb-1","b":2,"a":1})").value(), t.env));
  ASSERT_TRUE(vorn_set_service_credential(app(), "airtable", Json{{"token", "pat-2"}}, t.env));
  const std::string raw = read_text(credentials_file());
  EXPECT_TRUE(platform::DataProtector::is_protected(raw));
  EXPECT_EQ(raw.find("xoxb-1"), std::string::npos);
  // Keys are sorted at both levels: "airtable" precedes "slack" although it was set later, and
  // "token", "b", "a" come out as "a", "b", "token".
  EXPECT_EQ(plain(credentials_file()),
            "{\n  \"airtable\": {\n    \"token\": \"pat-2\"\n  },\n  \"slack\": {\n    \"a\": 1,\n"
            "    \"b\": 2,\n    \"token\": \"xoxb-1\"\n  }\n}");
  EXPECT_EQ(vorn_get_service_credential(app(), "slack", t.env).value(),
            parse_json(R"({"a":1,"b":2,"token":"xoxb-1"})").value());
  EXPECT_EQ(vorn_get_service_credential(app(), "", t.env).value(), Json(nullptr));

  // Setting null stores a null and does not erase the entry. Reading cannot tell this from a
  // service that was never set, but the count below still finds the name.
  ASSERT_TRUE(vorn_set_service_credential(app(), "slack", Json(nullptr), t.env));
  EXPECT_EQ(vorn_get_service_credential(app(), "slack", t.env).value(), Json(nullptr));
  EXPECT_EQ(read_service_credentials(app(), t.env)->count("slack"), 1u);
}

TEST_F(AccessTest, ServiceCredentialFilesOfOtherShapes) {
  EXPECT_EQ(vorn_get_service_credential(app(), "slack", t.env).value(), Json(nullptr));
  // Reading must not create the app directory as a side effect.
  EXPECT_FALSE(fs::exists(app()));

  // Valid JSON that is not an object counts as an empty store, so it reads as null and the next
  // write replaces it with an object.
  for (const char* doc : {"[]", "\"x\"", "3", "null"}) {
    write_text(credentials_file(), doc);
    EXPECT_EQ(vorn_get_service_credential(app(), "slack", t.env).value(), Json(nullptr));
    ASSERT_TRUE(vorn_set_service_credential(app(), "slack", Json("v"), t.env));
    EXPECT_EQ(plain(credentials_file()), "{\n  \"slack\": \"v\"\n}");
  }

  // A plain object is merged, not replaced: the "slack" entry survives the write of "airtable" and
  // is sealed along with it.
  write_text(credentials_file(), R"({"slack": {"token": "old"}})");
  ASSERT_TRUE(vorn_set_service_credential(app(), "airtable", Json(1), t.env));
  EXPECT_TRUE(platform::DataProtector::is_protected(read_text(credentials_file())));
  EXPECT_EQ(vorn_get_service_credential(app(), "slack", t.env).value(),
            parse_json(R"({"token":"old"})").value());

  // Cut-off JSON, trailing text and invalid UTF-8 block the writer too. Replacing such a file
  // could destroy credentials that are still recoverable.
  for (const char* bad : {"{\"a\":", "{} x", "{\"a\":\"\xff\"}"}) {
    write_text(credentials_file(), bad);
    EXPECT_FALSE(vorn_get_service_credential(app(), "a", t.env)) << bad;
    EXPECT_FALSE(vorn_set_service_credential(app(), "a", Json(1), t.env)) << bad;
    EXPECT_EQ(read_text(credentials_file()), bad);
  }
}

TEST_F(AccessTest, WithoutSecretServiceTheKeyFileIsUsed) {
  // While the store cannot be reached, the protection key is kept in a file in the settings
  // folder, away from the app directory that holds the sealed data.
  t.store->set_reachable(false);
  ASSERT_TRUE(vorn_set_service_credential(app(), "slack", Json("s"), t.env));
  EXPECT_TRUE(fs::exists(t.settings_dir() / "data-protection.key"));
  EXPECT_EQ(vorn_get_service_credential(app(), "slack", t.env).value(), Json("s"));
  // Once the store is back, content sealed with the key from the file must still open.
  t.store->set_reachable(true);
  EXPECT_EQ(vorn_get_service_credential(app(), "slack", t.env).value(), Json("s"));
}

TEST_F(AccessTest, ContentSealedWithAnotherKeyIsAnErrorNotAnEmptyStore) {
  ASSERT_TRUE(vorn_set_service_credential(app(), "slack", Json("s"), t.env));
  // A second environment has its own key store, so it lacks the key that sealed the file, which is
  // still found through app() of the first one.
  TestEnv other;
  auto got = vorn_get_service_credential(app(), "slack", other.env);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.message(), "Unable to unprotect data: the protection key is not available");
  // If this write started from an empty store, the "slack" entry would be lost; the last line
  // shows that the first environment can still read it.
  EXPECT_FALSE(vorn_set_service_credential(app(), "airtable", Json(1), other.env));
  EXPECT_EQ(vorn_get_service_credential(app(), "slack", t.env).value(), Json("s"));
}

}  // namespace
}  // namespace vorn::settings_test

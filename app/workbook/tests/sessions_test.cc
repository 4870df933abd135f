/*
 * Opens, reuses, closes and sweeps workbook sessions on real files, then checks the outcome in the
 * returned key, the registries, the folders on disk and the recorded log events. A session key is
 * the path of the unpacked folder, so the tests pass it to the registry lookups and also walk it
 * as a directory. The registries are shared by the whole process, and tests that expect exact
 * session counts rely on the fixture closing what the previous test opened. Folder age is set by
 * hand through file times, which lets the sweep tests run without waiting.
 */
#include <sys/stat.h>
#include <utime.h>

#include <sstream>

#include "app/startup/startup.h"
#include "app/workbook/tests/test_util.h"

// The remote libraries define what a remote session holds; the registry only stores it.
namespace vorn {
// Completing the type here lets the tests build one with make_shared and read it back. It is an
// aggregate, so the single string argument initialises the first field; a field added before
// `origin` would take that argument instead.
struct RemoteWorkbookSession {
  std::string origin;
};
}  // namespace vorn

namespace vorn::workbook::testing {
namespace {

class SessionTest : public WorkbookTest {};

TEST_F(SessionTest, OpenUnpacksAndRegisters) {
  auto path = make_workbook("a.vorn", manifest_of({{"doc-1", "N", "note"}}),
                            {{"doc-1/content.md", "hello"}});
  auto env = rec_.env();
  auto key = vorn_open_workbook(env, path.string(), std::nullopt);
  ASSERT_TRUE(key.ok()) << key.message();
  // The key is a direct child of the temp root. The next check uses rfind with position 0, which
  // can match only at the start, so a result of 0 means the name begins with ".tmp".
  EXPECT_EQ(fs::path(*key).parent_path(), temp_root());
  EXPECT_EQ(fs::path(*key).filename().string().rfind(".tmp", 0), 0u);
  EXPECT_EQ(read_text(fs::path(*key) / "doc-1/content.md"), "hello");
  // The registered hash covers the bytes of the workbook file as packed, not the unpacked folder,
  // so it can be recomputed from the file alone.
  EXPECT_EQ(session_content_hash(*key), workbook_content_hash(read_text(path)));
  // The path is registered in canonical form. That is what lets a later open through a symlink or
  // a dotted path be matched to this session.
  EXPECT_EQ(session_workbook_path(*key), fs::canonical(path).string());
  EXPECT_FALSE(session_password(*key).has_value());
  auto opened = rec_.events_named("workbook.open");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_NE(opened[0].find("session=\"" + *key + "\""), std::string::npos);
  EXPECT_NE(opened[0].find("hash=" + hash_hex(workbook_content_hash(read_text(path)))),
            std::string::npos);
}

TEST_F(SessionTest, SecondOpenThroughOtherPathReusesTheSession) {
  auto path = make_workbook("a.vorn", manifest_of({}), {});
  // The link points at its own parent folder, so "link/a.vorn" and "a.vorn" are one file under two
  // spellings.
  fs::create_directory_symlink(dir_, dir_ / "link");
  auto env = rec_.env();
  auto first = vorn_open_workbook(env, path.string(), std::nullopt);
  ASSERT_TRUE(first.ok());
  for (const fs::path& other : {dir_ / "link" / "a.vorn", dir_ / "." / "a.vorn"}) {
    // A reusing open returns the existing key without taking over its password argument: the
    // session was opened without one, and the last check of the test expects it still to have
    // none.
    auto again = vorn_open_workbook(env, other.string(), std::string("ignored"));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *first);
  }
  EXPECT_EQ(rec_.events_named("workbook.open.reused").size(), 2u);
  EXPECT_FALSE(session_password(*first).has_value());
}

TEST_F(SessionTest, OpenFailuresLeaveNoFolder) {
  struct Case {
    std::string name;
    std::string manifest_text;  // empty: no manifest entry at all
    std::string error;
  };
  // The first case has files but no manifest. The other two have a manifest without a usable id,
  // once absent and once null, and both must give the same "old format" message.
  const std::vector<Case> cases = {
      {"none", "", "No manifest found \xE2\x80\x94 this file may not be a valid Vorn workbook."},
      {"old", R"({"version":1,"documents":[]})",
       "This workbook uses an old, unsupported format and can no longer be opened."},
      {"null", R"({"version":1,"id":null,"documents":[]})",
       "This workbook uses an old, unsupported format and can no longer be opened."},
  };
  auto env = rec_.env();
  for (const auto& c : cases) {
    const fs::path src = dir_ / ("src-" + c.name);
    write_text(src / "doc-1/content.md", "x");
    if (!c.manifest_text.empty()) write_text(src / ".vorn/manifest.json", c.manifest_text);
    write_text(dir_ / (c.name + ".vorn"), *pack_session_folder(src, std::nullopt));
    auto key = vorn_open_workbook(env, (dir_ / (c.name + ".vorn")).string(), std::nullopt);
    ASSERT_FALSE(key.ok()) << c.name;
    EXPECT_EQ(key.message(), c.error) << c.name;
  }
  auto missing = vorn_open_workbook(env, (dir_ / "missing.vorn").string(), std::nullopt);
  EXPECT_EQ(missing.message(), "Workbook does not exist");
  // Both kinds of failure are covered by this count: archives that were packed but rejected, and a
  // path that does not exist. Folders named ".base-" are left out of it.
  EXPECT_EQ(temp_root_entries(), 0u);
  EXPECT_TRUE(rec_.diag.empty());
}

// The counterpart of the "old" case above: there version and documents are present and the id is
// missing, here only the id is present. The id therefore decides whether a manifest is accepted,
// and the other two fields may be absent.
TEST_F(SessionTest, ManifestWithOnlyAnIdOpens) {
  const fs::path src = dir_ / "src";
  write_text(src / ".vorn/manifest.json", R"({"id":"abc"})");
  write_text(dir_ / "only-id.vorn", *pack_session_folder(src, std::nullopt));
  auto env = rec_.env();
  EXPECT_TRUE(vorn_open_workbook(env, (dir_ / "only-id.vorn").string(), std::nullopt).ok());
}

TEST_F(SessionTest, PasswordIsKeptInMemoryForTheSession) {
  const std::string kPw = "Tr0ub4dor-horse";
  auto path = make_workbook("e.vorn", manifest_of({}), {{"doc-1/content.md", "secret text"}},
                            std::string(kPw));
  auto env = rec_.env();
  // A missing password and a wrong one give different messages, so a caller can tell asking for
  // the first time from asking again. Neither attempt prevents the correct open that follows.
  EXPECT_EQ(vorn_open_workbook(env, path.string(), std::nullopt).message(),
            "WORKBOOK_PASSWORD_REQUIRED");
  EXPECT_EQ(vorn_open_workbook(env, path.string(), std::string("bad")).message(),
            "WORKBOOK_BAD_PASSWORD");
  auto key = vorn_open_workbook(env, path.string(), std::string(kPw));
  ASSERT_TRUE(key.ok());
  EXPECT_EQ(session_password(*key), kPw);
  // Written differently, the key finds nothing.
  EXPECT_FALSE(session_password(*key + "/").has_value());
  // Keys are compared as plain text, not as paths: a trailing slash names the same folder on disk
  // but is a different key.
  EXPECT_FALSE(session_content_hash(*key + "/").has_value());
  // Nothing of the password reaches the session folder or the log.
  for (const auto& e : fs::recursive_directory_iterator(*key)) {
    if (e.is_regular_file()) {
      EXPECT_EQ(read_text(e.path()).find(kPw), std::string::npos);
    }
  }
  // Goes through the details of the two failed opens as well as the successful one, since all
  // three used the same recorder.
  for (const auto& [event, detail] : rec_.diag) EXPECT_EQ(detail.find(kPw), std::string::npos);
}

TEST_F(SessionTest, CloseRemovesFolderAndRegistrations) {
  auto path = make_workbook("a.vorn", manifest_of({}), {});
  auto env = rec_.env();
  auto key = vorn_open_workbook(env, path.string(), std::string("pw"));
  ASSERT_TRUE(key.ok());
  vorn_close_workbook(env, *key);
  EXPECT_FALSE(fs::exists(*key));
  EXPECT_FALSE(session_content_hash(*key));
  EXPECT_FALSE(session_password(*key));
  EXPECT_FALSE(session_workbook_path(*key));
  EXPECT_FALSE(session_folder_registered(*key));
  vorn_close_workbook(env, *key);  // twice is harmless
  vorn_close_workbook(env, "/no/such/session");
  // The event is logged for each call, even when nothing was open under the key: one real close,
  // one repeat and one unknown path make three.
  EXPECT_EQ(rec_.events_named("workbook.close").size(), 3u);
  // A new open makes a new session.
  auto again = vorn_open_workbook(env, path.string(), std::nullopt);
  ASSERT_TRUE(again.ok());
  // The workbook file is unchanged, yet the key differs, so a key kept from before the close does
  // not reach the new session.
  EXPECT_NE(*again, *key);
}

TEST_F(SessionTest, CloseAllCountsAndClears) {
  auto env = rec_.env();
  // Called with nothing open to show that the event is still logged, with a count of 0. The count
  // is taken over the whole process, so a session left by an earlier test would show up here.
  vorn_close_all_workbooks(env);
  auto a =
      vorn_open_workbook(env, make_workbook("a.vorn", manifest_of({}), {}).string(), std::nullopt);
  auto b =
      vorn_open_workbook(env, make_workbook("b.vorn", manifest_of({}), {}).string(), std::nullopt);
  ASSERT_TRUE(a.ok() && b.ok());
  vorn_close_all_workbooks(env);
  EXPECT_EQ(rec_.events_named("workbook.close-all"),
            (std::vector<std::string>{"open_sessions=0", "open_sessions=2"}));
  EXPECT_FALSE(fs::exists(*a));
  EXPECT_FALSE(fs::exists(*b));
}

// Reading a manifest has three outcomes that callers must keep apart: no file is a success holding
// no value, a valid file is a success holding a manifest, and unparsable text is an error.
TEST_F(SessionTest, ManifestReadWrite) {
  const fs::path folder = dir_ / "session";
  fs::create_directories(folder);
  auto none = vorn_read_manifest(folder.string());
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  auto m = manifest_of({{"doc-1", "A", "note"}});
  ASSERT_TRUE(vorn_write_manifest(folder.string(), m).ok());
  auto back = vorn_read_manifest(folder.string());
  ASSERT_TRUE(back.ok() && back->has_value());
  EXPECT_EQ(**back, m);
  // Comparing the compact text also fixes the order of the fields, which the comparison of the two
  // structs cannot see.
  EXPECT_EQ(
      record_to_compact(**back),
      R"({"version":1,"id":"WbId0001","documents":[{"id":"doc-1","name":"A","kind":"note"}]})");
  write_text(folder / ".vorn/manifest.json", "{not json");
  EXPECT_FALSE(vorn_read_manifest(folder.string()).ok());
}

// A ".vorn" folder is skipped at any depth, not just at the top of the session. Paths come back
// relative to the session folder, and the empty "doc-2" is not listed because only files are.
TEST_F(SessionTest, ScanListsFilesButNothingUnderDotVorn) {
  const fs::path folder = dir_ / "session";
  write_text(folder / ".vorn/manifest.json", "{}");
  write_text(folder / ".vorn/Pending/doc-1.json", "{}");
  write_text(folder / "doc-1/content.md", "x");
  write_text(folder / "doc-1/.vorn/hidden.txt", "x");
  write_text(folder / "doc-1/assets/pic.png", "x");
  fs::create_directories(folder / "doc-2");
  auto files = vorn_scan_workbook_documents(folder.string());
  ASSERT_TRUE(files.ok());
  // Directory iteration has no defined order, so the list is sorted before it is compared.
  std::sort(files->begin(), files->end());
  EXPECT_EQ(*files, (std::vector<std::string>{"doc-1/assets/pic.png", "doc-1/content.md"}));
  // A session folder that does not exist counts as one without files rather than as an error.
  auto missing = vorn_scan_workbook_documents((dir_ / "nope").string());
  ASSERT_TRUE(missing.ok());
  EXPECT_TRUE(missing->empty());
}

// Sets access and modification time to `now` minus `seconds`, in whole seconds. With the fraction
// dropped, a `now` of 1000.9 and an age of 299 give 701, a real age of 299.9, which is still under
// 300; an age of 300 gives 300.9. The failing assertion leaves only this helper, not the calling
// test.
void set_age(const fs::path& p, std::chrono::system_clock::time_point now, int seconds) {
  const auto t = std::chrono::system_clock::to_time_t(now) - seconds;
  struct utimbuf times {
    t, t
  };
  ASSERT_EQ(::utime(p.c_str(), &times), 0);
}

TEST_F(SessionTest, SweepRemovesOnlyOldUnregisteredSessionFolders) {
  const fs::path root = temp_root();
  const auto now = std::chrono::system_clock::now();
  auto make = [&](const std::string& name, const std::string& file, int age) {
    write_text(root / name / file, "{}");
    // The age is set after the file is written, because creating an entry in a folder renews that
    // folder's modification time. The file inside stays fresh, so the sweep must be judging by the
    // folder itself.
    set_age(root / name, now, age);
  };
  // Session folders hold a manifest; the bases a crashed process left beside them do not.
  make("young", ".vorn/manifest.json", 299);
  // Together with "young" this fixes the limit: 299 seconds is kept and 300 is already old enough
  // to remove.
  make("old", ".vorn/manifest.json", 300);
  make("older", ".vorn/manifest.json", 5000);
  // Old enough to go, but without a manifest it is not recognised as a session folder and must
  // stay. Folders named ".base-" are exempt from that condition and are judged by age.
  make("no-manifest", "x.txt", 5000);
  make(".base-young1", "files/doc-a/content.md", 299);
  make(".base-older1", "files/doc-a/content.md", 5000);
  auto env = rec_.env();
  auto key =
      vorn_open_workbook(env, make_workbook("a.vorn", manifest_of({}), {}).string(), std::nullopt);
  ASSERT_TRUE(key.ok());
  // Makes the open session look as old as the abandoned ones, so that only its registration can
  // save it from the sweep.
  set_age(*key, now, 5000);
  std::vector<fs::path> open_bases;
  for (const auto& e : fs::directory_iterator(root)) {
    const std::string name = e.path().filename().string();
    // Whatever ".base-" folder is not one of the two planted above belongs to the open session. It
    // is aged too, to show that the base of a live session is protected along with its folder.
    if (name.starts_with(".base-") && name != ".base-young1" && name != ".base-older1") {
      open_bases.push_back(e.path());
      set_age(e.path(), now, 5000);
    }
  }
  ASSERT_EQ(open_bases.size(), 1u);

  // The three removed are "old", "older" and ".base-older1".
  EXPECT_EQ(sweep_stale_workbook_sessions_in(root, now), 3u);
  EXPECT_TRUE(fs::exists(root / "young"));
  EXPECT_FALSE(fs::exists(root / "old"));
  EXPECT_FALSE(fs::exists(root / "older"));
  EXPECT_TRUE(fs::exists(root / "no-manifest"));
  EXPECT_TRUE(fs::exists(root / ".base-young1"));
  EXPECT_FALSE(fs::exists(root / ".base-older1"));
  EXPECT_TRUE(fs::exists(*key));
  EXPECT_TRUE(fs::exists(open_bases[0]));
  // A root that does not exist yields 0 rather than an error.
  EXPECT_EQ(sweep_stale_workbook_sessions_in(dir_ / "missing-root", now), 0u);
}

TEST(ContentHash, IsFnv1a64) {
  // With no bytes to mix in, FNV-1a returns its 64-bit starting value unchanged. The next line
  // adds one round: xor with the byte, then multiply by the prime.
  EXPECT_EQ(workbook_content_hash(""), 14695981039346656037ull);
  EXPECT_EQ(hash_hex(workbook_content_hash("a")), "af63dc4c8601ec8c");
  // The text is padded with zeros to 16 digits, so the hashes in the log have a fixed width.
  EXPECT_EQ(hash_hex(1), "0000000000000001");
}

// All five registries of a session, as a snapshot.
struct Registered {
  // The fields are filled by position in registered(), so their order must match the order of the
  // lookups there and of the literals in the test below.
  bool hash, path, password, remote, folder;
  bool operator==(const Registered&) const = default;
};
// Records only whether each registry has an entry for the key, not what the entry holds. Values
// such as the remote origin need their own check.
Registered registered(const std::string& key) {
  return {session_content_hash(key).has_value(), session_workbook_path(key).has_value(),
          session_password(key).has_value(), remote_workbook_session(key) != nullptr,
          session_folder_registered(key)};
}

TEST_F(SessionTest, FiveRegistriesFromOpenToCloseAndCloseAll) {
  auto env = rec_.env();
  // One workbook is encrypted and the other plain, so the password flag differs between the two
  // sessions while the other four agree.
  auto a = make_workbook("a.vorn", manifest_of({}), {}, std::string("pw"));
  auto b = make_workbook("b.vorn", manifest_of({}), {});
  auto ka = vorn_open_workbook(env, a.string(), std::string("pw"));
  auto kb = vorn_open_workbook(env, b.string(), std::nullopt);
  ASSERT_TRUE(ka.ok() && kb.ok());
  // The remote entries are added by hand after the open, so that closing can be shown to clear
  // them along with the rest.
  set_remote_workbook_session(*ka, std::make_shared<RemoteWorkbookSession>("lib-1"));
  set_remote_workbook_session(*kb, std::make_shared<RemoteWorkbookSession>("lib-2"));
  EXPECT_EQ(registered(*ka), (Registered{true, true, true, true, true}));
  EXPECT_EQ(registered(*kb), (Registered{true, true, false, true, true}));
  EXPECT_EQ(remote_workbook_session(*kb)->origin, "lib-2");
  EXPECT_EQ(find_session_for_workbook(a.string()), *ka);

  vorn_close_workbook(env, *ka);
  EXPECT_EQ(registered(*ka), (Registered{false, false, false, false, false}));
  EXPECT_FALSE(fs::exists(*ka));
  EXPECT_FALSE(find_session_for_workbook(a.string()).has_value());
  // Closing one session must leave the other's entries alone.
  EXPECT_EQ(registered(*kb), (Registered{true, true, false, true, true}));
  EXPECT_EQ(rec_.events_named("workbook.close"),
            (std::vector<std::string>{"session=\"" + *ka + "\""}));

  auto kc = vorn_open_workbook(env, a.string(), std::string("pw"));
  ASSERT_TRUE(kc.ok());
  vorn_close_all_workbooks(env);
  // The two are the session of "b.vorn" and the reopened one of "a.vorn"; the session closed
  // earlier is not counted.
  EXPECT_EQ(rec_.events_named("workbook.close-all"), (std::vector<std::string>{"open_sessions=2"}));
  for (const auto& key : {*kb, *kc}) {
    EXPECT_EQ(registered(key), (Registered{false, false, false, false, false})) << key;
    EXPECT_FALSE(fs::exists(key));
  }
  EXPECT_EQ(temp_root_entries(), 0u);
}

// Any path that resolves to the open file finds its session; the file is not read again.
TEST_F(SessionTest, ReuseThroughPathsToTheSameFile) {
  auto path = make_workbook("a.vorn", manifest_of({}), {});
  fs::create_directories(dir_ / "sub");
  fs::create_symlink(path, dir_ / "sub/link.vorn");
  auto env = rec_.env();
  auto first = vorn_open_workbook(env, path.string(), std::nullopt);
  ASSERT_TRUE(first.ok());
  // Taken before the file is overwritten, so that the later comparison shows the reusing opens did
  // not hash the new bytes.
  const auto hash = session_content_hash(*first);
  // Bytes changed on disk meanwhile are not read by a reusing open.
  write_text(path, "no longer a zip");
  const std::vector<std::string> others = {
      (dir_ / "sub/../a.vorn").string(),
      (dir_ / "sub/link.vorn").string(),
      (dir_ / "./sub/./../a.vorn").string(),
  };
  for (const auto& other : others) {
    auto again = vorn_open_workbook(env, other, std::nullopt);
    ASSERT_TRUE(again.ok()) << other;
    EXPECT_EQ(*again, *first) << other;
  }
  EXPECT_EQ(session_content_hash(*first), hash);
  const auto reused = rec_.events_named("workbook.open.reused");
  ASSERT_EQ(reused.size(), others.size());
  // The log gives the path as the caller spelled it, not the resolved one, while the session key
  // is the shared one.
  EXPECT_EQ(reused[1], "path=\"" + others[1] + "\" session=\"" + *first + "\"");
  // Names are matched in full, so the "workbook.open.reused" events are not counted here.
  EXPECT_EQ(rec_.events_named("workbook.open").size(), 1u);
  EXPECT_EQ(temp_root_entries(), 1u);
}

// The start-up sweep of the real temp root, and the notice start-up prints for it.
TEST_F(SessionTest, StartupSweepPrintsItsNotice) {
  const auto now = std::chrono::system_clock::now();
  for (const char* name : {".tmpOld001", ".tmpOld002"}) {
    write_text(temp_root() / name / ".vorn/manifest.json", "{}");
    // One second past the limit of 300. The sweep called below takes no time argument, and a later
    // clock can only make these folders older.
    set_age(temp_root() / name, now, 301);
  }
  std::ostringstream err;
  startup::report_stale_sweep(sweep_stale_workbook_sessions(), err);
  EXPECT_EQ(err.str(), "vorn: removed 2 stale workbook temp director(ies)\n");
  EXPECT_EQ(temp_root_entries(), 0u);
  std::ostringstream quiet;
  // The first sweep removed both folders, so this one reports 0, for which no notice is printed.
  startup::report_stale_sweep(sweep_stale_workbook_sessions(), quiet);
  EXPECT_EQ(quiet.str(), "");
}

// An empty or relative session path would put a manifest into the working directory.
TEST_F(SessionTest, WriteManifestRefusesAPathThatIsNotASessionFolder) {
  const fs::path cwd = fs::current_path();
  fs::create_directories(dir_ / "cwd");
  fs::current_path(dir_ / "cwd");
  // Covers the empty path, the working directory itself, a child of it, a path that leads back to
  // it and one that leaves it. The checks after the loop look in both places where a manifest
  // could have landed.
  for (const std::string bad : {"", ".", "session", "./x/..", "../up"}) {
    auto written = vorn_write_manifest(bad, manifest_of({}));
    ASSERT_FALSE(written.ok()) << "\"" << bad << "\"";
    EXPECT_EQ(written.message(), "Invalid file path");
  }
  EXPECT_TRUE(fs::is_empty(dir_ / "cwd"));
  EXPECT_FALSE(fs::exists(dir_ / "up"));
  // Restored before the fixture deletes the folder that was made the working directory.
  fs::current_path(cwd);
}

}  // namespace
}  // namespace vorn::workbook::testing

// Workbooks made through the services, read entry by entry by tools we did not write (zipinfo,
// 7-Zip), archives made by 7-Zip opened by us, and unsafe entry names met on open.
#include <stdio.h>
#include <time.h>

#include <array>
#include <cstdlib>
#include <map>
#include <random>
#include <regex>

#include "app/workbook/tests/test_util.h"
#include "app/workbook/zip_container.h"

namespace vorn::workbook::testing {
namespace {

bool have(const char* tool) {
  return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command; answers its exit code and standard output.
std::pair<int, std::string> run(const std::string& cmd) {
  std::string out;
  FILE* pipe = ::popen((cmd + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return {-1, out};
  std::array<char, 4096> buf{};
  size_t n = 0;
  while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
  const int rc = ::pclose(pipe);
  return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, out};
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// One entry as `zipinfo -v` describes it.
struct ZipinfoEntry {
  std::string name;
  std::string method;
  std::string security;
  std::string dos_time;  // "2026 Dec 17 02:24:04"
  std::string subtype;   // deflation sub-type, when shown
  bool aes_field = false;
  bool ut_time = false;  // a UT extra-field time (an extra field of our own)
  int extra_length = -1;
};

std::vector<ZipinfoEntry> zipinfo_entries(const std::string& text) {
  std::vector<ZipinfoEntry> out;
  const std::string marker = "Central directory entry #";
  size_t at = text.find(marker);
  while (at != std::string::npos) {
    const size_t next = text.find(marker, at + marker.size());
    const std::string block = text.substr(at, next == std::string::npos ? next : next - at);
    ZipinfoEntry e;
    std::istringstream lines(block);
    std::string line;
    std::getline(lines, line);  // the heading
    std::getline(lines, line);  // its underline
    while (std::getline(lines, line)) {
      if (line.empty() || line.find("There are an extra") != std::string::npos) continue;
      e.name = line.substr(2);
      break;
    }
    auto field = [&](const std::string& label) {
      std::smatch m;
      const std::regex re(label + ":\\s+([^\\n]*)");
      return std::regex_search(block, m, re) ? m[1].str() : std::string();
    };
    e.method = field("compression method");
    e.security = field("file security status");
    e.dos_time = field("file last modified on \\(DOS date/time\\)");
    e.subtype = field("compression sub-type \\(deflation\\)");
    const std::string extra = field("length of extra field");
    e.extra_length = extra.empty() ? -1 : std::stoi(extra);
    e.aes_field = block.find("ID 0x9901") != std::string::npos;
    e.ut_time = block.find("UT extra field") != std::string::npos;
    out.push_back(e);
    at = next;
  }
  return out;
}

// Path -> method of `7z l -slt`, file entries and folders alike.
std::map<std::string, std::string> seven_zip_methods(const std::string& text) {
  std::map<std::string, std::string> out;
  std::istringstream lines(text);
  std::string line, path;
  while (std::getline(lines, line)) {
    if (line.rfind("Path = ", 0) == 0) path = line.substr(7);
    if (line.rfind("Method = ", 0) == 0 && !path.empty()) out[path] = line.substr(9);
  }
  return out;
}

// The moment zipinfo's DOS time text ("2026 Dec 17 02:24:04") stands for, read as UTC.
std::time_t utc_of_dos_text(const std::string& text) {
  struct tm tm {};
  if (strptime(text.c_str(), "%Y %b %d %H:%M:%S", &tm) == nullptr) return -1;
  return timegm(&tm);
}

// The entries the walk makes of a folder: a folder's entry ("name/") before its content.
void walk_names(const fs::path& base, const fs::path& folder, std::vector<std::string>& out) {
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string rel = e.path().lexically_relative(base).generic_string();
    if (e.is_directory()) {
      out.push_back(rel + "/");
      walk_names(base, e.path(), out);
    } else {
      out.push_back(rel);
    }
  }
}

std::map<std::string, std::string> tree_of(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = e.path().lexically_relative(root).generic_string();
    out[rel] = e.is_directory() ? "<folder>" : read_text(e.path());
  }
  return out;
}

constexpr const char* kPassword = "c0rrect horse";

class InteropTest : public WorkbookTest {
 protected:
  void SetUp() override {
    WorkbookTest::SetUp();
    // Packing must write UTC times whatever the local zone is.
    const char* tz = getenv("TZ");
    old_tz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    setenv("TZ", "VRN-5", 1);
    tzset();
  }
  void TearDown() override {
    if (old_tz_) {
      setenv("TZ", old_tz_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
    WorkbookTest::TearDown();
  }

  struct Made {
    fs::path path;
    std::vector<std::string> names;  // in the order the walk gives them
    std::map<std::string, std::string> tree;
    std::optional<std::string> password;
    std::time_t before = 0, after = 0;
  };

  Made make_empty() {
    Made m;
    m.path = dir_ / "Empty.vorn";
    m.before = std::time(nullptr);
    EXPECT_TRUE(vorn_create_workbook(m.path.string(), "Empty").ok());
    m.after = std::time(nullptr);
    m.names = {".vorn/", ".vorn/manifest.json"};
    return m;
  }

  // A workbook with a note, a list and a form and their side files, saved through its session.
  Made make_plain(const std::string& file) {
    Made m;
    m.path = dir_ / file;
    auto env = rec_.env();
    EXPECT_TRUE(vorn_create_workbook(m.path.string(), "Plain").ok());
    auto key = vorn_open_workbook(env, m.path.string(), std::nullopt);
    EXPECT_TRUE(key.ok()) << key.message();
    for (const char* kind : {"note", "list", "form"}) {
      auto item = vorn_create_workbook_document(env, *key, kind, std::nullopt);
      EXPECT_TRUE(item.ok()) << item.message();
    }
    auto manifest = vorn_read_manifest(*key);
    const std::string list_id = (*manifest)->documents[1].id;
    EXPECT_TRUE(vorn_write_workbook_views(*key, list_id, Json{{"grid", 1}}).ok());
    EXPECT_TRUE(vorn_write_workbook_history(*key, list_id, Json::array({1, 2})).ok());
    // A lone empty folder becomes a folder entry of its own.
    fs::create_directories(fs::path(*key) / list_id / "assets");
    walk_names(*key, *key, m.names);
    m.tree = tree_of(*key);
    m.before = std::time(nullptr);
    auto saved = vorn_save_workbook(env, *key, m.path.string(), file_mtime_text(m.path));
    m.after = std::time(nullptr);
    EXPECT_TRUE(saved.ok()) << saved.message();
    vorn_close_workbook(env, *key);
    return m;
  }

  Made make_encrypted() {
    Made m = make_plain("Secret.vorn");
    m.before = std::time(nullptr);
    EXPECT_TRUE(vorn_encrypt_workbook(m.path.string(), kPassword).ok());
    m.after = std::time(nullptr);
    m.password = kPassword;
    return m;
  }

  std::optional<std::string> old_tz_;
};

// Every entry of an empty, a plain and an encrypted workbook, as zipinfo and 7-Zip see them.
TEST_F(InteropTest, ToolsReadEveryEntryAsWritten) {
  if (!have("zipinfo") || !have("7z")) GTEST_SKIP() << "zipinfo or 7z is not installed";
  struct Case {
    std::string label;
    Made made;
    bool exact_order;  // the encrypted copy is repacked from a fresh unpack: order not fixed
  };
  std::vector<Case> cases;
  cases.push_back({"empty", make_empty(), true});
  cases.push_back({"plain", make_plain("Plain.vorn"), true});
  cases.push_back({"encrypted", make_encrypted(), false});

  for (const auto& [label, made, exact_order] : cases) {
    SCOPED_TRACE(label);
    const bool encrypted = made.password.has_value();
    auto [rc, info] = run("zipinfo -v " + quoted(made.path));
    ASSERT_EQ(rc, 0) << info;
    EXPECT_NE(info.find("There is no zipfile comment."), std::string::npos);
    const auto entries = zipinfo_entries(info);
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    if (exact_order) {
      EXPECT_EQ(names, made.names);
    } else {
      auto a = names, b = made.names;
      std::sort(a.begin(), a.end());
      std::sort(b.begin(), b.end());
      EXPECT_EQ(a, b);
    }
    // A folder's entry always comes before what it holds.
    for (size_t i = 0; i < names.size(); ++i) {
      const auto slash = names[i].find_last_of('/', names[i].size() - 2);
      if (slash == std::string::npos) continue;
      const std::string parent = names[i].substr(0, slash + 1);
      const auto at = std::find(names.begin(), names.end(), parent) - names.begin();
      EXPECT_LT(static_cast<size_t>(at), i) << names[i];
    }
    for (const auto& e : entries) {
      SCOPED_TRACE(e.name);
      const bool folder = e.name.back() == '/';
      if (folder) {
        EXPECT_EQ(e.method, "none (stored)");
        EXPECT_EQ(e.security, "not encrypted");
        EXPECT_FALSE(e.aes_field);
        EXPECT_EQ(e.extra_length, 0);
      } else if (encrypted) {
        EXPECT_EQ(e.method, "unknown (99)");
        EXPECT_EQ(e.security, "encrypted");
        EXPECT_TRUE(e.aes_field);
        EXPECT_EQ(e.extra_length, 11);  // the AES field alone
      } else {
        EXPECT_EQ(e.method, "deflated");
        EXPECT_EQ(e.subtype, "normal");  // level 6
        EXPECT_EQ(e.security, "not encrypted");
        EXPECT_EQ(e.extra_length, 0);
      }
      EXPECT_FALSE(e.ut_time);
      // The packing time in UTC (the process runs five hours east of it).
      // DOS times have two-second steps.
      const std::time_t when = utc_of_dos_text(e.dos_time);
      EXPECT_GE(when, made.before - made.before % 2) << e.dos_time;
      EXPECT_LE(when, made.after + 1) << e.dos_time;
    }

    const std::string pw = "'-p" + made.password.value_or("unused") + "' ";
    auto [trc, test] = run("7z t " + pw + quoted(made.path));
    EXPECT_EQ(trc, 0) << test;
    EXPECT_NE(test.find("Everything is Ok"), std::string::npos) << test;
    auto [lrc, list] = run("7z l -slt " + pw + quoted(made.path));
    ASSERT_EQ(lrc, 0) << list;
    const auto methods = seven_zip_methods(list);
    EXPECT_EQ(methods.size(), names.size());
    for (const auto& name : names) {
      std::string path = name;
      if (path.back() == '/') path.pop_back();
      ASSERT_TRUE(methods.count(path)) << path;
      if (name.back() == '/') {
        EXPECT_EQ(methods.at(path), "Store") << path;
      } else {
        EXPECT_EQ(methods.at(path), encrypted ? "AES-256 Deflate" : "Deflate") << path;
      }
    }
  }
}

// A workbook we encrypted is extracted by 7-Zip byte for byte; a wrong password fails its test.
TEST_F(InteropTest, SevenZipExtractsAWorkbookWeEncrypted) {
  if (!have("7z")) GTEST_SKIP() << "7z is not installed";
  const Made made = make_encrypted();
  const fs::path out = dir_ / "out";
  auto [rc, text] =
      run("7z x -y '-p" + std::string(kPassword) + "' -o" + quoted(out) + " " + quoted(made.path));
  ASSERT_EQ(rc, 0) << text;
  EXPECT_EQ(tree_of(out), made.tree);
  auto [bad, bad_text] = run("7z t -pwrong " + quoted(made.path));
  EXPECT_NE(bad, 0) << bad_text;
}

// An archive made by 7-Zip (AES-256) holding a manifest opens as a session, byte for byte.
TEST_F(InteropTest, SevenZipAesArchiveOpensByteExact) {
  if (!have("7z")) GTEST_SKIP() << "7z is not installed";
  const fs::path src = dir_ / "their";
  write_text(src / ".vorn/manifest.json",
             manifest_to_pretty(manifest_of({{"doc-aaaaaaaa", "Notes", "note"}})));
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i * 13) + "\n";
  write_text(src / "doc-aaaaaaaa/content.md", text);
  std::mt19937 rng(11);
  std::string noise(100000, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  write_text(src / "doc-aaaaaaaa/assets/pic.png", noise);
  write_text(src / "doc-aaaaaaaa/empty.txt", "");
  const fs::path zip = dir_ / "Theirs.vorn";
  auto [rc, out] = run("cd " + quoted(src) + " && 7z a -tzip -mem=AES256 '-p" +
                       std::string(kPassword) + "' " + quoted(zip) + " .");
  ASSERT_EQ(rc, 0) << out;
  EXPECT_TRUE(*vorn_is_workbook_encrypted(zip.string()));

  auto env = rec_.env();
  EXPECT_EQ(vorn_open_workbook(env, zip.string(), std::nullopt).message(),
            "WORKBOOK_PASSWORD_REQUIRED");
  EXPECT_EQ(vorn_open_workbook(env, zip.string(), std::string("nope")).message(),
            "WORKBOOK_BAD_PASSWORD");
  auto key = vorn_open_workbook(env, zip.string(), std::string(kPassword));
  ASSERT_TRUE(key.ok()) << key.message();
  EXPECT_EQ(tree_of(*key), tree_of(src));
  auto docs = vorn_list_workbook_documents(env, *key);
  ASSERT_TRUE(docs.ok()) << docs.message();
  ASSERT_EQ(docs->size(), 1u);
}

// Entry names that would leave the session folder are skipped on open; the rest opens.
TEST_F(InteropTest, OpenUnpacksOnlyTheSafeEntriesUnderTheSessionFolder) {
  // The absolute name points into this test's folder, so a fault would show there.
  const fs::path absolute = dir_ / "abs-evil.txt";
  const std::vector<std::pair<std::string, bool>> names = {
      {"../evil.txt", false},
      {"../../evil.txt", false},
      {"doc-aaaaaaaa/../../evil.txt", false},
      {"..\\evil-back.txt", false},
      {absolute.string(), false},
      {"C:/drive.txt", false},
      {"c:drive-relative.txt", false},
      {"C:\\win\\drive.txt", false},
      {"doc-aaaaaaaa/content.md", true},
      {"doc-aaaaaaaa/sub/ok.txt", true},
  };
  auto writer = ZipWriter::to_memory();
  ASSERT_TRUE(writer.ok());
  ASSERT_TRUE(writer->add_dir(".vorn/").ok());
  ASSERT_TRUE(writer
                  ->add_file(".vorn/manifest.json",
                             manifest_to_pretty(manifest_of({{"doc-aaaaaaaa", "N", "note"}})), {})
                  .ok());
  for (const auto& [name, safe] : names) {
    ASSERT_TRUE(writer->add_file(name, "data of " + name, {}).ok()) << name;
  }
  auto bytes = writer->finish();
  ASSERT_TRUE(bytes.ok());
  const fs::path path = dir_ / "books/Evil.vorn";
  write_text(path, *bytes);

  auto env = rec_.env();
  auto key = vorn_open_workbook(env, path.string(), std::nullopt);
  ASSERT_TRUE(key.ok()) << key.message();
  std::map<std::string, std::string> expected = {
      {".vorn", "<folder>"},
      {".vorn/manifest.json", manifest_to_pretty(manifest_of({{"doc-aaaaaaaa", "N", "note"}}))},
      {"doc-aaaaaaaa", "<folder>"},
      {"doc-aaaaaaaa/sub", "<folder>"},
  };
  for (const auto& [name, safe] : names) {
    if (safe) expected[name] = "data of " + name;
  }
  EXPECT_EQ(tree_of(*key), expected);
  // Nothing escaped: not beside the session, the workbook, the temp root or at the absolute name.
  EXPECT_EQ(temp_root_entries(), 1u);
  for (const fs::path& p :
       {temp_root() / "evil.txt", temp_root().parent_path() / "evil.txt", dir_ / "evil.txt",
        dir_ / "books/evil.txt", absolute, fs::path("/evil.txt")}) {
    EXPECT_FALSE(fs::exists(p)) << p;
  }
}

}  // namespace
}  // namespace vorn::workbook::testing

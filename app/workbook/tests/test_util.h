// Shared fixtures of the workbook tests: a private temp root, a recording environment and small
// file helpers.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/workbook/workbook.h"

namespace vorn::workbook::testing {

namespace fs = std::filesystem;

// Creates missing parent folders, then replaces the whole content. Binary mode matters because
// packed workbooks are written through here too, and their bytes must not be translated.
inline void write_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A file that cannot be opened gives an empty string, just as an empty file does, so a test that
// must tell them apart has to check for existence as well.
inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Temporary files of writes left beside `file` (any name holding ".tmp").
inline std::vector<std::string> temp_files_beside(const fs::path& file) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(file.parent_path())) {
    const std::string name = e.path().filename().string();
    if (name.find(".tmp") != std::string::npos) out.push_back(name);
  }
  return out;
}

// One call of the submit_update callback, held as copies so that it can be examined after the call
// has returned.
struct Submitted {
  std::string session;
  std::string doc_id;
  DocumentPayload document;
  std::string source;
};

// Records what the workbook layer logs, emits and files.
struct Recorder {
  // Pairs of event name and detail text, in the order they were logged.
  std::vector<std::pair<std::string, std::string>> diag;
  std::vector<std::pair<std::string, OrderedJson>> events;
  std::vector<Submitted> submitted;
  std::vector<std::pair<fs::path, std::string>> sweeps;

  // The recording callbacks capture `this`, so the recorder must outlive each environment made
  // from it and must not be moved meanwhile. Copies of an environment all append to the same
  // recorder.
  WorkbookEnv env() {
    WorkbookEnv e;
    e.diag = [this](std::string_view event, std::string_view detail) {
      diag.emplace_back(std::string(event), std::string(detail));
    };
    e.emit = [this](std::string_view event, const OrderedJson& payload) {
      events.emplace_back(std::string(event), payload);
    };
    e.submit_update = [this](const fs::path& session, const std::string& id,
                             const DocumentPayload& doc, const std::string& source) -> Status {
      submitted.push_back({session.string(), id, doc, source});
      // An empty Status reports success, so the caller goes on as if the update had been filed.
      return {};
    };
    // Stands apart from the other callbacks in that it records nothing. Kinds other than note and
    // list get an empty payload, and the row ids are random, so tests cannot compare whole default
    // lists with fixed text.
    e.default_payload = [](ItemKind kind, const std::string& title) {
      DocumentPayload p;
      if (kind == ItemKind::kNote) p.markdown = "# " + title + "\n\nStart writing your note here.";
      if (kind == ItemKind::kList) {
        p.markdown = "# " + title + "\n\nUse this list for actionable items.";
        p.rows = {Json{{"id", random_id(8)}, {"name", "First task"}, {"status", "todo"}},
                  Json{{"id", random_id(8)}, {"name", "Second task"}, {"status", "todo"}}};
      }
      return p;
    };
    e.sweep_note_assets = [this](const fs::path& folder, std::string_view markdown) {
      sweeps.emplace_back(folder, std::string(markdown));
    };
    return e;
  }

  std::vector<std::string> events_named(const std::string& name) const {
    std::vector<std::string> out;
    for (const auto& [e, d] : diag) {
      // The name must match in full; a longer name with the same beginning is not returned.
      if (e == name) out.push_back(d);
    }
    return out;
  }
};

// Each test gets its own folder and its own TMPDIR, so session folders land in a private root.
class WorkbookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "vorn-wb-test-XXXXXX").string();
    // mkdtemp replaces the X characters inside the string itself, so afterwards `templ` holds the
    // name of the folder that was created.
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    // Saved before the override, with an unset variable kept distinct from an empty one, so that
    // TearDown can put back exactly what was there.
    old_tmpdir_ = getenv("TMPDIR") ? std::optional<std::string>(getenv("TMPDIR")) : std::nullopt;
    fs::create_directories(dir_ / "tmp");
    // The environment belongs to the whole process, so tests built on this fixture cannot run side
    // by side in threads of one process.
    setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
  }
  void TearDown() override {
    // Sessions live in process-wide registries and would otherwise carry over into the next test.
    // The blank environment keeps this close out of the recorder.
    vorn_close_all_workbooks(WorkbookEnv{});
    if (old_tmpdir_) {
      // SetUp asks for the system temp folder, which itself follows TMPDIR on POSIX. Without this
      // step the next test would look for it inside the folder deleted below.
      setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    std::error_code ec;
    // The error_code overload reports a failed removal through `ec` instead of throwing out of the
    // teardown.
    fs::remove_all(dir_, ec);
  }

  fs::path temp_root() const { return *platform::workbook_temp_root(); }
  std::size_t temp_root_entries() const {
    std::size_t n = 0;
    // The bases of sessions lie beside them; they are counted by base_folders().
    for (const auto& e : fs::directory_iterator(temp_root())) {
      if (!e.path().filename().string().starts_with(".base-")) ++n;
    }
    return n;
  }

  // A workbook file holding the given manifest and files (relative path -> content).
  fs::path make_workbook(const std::string& name, const WorkbookManifest& manifest,
                         const std::vector<std::pair<std::string, std::string>>& files,
                         const std::optional<std::string>& password = std::nullopt) {
    // The source folder lies in the test's own folder, not in its temp root, so it never adds to
    // temp_root_entries(). It is cleared before use and removed after packing, which lets a test
    // make the same name again.
    const fs::path src = dir_ / ("src-" + name);
    fs::remove_all(src);
    write_text(src / ".vorn" / "manifest.json", manifest_to_pretty(manifest));
    for (const auto& [rel, content] : files) write_text(src / rel, content);
    auto bytes = pack_session_folder(src, password);
    EXPECT_TRUE(bytes.ok()) << (bytes.ok() ? "" : bytes.message());
    const fs::path out = dir_ / name;
    write_text(out, *bytes);
    fs::remove_all(src);
    return out;
  }

  Recorder rec_;
  fs::path dir_;
  std::optional<std::string> old_tmpdir_;
};

// The id is fixed, so expected JSON can be written out in full. Two workbooks made this way share
// that id, and tests that open both rely on sessions being told apart by path.
inline WorkbookManifest manifest_of(std::vector<DocumentEntry> docs) {
  WorkbookManifest m;
  m.version = 1;
  m.id = "WbId0001";
  m.documents = std::move(docs);
  return m;
}

// Gives the stored text of a list whose only text is the heading "# L", for tests where just the
// rows matter.
inline std::string list_text(const std::vector<Json>& rows) {
  DocumentPayload p;
  p.markdown = "# L";
  p.rows = rows;
  return serialize_list_table(p);
}

}  // namespace vorn::workbook::testing

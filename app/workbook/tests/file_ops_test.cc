/*
 * Works on whole workbook files, in contrast to a session folder: creating, importing a folder
 * tree, changing encryption, exporting and deleting. Results are checked by opening the container
 * again, through its manifest or by unpacking it to a temporary folder, and not by trusting the
 * returned status alone. Calls that must refuse are followed, where a file is at stake, by a
 * comparison of its bytes before and after.
 */
#include "app/workbook/tests/test_util.h"

namespace vorn::workbook::testing {
namespace {

class FileOpsTest : public WorkbookTest {};

TEST_F(FileOpsTest, CreateRefusesAnExistingPath) {
  const std::string path = (dir_ / "New.vorn").string();
  auto created = vorn_create_workbook(path, "ignored");
  ASSERT_TRUE(created.ok());
  EXPECT_EQ(*created, path);
  const std::string before = read_text(path);
  EXPECT_EQ(vorn_create_workbook(path, "x").message(), "Workbook already exists");
  EXPECT_EQ(read_text(path), before);
  // A directory at the path blocks creation just as a file does.
  fs::create_directories(dir_ / "Folder.vorn");
  EXPECT_EQ(vorn_create_workbook((dir_ / "Folder.vorn").string(), "x").message(),
            "Workbook already exists");
}

TEST_F(FileOpsTest, ImportALibraryRoot) {
  const fs::path lib = dir_ / "lib";
  write_text(lib / "Notes/Plan.md", "# Plan");
  write_text(lib / "Archive/Plan.md", "# Old plan");
  write_text(lib / "Tasks.table.json", list_text({Json{{"id", "r1"}}}));
  // Upper-case extensions are recognised as well. Only the last extension is dropped here, so the
  // name becomes "Report.TABLE", while "Tasks.table.json" becomes "Tasks".
  write_text(lib / "Report.TABLE.JSON", list_text({}));
  write_text(lib / "Shout.MD", "loud");
  write_text(lib / ".vorn/Tasks.schema.json", R"({"s":1})");
  write_text(lib / ".vorn/Tasks.views.json", R"({"v":1})");
  write_text(lib / ".vorn/Hidden.md", "not imported");
  write_text(lib / "picture.png", "png");
  const std::string wb = (dir_ / "out.vorn").string();
  // Import replaces a file that is already at the target, unlike creation, which refuses it.
  write_text(wb, "previous content");
  ASSERT_TRUE(vorn_import_folder(lib.string(), wb).ok());

  auto manifest = read_manifest_from_container(wb);
  ASSERT_TRUE(manifest.ok() && manifest->has_value());
  std::map<std::string, std::vector<DocumentEntry>> by_name;
  for (const auto& d : (*manifest)->documents) by_name[d.name].push_back(d);
  // Notes of the same name from different folders are both kept, under separate ids.
  EXPECT_EQ(by_name["Plan"].size(), 2u);
  EXPECT_NE(by_name["Plan"][0].id, by_name["Plan"][1].id);
  EXPECT_EQ(by_name["Tasks"].at(0).kind, "list");
  EXPECT_EQ(by_name["Report.TABLE"].at(0).kind, "list");
  EXPECT_EQ(by_name["Shout"].at(0).kind, "note");
  // Two Plans, Tasks, Report.TABLE and Shout. The picture and the markdown file inside .vorn are
  // left out.
  EXPECT_EQ((*manifest)->documents.size(), 5u);
  EXPECT_FALSE(*vorn_is_workbook_encrypted(wb));

  auto dir = extract_to_temp_dir(read_text(wb), std::nullopt);
  ASSERT_TRUE(dir.ok());
  const fs::path tasks = dir->path() / by_name["Tasks"][0].id;
  // The sidecar text is carried over as it was, without the sorting and indenting that the
  // document writers apply.
  EXPECT_EQ(read_text(tasks / "schema.json"), R"({"s":1})");
  EXPECT_EQ(read_text(tasks / "views.json"), R"({"v":1})");
  const fs::path plan = dir->path() / by_name["Plan"][0].id;
  EXPECT_TRUE(fs::exists(plan / "content.md"));
  EXPECT_FALSE(fs::exists(plan / "views.json"));
}

// Sidecars are looked for in the .vorn folder of the imported root only. Here that folder belongs
// to the parent, so the list arrives without a schema.
TEST_F(FileOpsTest, ImportASubfolderFindsNoSidecars) {
  const fs::path lib = dir_ / "lib";
  write_text(lib / "Sub/Tasks.table.json", list_text({}));
  write_text(lib / ".vorn/Tasks.schema.json", "{}");
  const std::string wb = (dir_ / "sub.vorn").string();
  ASSERT_TRUE(vorn_import_folder((lib / "Sub").string(), wb).ok());
  auto dir = extract_to_temp_dir(read_text(wb), std::nullopt);
  auto m = vorn_read_manifest(dir->path().string());
  ASSERT_EQ((*m)->documents.size(), 1u);
  EXPECT_FALSE(fs::exists(dir->path() / (*m)->documents[0].id / "schema.json"));
  EXPECT_EQ(vorn_import_folder((dir_ / "none").string(), wb).message(),
            "Source folder does not exist");
}

// A folder link back up the tree is walked once, not forever.
TEST_F(FileOpsTest, ImportSurvivesALinkLoop) {
  const fs::path lib = dir_ / "lib";
  write_text(lib / "Sub/Plan.md", "# Plan");
  // The link points from lib/Sub back to lib, so following it would find Plan.md again at every
  // turn.
  fs::create_directory_symlink(lib, lib / "Sub/loop");
  const std::string wb = (dir_ / "loop.vorn").string();
  ASSERT_TRUE(vorn_import_folder(lib.string(), wb).ok());
  auto manifest = read_manifest_from_container(wb);
  ASSERT_TRUE(manifest.ok() && manifest->has_value());
  EXPECT_EQ((*manifest)->documents.size(), 1u);
  // Packing walks the same tree and has to come to an end too.
  auto packed = pack_session_folder(lib, std::nullopt);
  EXPECT_TRUE(packed.ok());
}

TEST_F(FileOpsTest, EncryptDecryptAndExport) {
  const std::string wb =
      make_workbook("w.vorn", manifest_of({{"doc-1", "N", "note"}}), {{"doc-1/content.md", "x"}})
          .string();
  // Each call checks the current state first: decrypting a plain workbook and encrypting an
  // encrypted one are both refused.
  EXPECT_EQ(vorn_decrypt_workbook(wb, "pw").message(), "This workbook is not encrypted.");
  EXPECT_EQ(vorn_encrypt_workbook(wb, "").message(), "A password is required.");
  ASSERT_TRUE(vorn_encrypt_workbook(wb, "pw").ok());
  EXPECT_TRUE(*vorn_is_workbook_encrypted(wb));
  EXPECT_FALSE(fs::exists(dir_ / "w.vorn.tmp"));
  EXPECT_EQ(vorn_encrypt_workbook(wb, "pw").message(), "This workbook is already encrypted.");

  const std::string before = read_text(wb);
  // A wrong password is found before anything is written, so the file keeps its bytes.
  EXPECT_EQ(vorn_decrypt_workbook(wb, "wrong").message(), "WORKBOOK_BAD_PASSWORD");
  EXPECT_EQ(read_text(wb), before);

  // Neither level of this folder exists yet; the export creates both. A missing password gives a
  // different error from a wrong one.
  const fs::path out = dir_ / "export/deep";
  EXPECT_EQ(vorn_export_workbook(wb, out.string(), std::nullopt).message(),
            "WORKBOOK_PASSWORD_REQUIRED");
  ASSERT_TRUE(vorn_export_workbook(wb, out.string(), std::string("pw")).ok());
  EXPECT_EQ(read_text(out / "doc-1/content.md"), "x");
  EXPECT_TRUE(fs::exists(out / ".vorn/manifest.json"));

  ASSERT_TRUE(vorn_decrypt_workbook(wb, "pw").ok());
  EXPECT_FALSE(*vorn_is_workbook_encrypted(wb));
  EXPECT_EQ(temp_root_entries(), 0u);  // the rewrite's unpack folders are gone
}

TEST_F(FileOpsTest, DeleteFailedWorkbookChecksTheExtension) {
  // The extension is matched with case and needs a name before it, so ".vorn" alone is refused.
  // None of these files exist, which shows that the name alone decides.
  for (const char* name : {"a.VORN", "a.zip", ".vorn", "vorn"}) {
    EXPECT_EQ(vorn_delete_failed_workbook((dir_ / name).string()).message(),
              "Refusing to delete a non-.vorn path")
        << name;
  }
  // A file that is already gone counts as deleted.
  EXPECT_TRUE(vorn_delete_failed_workbook((dir_ / "missing.vorn").string()).ok());
}

}  // namespace
}  // namespace vorn::workbook::testing

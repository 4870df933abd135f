// Damaged or crafted containers: two entries of one name, and an encrypted entry whose data was
// changed after it was sealed.
#include "app/workbook/tests/test_util.h"
#include "app/workbook/zip_container.h"

namespace vorn::workbook::testing {
namespace {

class ContainerFaultsTest : public WorkbookTest {};

// A second entry of one name would replace, when unpacked, what the first was read as (the
// manifest or a document checked before); such a file is refused whole.
TEST_F(ContainerFaultsTest, TwoEntriesOfOneNameAreRefused) {
  const std::vector<std::vector<std::string>> cases = {
      {".vorn/manifest.json", ".vorn/manifest.json"},
      {".vorn/manifest.json", "doc-1/content.md", "doc-1/content.md"},
  };
  for (const auto& names : cases) {
    auto writer = ZipWriter::to_memory();
    ASSERT_TRUE(writer.ok());
    for (const auto& name : names) {
      const std::string text =
          name == ".vorn/manifest.json" ? manifest_to_pretty(manifest_of({})) : std::string("x");
      ASSERT_TRUE(writer->add_file(name, text, FileEntryOptions{}));
    }
    auto bytes = writer->finish();
    ASSERT_TRUE(bytes.ok());
    const fs::path path = dir_ / "Twice.vorn";
    write_text(path, *bytes);
    const std::string expected = duplicate_entry_text(names.back());
    auto opened = vorn_open_workbook(rec_.env(), path.string(), std::nullopt);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.message(), expected);
    auto dir = platform::make_temp_dir();
    ASSERT_TRUE(dir.ok());
    EXPECT_EQ(extract_zip_entries(*bytes, std::nullopt, dir->path()).message(), expected);
    EXPECT_EQ(read_stored_entries(*bytes).message(), expected);
  }
}

// The authentication code of a WinZip AES entry failed: the text says the password or the file is
// wrong, not "CRC error".
TEST_F(ContainerFaultsTest, AFailedAuthenticationSaysPasswordOrFile) {
  const fs::path path = make_workbook("Sealed.vorn", manifest_of({{"doc-1", "N", "note"}}),
                                      {{"doc-1/content.md", std::string(4000, 'n')}}, "pw");
  std::string bytes = read_text(path);
  auto entries = read_stored_entries(bytes);
  ASSERT_TRUE(entries.ok()) << entries.message();
  const auto note = std::find_if(entries->begin(), entries->end(),
                                 [](const StoredEntry& e) { return e.name == "doc-1/content.md"; });
  ASSERT_NE(note, entries->end());
  // One byte of the ciphertext, past the salt and the password verifier.
  bytes[note->data_offset + 16 + 2 + 5] ^= 0x5a;
  auto dir = platform::make_temp_dir();
  ASSERT_TRUE(dir.ok());
  const auto failed = extract_zip_entries(bytes, std::string("pw"), dir->path());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.message(), kAuthenticationFailed);
  EXPECT_EQ(failed.message().find("CRC"), std::string::npos);
}

}  // namespace
}  // namespace vorn::workbook::testing

// The workbook container reader: any bytes are either refused with a message or unpacked into a
// folder holding only plain files and folders (no entry may leave it or plant a link). Archives
// with encrypted entries are read with the seeds' password, so that the WinZip AES path (key
// derivation, verifier, keystream, MAC) runs on every mutation of them.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/workbook/workbook.h"
#include "app/workbook/zip_container.h"
#include "fuzz/support.h"

namespace fs = std::filesystem;

namespace {

// The password of the encrypted seeds in fuzz/corpus/zip_container.
constexpr const char* kSeedPassword = "fuzz";

void check_unpacked_tree(const fs::path& root) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::file_status st = it->symlink_status(ec);
    if (ec) break;
    VORN_FUZZ_CHECK(fs::is_regular_file(st) || fs::is_directory(st), it->path().string());
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vorn::fuzz::scratch_folder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto encrypted = vorn::workbook::zip_has_encrypted_entries(bytes);
  if (!encrypted) return 0;
  (void)vorn::workbook::read_plain_zip_entry(bytes, ".vorn/manifest.json");
  std::optional<std::string> password;
  if (*encrypted) password = kSeedPassword;
  auto dir = vorn::workbook::extract_to_temp_dir(bytes, password);
  if (dir) check_unpacked_tree(dir->path());
  return 0;
}

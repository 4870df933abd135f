// What a workbook's files looked like, file by file, as the CRC-32 and size of each: read for
// free from a container's central directory, or computed from the files of a folder. The remote
// save compares three such maps (the version the session is based on, the remote copy, the
// session) to tell remote changes from local ones.
#include <zip.h>
#include <zlib.h>

#include <fstream>
#include <memory>

#include "app/remote/internal.h"

namespace vorn::remote {

namespace fs = std::filesystem;

namespace {

std::string digest_text(std::uint32_t crc, std::uint64_t size) {
  return fmt::format("{:08x}:{}", crc, size);
}

Result<std::string> file_digest(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return make_error(fmt::format("Could not read {}", path.string()));
  std::vector<char> buffer(1 << 16);
  uLong crc = crc32(0L, Z_NULL, 0);
  std::uint64_t size = 0;
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(got));
    size += got;
  }
  if (in.bad()) return make_error(fmt::format("Could not read {}", path.string()));
  return digest_text(static_cast<std::uint32_t>(crc), size);
}

}  // namespace

Result<Digests> folder_digests(const fs::path& folder) {
  Digests out;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    auto digest = file_digest(it->path());
    if (!digest) return std::move(digest).error();
    out.emplace(it->path().lexically_relative(folder).generic_string(), std::move(*digest));
  }
  if (ec) return make_error(fs_error_text(ec));
  return out;
}

std::optional<Digests> container_digests(std::string_view bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) return std::nullopt;
  std::unique_ptr<zip_t, decltype(&zip_discard)> archive(
      zip_open_from_source(source, ZIP_RDONLY, &error), zip_discard);
  if (!archive) {
    zip_source_free(source);
    return std::nullopt;
  }
  Digests out;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0) {
      return std::nullopt;
    }
    const std::string_view name = st.name ? st.name : "";
    if (name.empty() || name.back() == '/') continue;
    // Encrypted entries may carry no CRC (strict AE-2): their files must be read instead.
    const bool usable =
        (st.valid & ZIP_STAT_CRC) && (st.valid & ZIP_STAT_SIZE) &&
        (!(st.valid & ZIP_STAT_ENCRYPTION_METHOD) || st.encryption_method == ZIP_EM_NONE);
    if (!usable) return std::nullopt;
    out.emplace(std::string(name), digest_text(st.crc, st.size));
  }
  return out;
}

}  // namespace vorn::remote

// The entries of an archive as its central directory records them, read without inflating
// anything: what tells two stored versions of an entry apart, and where each entry's stored
// bytes lie for a raw copy.
#include <unordered_set>

#include "app/workbook/winzip_crypto.h"
#include "app/workbook/zip_container.h"
#include "app/workbook/zip_format.h"
#include "fmt/format.h"

namespace vorn::workbook {

namespace {

// Turns an archive's central directory into a list of entries without decompressing anything, and
// derives the text by which two stored versions of an entry are compared. read_stored_entries
// finds the end record at the archive's tail, follows the Zip64 records if needed, then walks the
// directory and visits each local header to place the entry's data. For AES entries it passes
// those bytes to aes_seal_of, and identity later builds on that seal. One malformed record fails
// the whole read, so callers get no partial list.
Error unreadable() { return Error{zip_error_text_code(ZIP_ER_NOZIP)}; }

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

}  // namespace

bool StoredEntry::folder() const {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

std::string StoredEntry::identity() const {
  // An AES-2 entry stores no CRC; its salt and authentication code name its stored bytes.
  if (encrypted) return fmt::format("aes:{}:{}:{}", size, comp_size, seal);
  // CRC 0x1f, size 5 and method 8 give "0000001f:5:8"; the leading hex digits can never match the
  // "aes:" prefix above.
  return fmt::format("{:08x}:{}:{}", crc, size, method);
}

std::string aes_seal_of(std::string_view stored) {
  // In shorter data the leading salt and verifier would overlap the trailing authentication code.
  if (stored.size() < kAesSaltLen + kAesVerifierLen + kAesMacLen) return {};
  return hex(stored.substr(0, kAesSaltLen + kAesVerifierLen)) +
         hex(stored.substr(stored.size() - kAesMacLen));
}

std::string duplicate_entry_text(std::string_view name) {
  return fmt::format(
      "This workbook holds two entries named \"{}\"; it may have been damaged or tampered with, "
      "so it is not opened.",
      name);
}

Result<std::vector<StoredEntry>> read_stored_entries(std::string_view b) {
  if (b.size() < 22) return unreadable();
  size_t eocd = b.size() - 22;
  // The end record is 22 bytes plus a comment of at most 0xFFFF, so the backward search stops
  // there. A signature counts only if its comment ends exactly at the archive's end.
  const size_t lowest = b.size() > 22 + 0xFFFF ? b.size() - 22 - 0xFFFF : 0;
  while (!(get32(b, eocd) == kEndOfDirectorySig && eocd + 22 + get16(b, eocd + 20) == b.size())) {
    if (eocd == lowest) return unreadable();
    --eocd;
  }
  std::uint64_t count = get16(b, eocd + 10);
  std::uint64_t at = get32(b, eocd + 16);
  size_t end = eocd;
  if (count == 0xFFFF || at == 0xFFFFFFFF || get32(b, eocd + 12) == 0xFFFFFFFF) {
    if (eocd < 20 || get32(b, eocd - 20) != kZip64LocatorSig) return unreadable();
    const std::uint64_t record = get64(b, eocd - 20 + 8);
    // The bound is tested first so that the subtraction cannot wrap; 56 bytes cover the fields
    // read below.
    if (record > eocd - 20 || eocd - 20 - record < 56 || get32(b, record) != kZip64EndSig) {
      return unreadable();
    }
    count = get64(b, record + 32);
    at = get64(b, record + 48);
    end = static_cast<size_t>(record);
  }
  // The count comes from the archive, so it is capped before it sizes the reservation.
  if (at > end || count > kMaxArchiveEntries) return unreadable();
  std::vector<StoredEntry> out;
  out.reserve(static_cast<size_t>(count));
  // Views into the archive's bytes, which stay valid when an entry is moved into the list.
  std::unordered_set<std::string_view> names;
  for (std::uint64_t n = 0; n < count; ++n) {
    if (at + 46 > end || get32(b, at) != kCentralHeaderSig) return unreadable();
    const size_t name_len = get16(b, at + 28), extra_len = get16(b, at + 30);
    const size_t next = at + 46 + name_len + extra_len + get16(b, at + 32);
    if (next > end) return unreadable();
    StoredEntry e;
    e.flags = get16(b, at + 8);
    e.method = get16(b, at + 10);
    e.crc = get32(b, at + 16);
    e.comp_size = get32(b, at + 20);
    e.size = get32(b, at + 24);
    std::uint64_t local = get32(b, at + 42);
    const std::string_view name = b.substr(at + 46, name_len);
    if (!names.insert(name).second) return Error{duplicate_entry_text(name)};
    e.name = std::string(name);
    size_t field = at + 46 + name_len;
    const size_t extra_end = field + extra_len;
    while (field + 4 <= extra_end) {
      const size_t len = get16(b, field + 2);
      if (field + 4 + len > extra_end) return unreadable();
      if (get16(b, field) == kWinZipAesExtra && len >= 7) {
        e.aes_vendor = get16(b, field + 4);
        e.aes_strength = static_cast<unsigned char>(b[field + 8]);
        e.aes_method = get16(b, field + 9);
      }
      if (get16(b, field) == kZip64Extra) {
        size_t p = field + 4;
        // Zip64 holds only the values whose 32-bit field is 0xFFFFFFFF, in the order of the calls
        // below. With size and offset deferred, size is read at field + 4 and offset at field +
        // 12.
        auto take = [&](std::uint64_t& v) {
          if (v != 0xFFFFFFFF) return true;
          if (p + 8 > field + 4 + len) return false;
          v = get64(b, p);
          p += 8;
          return true;
        };
        if (!take(e.size) || !take(e.comp_size) || !take(local)) return unreadable();
      }
      field += 4 + len;
    }
    e.encrypted = (e.flags & 1) != 0;
    if (local + 30 > b.size() || get32(b, local) != kLocalHeaderSig) return unreadable();
    // The local header's own name and extra lengths count here, as its extra fields may differ
    // from the directory's.
    e.data_offset = local + 30 + get16(b, local + 26) + get16(b, local + 28);
    if (e.data_offset > b.size() || e.comp_size > b.size() - e.data_offset) return unreadable();
    if (e.encrypted && e.method == 99 &&
        e.comp_size >= kAesSaltLen + kAesVerifierLen + kAesMacLen) {
      e.seal = aes_seal_of(
          b.substr(static_cast<size_t>(e.data_offset), static_cast<size_t>(e.comp_size)));
    }
    out.push_back(std::move(e));
    at = next;
  }
  return out;
}

}  // namespace vorn::workbook

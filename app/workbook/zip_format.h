// The pieces of the ZIP format that the workbook's reader, writer and cipher share: byte order,
// record signatures, the AES extra field, entry times and the texts of libzip's error codes.
// Internal to app/workbook.
#pragma once

#include <zip.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace vorn::workbook {

inline constexpr std::uint32_t kLocalHeaderSig = 0x04034b50;
inline constexpr std::uint32_t kCentralHeaderSig = 0x02014b50;
inline constexpr std::uint32_t kEndOfDirectorySig = 0x06054b50;
inline constexpr std::uint32_t kZip64EndSig = 0x06064b50;
inline constexpr std::uint32_t kZip64LocatorSig = 0x07064b50;
inline constexpr std::uint16_t kZip64Extra = 0x0001;
inline constexpr std::uint16_t kWinZipAesExtra = 0x9901;
// The largest size a file entry may have: Zip64 is used for offsets and counts, never to store a
// file of more than 4 GB.
inline constexpr std::uint64_t kMaxEntrySize = 0xFFFFFFFFull;

inline std::uint16_t get16(std::string_view b, size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    static_cast<unsigned char>(b[at + 1]) << 8);
}
inline std::uint32_t get32(std::string_view b, size_t at) {
  return static_cast<std::uint32_t>(get16(b, at)) | static_cast<std::uint32_t>(get16(b, at + 2))
                                                        << 16;
}
inline std::uint64_t get64(std::string_view b, size_t at) {
  return static_cast<std::uint64_t>(get32(b, at)) | static_cast<std::uint64_t>(get32(b, at + 4))
                                                        << 32;
}
inline void put16(std::string& b, std::uint16_t v) {
  b.push_back(static_cast<char>(v & 0xFF));
  b.push_back(static_cast<char>(v >> 8));
}
inline void put32(std::string& b, std::uint32_t v) {
  put16(b, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(b, static_cast<std::uint16_t>(v >> 16));
}
inline void put64(std::string& b, std::uint64_t v) {
  put32(b, static_cast<std::uint32_t>(v & 0xFFFFFFFF));
  put32(b, static_cast<std::uint32_t>(v >> 32));
}

// A time as DOS date and time fields, in UTC.
void dos_time_at(std::time_t when, zip_uint16_t& dtime, zip_uint16_t& ddate);

// libzip's error as the text reported to callers, with the two password codes.
std::string zip_error_text(zip_error_t* err);
std::string zip_error_text_code(int code);

}  // namespace vorn::workbook

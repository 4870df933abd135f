// The list file reader: any bytes either read or fail with a message, and a list that reads is
// written back to a file that reads as the same list (the writer's form is stable). The document
// written straight from the text is the read list's record, or nothing where the text does not
// read, whether its rows are read in one go or in runs on workers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/records.h"
#include "fuzz/support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto payload = vorn::parse_list_table(text);
  std::string direct;
  const bool wrote = vorn::append_list_table_document(direct, text);
  VORN_FUZZ_CHECK(!wrote || (payload.ok() && direct == vorn::record_to_compact(*payload)), direct);
  VORN_FUZZ_CHECK(wrote || direct.empty(), direct);
  std::string in_pieces;
  const bool wrote_in_pieces = vorn::append_list_table_document(in_pieces, text, 0);
  VORN_FUZZ_CHECK(wrote_in_pieces == wrote && in_pieces == direct, in_pieces);
  if (!payload) return 0;
  const std::string written = vorn::serialize_list_table(*payload);
  auto again = vorn::parse_list_table(written);
  VORN_FUZZ_CHECK(again.ok(), again.ok() ? written : again.message() + "\n" + written);
  VORN_FUZZ_CHECK(*again == *payload, written);
  VORN_FUZZ_CHECK(vorn::serialize_list_table(*again) == written, written);
  return 0;
}

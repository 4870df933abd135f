// The list file reader: any bytes either read or fail with a message, and a list that reads is
// written back to a file that reads as the same list (the writer's form is stable).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/records.h"
#include "fuzz/support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto payload = vorn::parse_list_table(text);
  if (!payload) return 0;
  const std::string written = vorn::serialize_list_table(*payload);
  auto again = vorn::parse_list_table(written);
  VORN_FUZZ_CHECK(again.ok(), again.ok() ? written : again.message() + "\n" + written);
  VORN_FUZZ_CHECK(*again == *payload, written);
  VORN_FUZZ_CHECK(vorn::serialize_list_table(*again) == written, written);
  return 0;
}

// The strict JSON reader: any bytes either read or fail with a message, and what reads writes
// back (compact and pretty) to text that reads again as the same value. Both value kinds (byte
// order and text order of keys) must agree on what they accept.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json.h"
#include "fuzz/support.h"

namespace {

template <class J, class Parse>
void check_round_trip(const J& value, Parse parse) {
  for (const std::string& text : {vorn::to_compact(value), vorn::to_pretty(value)}) {
    auto again = parse(text);
    VORN_FUZZ_CHECK(again.ok(), again.ok() ? text : again.message() + "\n" + text);
    VORN_FUZZ_CHECK(*again == value, text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto plain = vorn::parse_json(text);
  auto ordered = vorn::parse_ordered_json(text);
  VORN_FUZZ_CHECK(plain.ok() == ordered.ok(), text);
  if (!plain) {
    VORN_FUZZ_CHECK(plain.message() == ordered.message(),
                    plain.message() + " / " + ordered.message());
    return 0;
  }
  check_round_trip(*plain, [](std::string_view t) { return vorn::parse_json(t); });
  check_round_trip(*ordered, [](std::string_view t) { return vorn::parse_ordered_json(t); });
  return 0;
}

// The sign-in listener's request reader: any bytes a local process sends to the listener's port.
// The first byte of an input says in pieces of how many bytes the rest arrives (0: all at once);
// the reader must come to the same verdict and the same target however the bytes arrive, and a
// redirect is taken only when its first state is the sign-in's own, with a query that decodes to
// pairs the encoder gives back unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/remote/remote.h"
#include "fuzz/support.h"

namespace {

using vorn::remote::RedirectRequestReader;
using Progress = RedirectRequestReader::Progress;

constexpr std::string_view kState = "s1a2t3e4";

Progress read_in_pieces(RedirectRequestReader& reader, std::string_view bytes, std::size_t piece) {
  Progress progress = Progress::kMore;
  while (!bytes.empty() && progress == Progress::kMore) {
    const std::size_t n = piece == 0 ? bytes.size() : std::min(piece, bytes.size());
    progress = reader.take(bytes.substr(0, n));
    bytes.remove_prefix(n);
  }
  // More bytes after the verdict change nothing.
  if (progress != Progress::kMore) VORN_FUZZ_CHECK(reader.take("GET / HTTP/1.1") == progress, "");
  return progress == Progress::kMore ? reader.end() : progress;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  RedirectRequestReader whole;
  RedirectRequestReader pieces;
  const Progress at_once = read_in_pieces(whole, bytes, 0);
  const Progress in_pieces = read_in_pieces(pieces, bytes, piece);
  VORN_FUZZ_CHECK(at_once == in_pieces, bytes);
  VORN_FUZZ_CHECK(whole.answer_refusal() == pieces.answer_refusal(), bytes);
  if (at_once != Progress::kComplete) return 0;
  VORN_FUZZ_CHECK(whole.target() == pieces.target(), bytes);

  const auto pairs = vorn::remote::redirect_pairs_for_state(whole.target(), kState);
  if (!pairs) return 0;
  const std::string* state = nullptr;
  for (const auto& [name, value] : *pairs) {
    if (name == "state") {
      state = &value;
      break;
    }
  }
  VORN_FUZZ_CHECK(state != nullptr && *state == kState, whole.target());
  VORN_FUZZ_CHECK(vorn::remote::form_urldecode(vorn::remote::form_urlencode(*pairs)) == *pairs,
                  whole.target());
  return 0;
}

// Compact JSON text of large arrays written on workers, and the size hints that split them.
#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/memory.h"
#include "core/parallel.h"

namespace vorn {

namespace {

// Adds to `size` until it reaches `limit`; false once it has.
template <class J>
bool add_size_hint(const J& v, std::size_t limit, std::size_t& size) {
  constexpr std::size_t kScalar = 6;
  switch (v.type()) {
    case nlohmann::detail::value_t::string:
      size += v.template get_ref<const std::string&>().size() + 2;
      break;
    case nlohmann::detail::value_t::array:
      size += 2;
      for (const J& e : v.template get_ref<const typename J::array_t&>()) {
        if (size >= limit || !add_size_hint(e, limit, size)) return false;
      }
      break;
    case nlohmann::detail::value_t::object:
      size += 2;
      for (const auto& [key, e] : v.template get_ref<const typename J::object_t&>()) {
        size += key.size() + 4;
        if (size >= limit || !add_size_hint(e, limit, size)) return false;
      }
      break;
    case nlohmann::detail::value_t::binary:
      size += v.get_binary().size();
      break;
    default:
      size += kScalar;
  }
  return size < limit;
}

}  // namespace

std::size_t json_size_hint(const OrderedJson& value, std::size_t limit) {
  std::size_t size = 0;
  add_size_hint(value, limit, size);
  return std::min(size, limit);
}

std::size_t json_size_hint(const Json& value, std::size_t limit) {
  std::size_t size = 0;
  add_size_hint(value, limit, size);
  return std::min(size, limit);
}

void append_compact(std::string& out, const OrderedJson& value, std::size_t workers,
                    std::size_t parallel_from) {
  const auto* elements = value.is_array() ? &value.get_ref<const OrderedJson::array_t&>() : nullptr;
  if (elements == nullptr || elements->size() < 2 || workers <= 1 ||
      json_size_hint(value, parallel_from) < parallel_from) {
    JsonWriter(out, false).value(value);
    return;
  }
  // Pieces of about the same size, more than workers, handed out one at a time; each piece's buffer
  // is sized once from the elements' size hints (large buffers grown at once cost more than the
  // writing).
  constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();
  const std::size_t count = elements->size();
  std::vector<std::size_t> hints(count);
  std::size_t sum = 0;
  for (std::size_t i = 0; i < count; ++i)
    sum += hints[i] = json_size_hint((*elements)[i], kNoLimit) + 1;
  // A few pieces a worker: each piece's buffer and the joined text are asked for in huge pages.
  const std::size_t target = std::max<std::size_t>(sum / (workers * 4), 64 * 1024);
  struct Piece {
    std::size_t from, to, hint;
  };
  std::vector<Piece> pieces;
  for (std::size_t i = 0; i < count;) {
    Piece piece{i, i, 0};
    while (piece.to < count && (piece.hint < target || piece.to == piece.from))
      piece.hint += hints[piece.to++];
    i = piece.to;
    pieces.push_back(piece);
  }
  std::vector<std::string> texts(pieces.size());
  for_each_index(pieces.size(), workers, [&](std::size_t p) {
    std::string& text = texts[p];
    text.reserve(pieces[p].hint + pieces[p].hint / 8);
    advise_huge_pages(text.data(), text.capacity());
    JsonWriter writer(text, false);
    for (std::size_t i = pieces[p].from; i < pieces[p].to; ++i) {
      if (i > pieces[p].from) text += ',';
      writer.value((*elements)[i]);
    }
  });
  std::size_t total = out.size() + texts.size() + 1;
  for (const std::string& text : texts) total += text.size();
  out.reserve(total);
  advise_huge_pages(out.data() + out.size(), out.capacity() - out.size());
  out += '[';
  for (std::size_t p = 0; p < texts.size(); ++p) {
    if (p > 0) out += ',';
    out += texts[p];
    std::string().swap(texts[p]);
  }
  out += ']';
}

}  // namespace vorn

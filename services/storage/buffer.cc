// Storage buffers: shared chunks, sliced and joined without copying where that is possible.
#include <algorithm>
#include <cstring>

#include "services/storage/storage.h"

namespace vorn::storage {

// Holds bytes as a list of parts, each pointing into a shared immutable string by offset and
// length. Slicing and appending add parts that refer to the same strings, so the bytes stay where
// they are and live as long as some buffer uses them. Every added part also raises size_, which
// keeps it equal to the sum of the part lengths.
Buffer::Buffer(std::string bytes) {
  if (bytes.empty()) return;
  std::size_t n = bytes.size();
  parts_.push_back(Part{std::make_shared<const std::string>(std::move(bytes)), 0, n});
  size_ = n;
}

std::string_view Buffer::chunk(std::size_t i) const {
  const Part& p = parts_.at(i);
  return std::string_view(*p.data).substr(p.offset, p.length);
}

void Buffer::append(const Buffer& more) {
  parts_.insert(parts_.end(), more.parts_.begin(), more.parts_.end());
  size_ += more.size_;
}

Buffer Buffer::slice(std::uint64_t start, std::uint64_t end) const {
  Buffer out;
  end = std::min(end, size_);
  if (start >= end) return out;
  std::uint64_t at = 0;
  for (const Part& p : parts_) {
    std::uint64_t p_start = at, p_end = at + p.length;
    at = p_end;
    // With parts of 4 and 6 bytes, slice(3, 8) takes 1 byte from the first and 4 from the second.
    if (p_end <= start) continue;
    if (p_start >= end) break;
    std::uint64_t from = std::max(start, p_start), to = std::min(end, p_end);
    out.parts_.push_back(Part{p.data, p.offset + static_cast<std::size_t>(from - p_start),
                              static_cast<std::size_t>(to - from)});
    out.size_ += to - from;
  }
  return out;
}

Buffer Buffer::contiguous() const {
  if (parts_.size() <= 1) return *this;
  return Buffer(to_string());
}

std::string Buffer::to_string() const {
  std::string out;
  out.reserve(static_cast<std::size_t>(size_));
  for (std::size_t i = 0; i < parts_.size(); ++i) out.append(chunk(i));
  return out;
}

// Returns fewer than size bytes near the end, and 0 once offset reaches it. offset + copied is the
// next position wanted.
std::size_t Buffer::copy_out(std::uint64_t offset, char* out, std::size_t size) const {
  std::size_t copied = 0;
  std::uint64_t at = 0;
  for (const Part& p : parts_) {
    if (copied == size) break;
    std::uint64_t p_end = at + p.length;
    if (p_end > offset + copied) {
      std::size_t skip = static_cast<std::size_t>(offset + copied - at);
      std::size_t n = std::min(p.length - skip, size - copied);
      std::memcpy(out + copied, p.data->data() + p.offset + skip, n);
      copied += n;
    }
    at = p_end;
  }
  return copied;
}

}  // namespace vorn::storage

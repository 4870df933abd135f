/*
 * Turns JSON documents into text and text back into documents, without using nlohmann's own
 * serializer or parser. On the way out, JsonWriter appends to a caller's string and keeps one flag
 * per open container, from which commas and indentation follow. On the way in, JsonTextReader
 * moves a single cursor over the text: callers pull keys and elements step by step, or let
 * parse_into recurse and build a whole value. The first failure is recorded with its position, and
 * each step reports it by returning false or kError, so callers stop there and ask for error(). A
 * last step puts schema objects into a canonical key order.
 */
#include "core/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "core/text.h"
#include "fmt/format.h"

namespace vorn {
namespace {

// Deeper nesting is refused so that hostile input cannot exhaust the stack.
constexpr int kMaxDepth = 128;

// Just the four whitespace characters JSON allows; a form feed or a no-break space between tokens
// is an error.
bool is_ws(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not valid.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
  // Requires i < s.size(). The later bytes of a sequence are bounds-checked before they are read,
  // so a sequence cut off by the end of the text yields 0.
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  std::size_t n = s.size();
  if (c < 0x80) return 1;
  // Lead bytes start at 0xC2 because 0xC0 and 0xC1 could only spell ASCII in two bytes. Stray
  // continuation bytes (0x80 to 0xBF) match no branch and end at the final 0.
  if (c >= 0xC2 && c <= 0xDF) {
    return (i + 1 < n && (b(i + 1) & 0xC0) == 0x80) ? 2 : 0;
  }
  if (c >= 0xE0 && c <= 0xEF) {
    if (i + 2 >= n) return 0;
    unsigned char c1 = b(i + 1);
    if ((c1 & 0xC0) != 0x80 || (b(i + 2) & 0xC0) != 0x80) return 0;
    if (c == 0xE0 && c1 < 0xA0) return 0;   // overlong
    if (c == 0xED && c1 >= 0xA0) return 0;  // surrogates
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (i + 3 >= n) return 0;
    unsigned char c1 = b(i + 1);
    if ((c1 & 0xC0) != 0x80 || (b(i + 2) & 0xC0) != 0x80 || (b(i + 3) & 0xC0) != 0x80) return 0;
    // Below 0x90 the code point would fit in three bytes (overlong); after 0xF4, 0x90 and above
    // would pass U+10FFFF, the last code point.
    if (c == 0xF0 && c1 < 0x90) return 0;
    if (c == 0xF4 && c1 >= 0x90) return 0;
    return 4;
  }
  return 0;
}

// Takes either case; -1 for anything else, which lets the caller point its error at the exact bad
// digit.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Which bytes end a run of string characters that need no attention when reading.
struct ReadClass {
  bool stop[256];
  constexpr ReadClass() : stop() {
    for (int i = 0; i < 256; ++i) stop[i] = i < 0x20 || i == '"' || i == '\\' || i >= 0x80;
  }
};
// Filled at compile time. The writer uses the same table, because the bytes it must escape or
// check as UTF-8 are the same set. 0x7F is not in it and passes through unescaped.
constexpr ReadClass kReadClass;

}  // namespace

// ---- Writing ----

void append_json_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  // Bytes from run up to i are accepted but not yet copied. They are appended in one go when a
  // byte needs attention or the text ends, so plain text costs one append. Each branch that
  // handles a special byte must move run past it, or that byte would be written twice.
  std::size_t i = 0, run = 0;
  const std::size_t n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (!kReadClass.stop[c]) {
      ++i;
      continue;
    }
    out.append(s.data() + run, i - run);
    if (c >= 0x80) {
      std::size_t len = utf8_sequence_length(s, i);
      if (len == 0) {
        // An invalid byte becomes U+FFFD and just that one byte is skipped, so the output stays
        // valid UTF-8. The truncated pair E2 82 gives two replacement characters, one for each
        // byte.
        out += "\xEF\xBF\xBD";
        ++i;
      } else {
        out.append(s.data() + i, len);
        i += len;
      }
      run = i;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default: {
        char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(esc, 6);
      }
    }
    ++i;
    run = i;
  }
  out.append(s.data() + run, n - run);
  out += '"';
}

// JSON has no form for infinity or NaN, so they are written as null. Otherwise to_chars gives the
// shortest text that reads back as the same double: 0.1 stays "0.1", 2.0 gives "2" and gains ".0",
// and 1e21 gives "1e+21", which already reads back as a float.
void append_json_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buf[40];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  out += text;
  // Keep floats floats: "2" would read back as an integer.
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void append_json_number(std::string& out, std::uint64_t value) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, static_cast<std::size_t>(res.ptr - buf));
}

void append_json_number(std::string& out, std::int64_t value) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, static_cast<std::size_t>(res.ptr - buf));
}

void JsonWriter::newline_indent() {
  out_ += '\n';
  out_.append(static_cast<std::size_t>(level_) * 2, ' ');
}

// Called before every value except a key. Directly after a key it only clears the flag, since
// key() has already written the comma and the indentation. At the top level no container is open
// and nothing is written. Inside an array it adds the comma for the second and later elements, and
// a new line when pretty.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_items_.empty()) return;
  if (has_items_.back()) out_ += ',';
  has_items_.back() = 1;
  if (pretty_) newline_indent();
}

// The container counts as a value of its parent, so before_value() must run before the new flag is
// pushed; in the other order it would mark the new object as having an item.
void JsonWriter::begin_object() {
  before_value();
  out_ += '{';
  has_items_.push_back(0);
  ++level_;
}

// Needs a container to be open. The level drops first so that the closing brace lines up with the
// line that opened it, and an empty object stays "{}" even when pretty.
void JsonWriter::end_object() {
  --level_;
  bool any = has_items_.back();
  has_items_.pop_back();
  if (pretty_ && any) newline_indent();
  out_ += '}';
}

void JsonWriter::begin_array() {
  before_value();
  out_ += '[';
  has_items_.push_back(0);
  ++level_;
}

void JsonWriter::end_array() {
  --level_;
  bool any = has_items_.back();
  has_items_.pop_back();
  if (pretty_ && any) newline_indent();
  out_ += ']';
}

// Needs an open object. It does the separator work for the whole member, then sets after_key_ so
// that the value that follows adds none: the second member of a compact object comes out as
// ,"b":2.
void JsonWriter::key(std::string_view name) {
  if (has_items_.back()) out_ += ',';
  has_items_.back() = 1;
  if (pretty_) newline_indent();
  append_json_string(out_, name);
  out_ += pretty_ ? ": " : ":";
  after_key_ = true;
}

void JsonWriter::null() {
  before_value();
  out_ += "null";
}

void JsonWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

// The text goes in unchanged: it is neither validated nor indented again, so compact text stays on
// one line inside pretty output.
void JsonWriter::raw(std::string_view compact_text) {
  before_value();
  out_ += compact_text;
}

void JsonWriter::string(std::string_view value) {
  before_value();
  append_json_string(out_, value);
}

void JsonWriter::number(std::uint64_t value) {
  before_value();
  append_json_number(out_, value);
}

void JsonWriter::number(std::int64_t value) {
  before_value();
  append_json_number(out_, value);
}

void JsonWriter::number(double value) {
  before_value();
  append_json_number(out_, value);
}

// Carries ready-made JSON text inside a document as a binary value with a marker subtype.
// write_value recognises the marker and emits the bytes through raw(). Parsing never yields a
// binary value, so text that was read cannot turn into raw output.
OrderedJson raw_json(std::string_view compact_text) {
  return OrderedJson::binary(std::vector<std::uint8_t>(compact_text.begin(), compact_text.end()),
                             kRawJsonSubtype);
}

// Walks the document recursively through the writer's public calls, so commas and indentation
// follow the same rules as for a caller writing by hand. Object members come out in the iteration
// order of J's object type.
template <class J>
void JsonWriter::write_value(const J& v) {
  switch (v.type()) {
    case nlohmann::detail::value_t::null:
    case nlohmann::detail::value_t::discarded:
      null();
      return;
    case nlohmann::detail::value_t::boolean:
      boolean(v.template get<bool>());
      return;
    case nlohmann::detail::value_t::number_unsigned:
      number(v.template get<std::uint64_t>());
      return;
    case nlohmann::detail::value_t::number_integer:
      number(v.template get<std::int64_t>());
      return;
    case nlohmann::detail::value_t::number_float:
      number(v.template get<double>());
      return;
    case nlohmann::detail::value_t::string:
      string(v.template get_ref<const typename J::string_t&>());
      return;
    case nlohmann::detail::value_t::binary: {
      const auto& bytes = v.get_binary();
      if (bytes.has_subtype() && bytes.subtype() == kRawJsonSubtype) {
        raw(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      } else {
        // Binary data without the raw marker has no JSON form and is written as null.
        null();
      }
      return;
    }
    case nlohmann::detail::value_t::array:
      begin_array();
      for (const auto& e : v.template get_ref<const typename J::array_t&>()) write_value(e);
      end_array();
      return;
    case nlohmann::detail::value_t::object:
      begin_object();
      for (const auto& [k, e] : v.template get_ref<const typename J::object_t&>()) {
        key(k);
        write_value(e);
      }
      end_object();
      return;
  }
}

// These overloads are what instantiates write_value; another document type would need its own
// here.
void JsonWriter::value(const Json& v) { write_value(v); }
void JsonWriter::value(const OrderedJson& v) { write_value(v); }

std::string to_compact(const Json& value) {
  std::string out;
  JsonWriter(out, false).value(value);
  return out;
}

std::string to_compact(const OrderedJson& value) {
  std::string out;
  JsonWriter(out, false).value(value);
  return out;
}

std::string to_pretty(const Json& value) {
  std::string out;
  JsonWriter(out, true).value(value);
  return out;
}

std::string to_pretty(const OrderedJson& value) {
  std::string out;
  JsonWriter(out, true).value(value);
  return out;
}

// Names a value for "invalid type" messages, such as integer `5` or string "abc". Floats go
// through append_json_number so that 2.0 reads as `2.0` and is not mistaken for an integer;
// strings are quoted and escaped as JSON. Containers are named without their content.
std::string describe_json_value(const Json& v) {
  switch (v.type()) {
    case nlohmann::detail::value_t::null:
      return "null";
    case nlohmann::detail::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>());
    case nlohmann::detail::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case nlohmann::detail::value_t::number_integer:
      return fmt::format("integer `{}`", v.get<std::int64_t>());
    case nlohmann::detail::value_t::number_float: {
      std::string n;
      append_json_number(n, v.get<double>());
      return fmt::format("floating point `{}`", n);
    }
    case nlohmann::detail::value_t::string: {
      std::string s = "string ";
      append_json_string(s, v.get_ref<const std::string&>());
      return s;
    }
    case nlohmann::detail::value_t::array:
      return "sequence";
    case nlohmann::detail::value_t::object:
      return "map";
    default:
      return "unknown value";
  }
}

// ---- Reading ----

int JsonTextReader::peek() {
  // Skips whitespace and returns the next byte without taking it, leaving pos_ on that byte; the
  // scanning methods rely on this. The cast keeps bytes from 0x80 up positive, so -1 can only mean
  // the end of the text.
  const std::size_t n = text_.size();
  while (pos_ < n && is_ws(text_[pos_])) ++pos_;
  return pos_ < n ? static_cast<unsigned char>(text_[pos_]) : -1;
}

// Moves only forward and never past the end: a smaller pos leaves the cursor where it is. The
// inner max keeps clamp's upper bound from falling below its lower one, which would be undefined.
void JsonTextReader::advance_to(std::size_t pos) {
  pos_ = std::clamp(pos, pos_, std::max(pos_, text_.size()));
}

// Keeps the first failure; later ones, raised while callers unwind, change nothing. An empty
// error_ means no failure yet, so an empty message is stored as "error". `end` is the count of
// bytes up to and including the one to blame. It returns false so that callers can write `return
// fail(...)`.
bool JsonTextReader::fail_at(std::string_view message, std::size_t end) {
  if (error_.empty()) {
    error_ = message.empty() ? std::string("error") : std::string(message);
    error_end_ = end > text_.size() ? text_.size() : end;
  }
  return false;
}

bool JsonTextReader::fail(std::string_view message) { return fail_at(message, pos_); }

// Counts the byte under the cursor as the offending one, where fail() blames the byte before it.
// At the end of the text fail_at caps the position.
bool JsonTextReader::fail_peeked(std::string_view message) { return fail_at(message, pos_ + 1); }

std::string JsonTextReader::error() const {
  // The position is that of the last byte taken (the offending one where a byte was peeked),
  // lines and columns counted from 1; an empty text reports column 0.
  std::size_t line = 1, line_start = 0;
  std::size_t last = error_end_ == 0 ? 0 : error_end_ - 1;
  for (std::size_t i = 0; i < last; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  std::size_t column = error_end_ == 0 ? 0 : error_end_ - line_start;
  return fmt::format("{} at line {} column {}", error_, line, column);
}

void JsonTextReader::add_error_path_key(std::string_view key) {
  error_path_.push_back(fmt::format(".{}", key));
}

void JsonTextReader::add_error_path_index(std::size_t index) {
  error_path_.push_back(fmt::format("[{}]", index));
}

// Joins the parts from the last added to the first, so the innermost part must be added first, as
// happens while calls unwind. Adding index 3 and then key "tags" gives "tags[3]". The leading dot
// is dropped, and with no parts the path is ".".
std::string JsonTextReader::error_path() const {
  std::string out;
  for (auto it = error_path_.rbegin(); it != error_path_.rend(); ++it) out += *it;
  if (!out.empty() && out[0] == '.') out.erase(0, 1);
  return out.empty() ? "." : out;
}

// Expects the cursor on the opening bracket, which it takes without checking. 128 nested
// containers pass and the next is refused. The matching decrement is made where the closing
// bracket is taken, so a container has to be read to its end for the depth to stay right.
bool JsonTextReader::enter() {
  if (++depth_ > kMaxDepth) return fail_peeked("recursion limit exceeded");
  ++pos_;
  return true;
}

bool JsonTextReader::begin_object() { return enter(); }
bool JsonTextReader::begin_array() { return enter(); }

// `first` must be true for the first call on an object and is cleared here; it decides whether a
// comma is due. On kItem the cursor is just after the key's closing quote and colon() must come
// next. `key` may point into `scratch`, so it holds only until either is reused.
JsonTextReader::Step JsonTextReader::next_key(bool& first, std::string_view& key,
                                              std::string& scratch) {
  int c = peek();
  if (first) {
    first = false;
    if (c == '}') {
      ++pos_;
      --depth_;
      return Step::kEnd;
    }
  } else {
    if (c == '}') {
      ++pos_;
      --depth_;
      return Step::kEnd;
    }
    if (c != ',') {
      if (c < 0) return fail("EOF while parsing an object"), Step::kError;
      return fail_peeked("expected `,` or `}`"), Step::kError;
    }
    ++pos_;
    c = peek();
    // A brace straight after a comma gets its own message; without this check {"a":1,} would be
    // reported as a key that is not a string.
    if (c == '}') return fail_peeked("trailing comma"), Step::kError;
  }
  if (c < 0) return fail("EOF while parsing an object"), Step::kError;
  if (c != '"') return fail_peeked("key must be a string"), Step::kError;
  if (!scan_string(key, scratch)) return Step::kError;
  return Step::kItem;
}

bool JsonTextReader::colon() {
  int c = peek();
  if (c == ':') {
    ++pos_;
    return true;
  }
  if (c < 0) return fail("EOF while parsing an object");
  return fail_peeked("expected `:`");
}

// On kItem the cursor is at the start of the element and the caller must read it before asking
// again. A comma straight after "[" is passed on as an item, and reading that value then fails.
JsonTextReader::Step JsonTextReader::next_element(bool& first) {
  int c = peek();
  if (c == ']') {
    first = false;
    ++pos_;
    --depth_;
    return Step::kEnd;
  }
  if (first) {
    first = false;
    if (c < 0) return fail("EOF while parsing a list"), Step::kError;
    return Step::kItem;
  }
  if (c != ',') {
    if (c < 0) return fail("EOF while parsing a list"), Step::kError;
    return fail_peeked("expected `,` or `]`"), Step::kError;
  }
  ++pos_;
  c = peek();
  if (c == ']') return fail_peeked("trailing comma"), Step::kError;
  if (c < 0) return fail("EOF while parsing a value"), Step::kError;
  return Step::kItem;
}

// Closes an array whose expected elements have all been read by the caller. After two elements of
// [1,2,3] it takes the comma, sees the 3 and reports "trailing characters" there, while [1,2,] is
// reported as a trailing comma.
bool JsonTextReader::end_array_exact() {
  int c = peek();
  if (c == ']') {
    ++pos_;
    --depth_;
    return true;
  }
  if (c == ',') {
    ++pos_;
    int d = peek();
    if (d == ']') return fail_peeked("trailing comma");
    if (d < 0) return fail("EOF while parsing a list");
    return fail_peeked("trailing characters");
  }
  if (c < 0) return fail("EOF while parsing a list");
  return fail_peeked("trailing characters");
}

// Only whitespace may follow the value. Without this call, text such as "1 2" would pass as the
// number 1.
bool JsonTextReader::finish() {
  if (failed()) return false;
  if (peek() >= 0) return fail_peeked("trailing characters");
  return true;
}

// Reads the string at the cursor (an opening quote). When it has no escapes, `view` points
// into the text; otherwise it points into `scratch`.
bool JsonTextReader::scan_string(std::string_view& view, std::string& scratch) {
  const char* data = text_.data();
  const std::size_t n = text_.size();
  // Steps over the opening quote, which the caller has already peeked. From here `start` marks the
  // first byte not yet copied to scratch.
  std::size_t i = ++pos_;
  std::size_t start = i;
  bool escaped = false;
  for (;;) {
    while (i < n && !kReadClass.stop[static_cast<unsigned char>(data[i])]) ++i;
    if (i >= n) {
      pos_ = n;
      return fail("EOF while parsing a string");
    }
    unsigned char c = static_cast<unsigned char>(data[i]);
    if (c == '"') {
      if (escaped) {
        scratch.append(data + start, i - start);
        view = scratch;
      } else {
        view = std::string_view(data + start, i - start);
      }
      pos_ = i + 1;
      return true;
    }
    if (c >= 0x80) {
      // A valid sequence stays in the current run and is copied with it. Unlike the writer, which
      // substitutes, the reader refuses invalid UTF-8.
      std::size_t len = utf8_sequence_length(text_, i);
      if (len == 0) {
        pos_ = i;
        return fail_peeked("invalid unicode code point");
      }
      i += len;
      continue;
    }
    if (c < 0x20) {
      pos_ = i;
      return fail_peeked("control character (\\u0000-\\u001F) found while parsing a string");
    }
    // Backslash.
    if (!escaped) {
      // Scratch is cleared at the first escape only, so strings without escapes need no copy. For
      // ab\ncd it receives "ab", then the newline, then "cd" at the closing quote.
      scratch.clear();
      escaped = true;
    }
    scratch.append(data + start, i - start);
    if (i + 1 >= n) {
      pos_ = n;
      return fail("EOF while parsing a string");
    }
    char e = data[i + 1];
    i += 2;
    switch (e) {
      case '"':
        scratch += '"';
        break;
      case '\\':
        scratch += '\\';
        break;
      case '/':
        scratch += '/';
        break;
      case 'b':
        scratch += '\b';
        break;
      case 'f':
        scratch += '\f';
        break;
      case 'n':
        scratch += '\n';
        break;
      case 'r':
        scratch += '\r';
        break;
      case 't':
        scratch += '\t';
        break;
      case 'u': {
        // Reads four hex digits at i and moves past them; too few bytes before the end of the text
        // count as an unfinished string.
        auto read_hex = [&](std::uint32_t& cp) {
          if (i + 4 > n) {
            pos_ = n;
            return fail("EOF while parsing a string");
          }
          cp = 0;
          for (int k = 0; k < 4; ++k) {
            int h = hex_value(data[i + k]);
            if (h < 0) {
              pos_ = i + k;
              return fail_peeked("invalid escape");
            }
            cp = cp * 16 + static_cast<std::uint32_t>(h);
          }
          i += 4;
          return true;
        };
        std::uint32_t cp = 0;
        if (!read_hex(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
          pos_ = i;
          return fail("lone leading surrogate in hex escape");
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (i + 2 > n || data[i] != '\\' || data[i + 1] != 'u') {
            pos_ = i;
            return fail("lone leading surrogate in hex escape");
          }
          i += 2;
          std::uint32_t lo = 0;
          if (!read_hex(lo)) return false;
          if (lo < 0xDC00 || lo > 0xDFFF) {
            pos_ = i;
            return fail("lone leading surrogate in hex escape");
          }
          cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        }
        append_utf8(scratch, cp);
        break;
      }
      default:
        pos_ = i - 1;
        return fail("invalid escape");
    }
    // The next run begins after the whole escape; otherwise its source characters would be copied
    // as well.
    start = i;
  }
}

bool JsonTextReader::read_string(std::string& out) {
  std::string scratch;
  std::string_view view;
  if (!scan_string(view, scratch)) return false;
  // Equal pointers mean that scan_string had to decode into scratch, which can then be moved out
  // instead of copied.
  if (view.data() == scratch.data()) {
    out = std::move(scratch);
  } else {
    out.assign(view.data(), view.size());
  }
  return true;
}

// Checks no more than the word itself: for "truex" it succeeds, and the x is refused by whatever
// reads next.
bool JsonTextReader::literal(std::string_view word) {
  if (text_.substr(pos_, word.size()) == word) {
    pos_ += word.size();
    return true;
  }
  // Point at the first byte that differs.
  std::size_t k = 0;
  while (pos_ + k < text_.size() && k < word.size() && text_[pos_ + k] == word[k]) ++k;
  // "trux" matches three bytes, so the error lands on the x, column 4; "tru" runs out of text and
  // is reported as an unexpected end.
  pos_ += k;
  if (pos_ >= text_.size()) return fail("EOF while parsing a value");
  return fail_peeked("expected ident");
}

// Expects the cursor on '-' or a digit. The JSON grammar is checked by hand before any conversion,
// because from_chars is laxer and would take forms such as "01" or "1.".
template <class J>
bool JsonTextReader::parse_number(J& out) {
  const char* data = text_.data();
  const std::size_t n = text_.size();
  const std::size_t start = pos_;
  std::size_t i = pos_;
  bool negative = false;
  if (data[i] == '-') {
    negative = true;
    ++i;
  }
  auto digit = [&](std::size_t k) { return k < n && data[k] >= '0' && data[k] <= '9'; };
  if (!digit(i)) {
    pos_ = i;
    if (i >= n) return fail("EOF while parsing a value");
    return fail_peeked("invalid number");
  }
  if (data[i] == '0') {
    ++i;
    if (digit(i)) {
      pos_ = i;
      return fail_peeked("invalid number");
    }
  } else {
    while (digit(i)) ++i;
  }
  bool is_float = false;
  if (i < n && data[i] == '.') {
    is_float = true;
    ++i;
    if (!digit(i)) {
      pos_ = i;
      if (i >= n) return fail("EOF while parsing a value");
      return fail_peeked("invalid number");
    }
    while (digit(i)) ++i;
  }
  if (i < n && (data[i] == 'e' || data[i] == 'E')) {
    is_float = true;
    ++i;
    if (i < n && (data[i] == '+' || data[i] == '-')) ++i;
    if (!digit(i)) {
      pos_ = i;
      if (i >= n) return fail("EOF while parsing a value");
      return fail_peeked("invalid number");
    }
    while (digit(i)) ++i;
  }
  pos_ = i;
  // Negative integers become int64 and the others uint64, so the document keeps the two kinds
  // apart. 18446744073709551615 still fits; one more overflows and falls through to the double
  // conversion, losing precision instead of failing.
  if (!is_float) {
    if (negative) {
      std::int64_t v;
      auto r = std::from_chars(data + start, data + i, v);
      if (r.ec == std::errc()) {
        out = v;
        return true;
      }
    } else {
      std::uint64_t v;
      auto r = std::from_chars(data + start, data + i, v);
      if (r.ec == std::errc()) {
        out = v;
        return true;
      }
    }
    // Integers beyond 64 bits are read as floats.
  }
  double d;
  auto r = std::from_chars(data + start, data + i, d);
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars also refuses values that underflow to zero; strtod tells the two apart.
    std::string copy(data + start, i - start);
    // 1e-400 comes back as 0 and is accepted, while 1e400 comes back infinite and is refused.
    // strtod needs a terminated string, hence the copy.
    d = std::strtod(copy.c_str(), nullptr);
    if (std::isinf(d)) return fail("number out of range");
  } else if (r.ec != std::errc()) {
    return fail("invalid number");
  }
  out = d;
  return true;
}

// Recursive descent, with its depth bounded by enter(). Values are built in place, so after a
// failure `out` may hold a partly filled document and must not be used.
template <class J>
bool JsonTextReader::parse_into(J& out) {
  int c = peek();
  switch (c) {
    case -1:
      return fail("EOF while parsing a value");
    case '{': {
      if (!begin_object()) return false;
      out = J::object();
      auto& obj = out.template get_ref<typename J::object_t&>();
      bool first = true;
      std::string_view key;
      // Each object has its own scratch, and the key is copied into the object before its value is
      // parsed, so nested keys cannot overwrite it.
      std::string scratch;
      for (;;) {
        Step s = next_key(first, key, scratch);
        if (s == Step::kError) return false;
        if (s == Step::kEnd) return true;
        if (!colon()) return false;
        // A key given twice keeps its later value.
        J& slot = obj[typename J::string_t(key)];
        slot = J();
        if (!parse_into(slot)) return false;
      }
    }
    case '[': {
      if (!begin_array()) return false;
      out = J::array();
      auto& arr = out.template get_ref<typename J::array_t&>();
      bool first = true;
      for (;;) {
        Step s = next_element(first);
        if (s == Step::kError) return false;
        if (s == Step::kEnd) return true;
        // The element is added empty and parsed in place. The reference stays valid because the
        // nested call never touches this array.
        arr.emplace_back();
        if (!parse_into(arr.back())) return false;
      }
    }
    case '"': {
      std::string scratch;
      std::string_view view;
      if (!scan_string(view, scratch)) return false;
      if (view.data() == scratch.data()) {
        out = std::move(scratch);
      } else {
        out = typename J::string_t(view);
      }
      return true;
    }
    case 't':
      if (!literal("true")) return false;
      out = true;
      return true;
    case 'f':
      if (!literal("false")) return false;
      out = false;
      return true;
    case 'n':
      if (!literal("null")) return false;
      out = nullptr;
      return true;
    default:
      if (c == '-' || (c >= '0' && c <= '9')) return parse_number(out);
      return fail_peeked("expected value");
  }
}

bool JsonTextReader::parse_value(Json& out) { return parse_into(out); }
bool JsonTextReader::parse_value(OrderedJson& out) { return parse_into(out); }

// Builds the value and throws it away, so a skipped value must still be well-formed and obeys the
// nesting limit.
bool JsonTextReader::skip_value() {
  Json ignored;
  return parse_into(ignored);
}

// Returns false in every case. For a container the error points at its opening bracket and the
// content is left unread. A scalar is parsed first so that the message can show it, as in "invalid
// type: integer `5`, expected a string"; if the scalar is itself malformed, that error stands
// instead.
bool JsonTextReader::fail_invalid_type(std::string_view expected) {
  int c = peek();
  if (c == '{') return fail_peeked(fmt::format("invalid type: map, expected {}", expected));
  if (c == '[') return fail_peeked(fmt::format("invalid type: sequence, expected {}", expected));
  Json v;
  if (!parse_into(v)) return false;
  return fail(fmt::format("invalid type: {}, expected {}", describe_json_value(v), expected));
}

Result<Json> parse_json(std::string_view text) {
  JsonTextReader r(text);
  Json out;
  // finish() runs only after a value was read, so the reported error is the one that stopped the
  // parse.
  if (!r.parse_value(out) || !r.finish()) return make_error(r.error());
  return out;
}

Result<OrderedJson> parse_ordered_json(std::string_view text) {
  JsonTextReader r(text);
  OrderedJson out;
  if (!r.parse_value(out) || !r.finish()) return make_error(r.error());
  return out;
}

namespace {

// Rebuilds the value with object keys sorted, except where keep_order is set. Arrays keep their
// element order, and scalars are returned as they are.
OrderedJson canonical_schema_value(const OrderedJson& value, bool keep_order) {
  if (value.is_array()) {
    OrderedJson out = OrderedJson::array();
    for (const auto& element : value) out.push_back(canonical_schema_value(element, false));
    return out;
  }
  if (!value.is_object()) return value;
  // Pointers into `value` let the members be sorted without copying their subtrees.
  std::vector<std::pair<std::string, const OrderedJson*>> members;
  for (auto it = value.begin(); it != value.end(); ++it)
    members.emplace_back(it.key(), &it.value());
  if (!keep_order) {
    std::stable_sort(members.begin(), members.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  OrderedJson out = OrderedJson::object();
  for (const auto& [key, member] : members) {
    // Members directly under "properties" keep their given order, though the schema of each is
    // still sorted inside. {"type":"object","properties":{"b":{},"a":{}}} puts "properties" before
    // "type" but leaves b before a. The !keep_order test covers a member that is itself named
    // "properties": there it is a plain name, and its schema is sorted like any other.
    const bool columns = !keep_order && key == "properties" && member->is_object();
    out[key] = canonical_schema_value(*member, columns);
  }
  return out;
}

}  // namespace

OrderedJson canonical_schema(const OrderedJson& schema) {
  return canonical_schema_value(schema, false);
}

}  // namespace vorn

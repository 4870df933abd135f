// JSON values, the strict JSON text reader and the compact/pretty writers shared by the back end.
//
// `Json` objects are maps ordered by the UTF-8 bytes of their keys, and a key given twice in a
// text keeps its later value. `OrderedJson` keeps member order where that order is the data
// (list schemas and their properties).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "nlohmann/json.hpp"
#include "result.h"

namespace vorn {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Parses a JSON text; the error is the reader's message ending in " at line L column C".
Result<Json> parse_json(std::string_view text);
// The same, keeping the members of every object in the order of the text.
Result<OrderedJson> parse_ordered_json(std::string_view text);

// Compact form: no white space.
std::string to_compact(const Json& value);
std::string to_compact(const OrderedJson& value);
// Pretty form: two spaces per level, ": " after keys, empty containers as [] and {}.
std::string to_pretty(const Json& value);
std::string to_pretty(const OrderedJson& value);

// About how many bytes the compact text of `value` takes (strings by their length, other values a
// few bytes each), counted only up to `limit`: a cheap size check of a possibly huge value.
std::size_t json_size_hint(const OrderedJson& value, std::size_t limit);
std::size_t json_size_hint(const Json& value, std::size_t limit);

// A value whose compact text is already written, kept as that text (a binary value of a subtype of
// its own) so that a large reply is not read back into values only to be written out again. The
// writers and the size hints here copy and count it as text; nothing else should look inside.
OrderedJson raw_json(std::string_view compact_text);
inline constexpr std::uint8_t kRawJsonSubtype = 0x76;

// Writes larger values than this on several threads.
inline constexpr std::size_t kParallelWriteFrom = std::size_t{1} << 20;

// Appends the compact form of `value` to `out`, the same text as to_compact. The elements of a
// large array (a size hint of at least `parallel_from`) are written on up to `workers` threads, in
// pieces joined in order.
void append_compact(std::string& out, const OrderedJson& value, std::size_t workers,
                    std::size_t parallel_from = kParallelWriteFrom);

// Appends one string as a JSON string: only the quote, the backslash and control characters
// are escaped (lower-case hex); "/" and non-ASCII stay as they are. Bytes that are not valid
// UTF-8 are written as U+FFFD so that the output always reads back.
void append_json_string(std::string& out, std::string_view text);
// Appends a number: integers in decimal, other values in the shortest form that reads back to
// the same double, always with a fraction or exponent so that it stays a float. Non-finite
// values have no JSON form and are written as null.
void append_json_number(std::string& out, double value);
void append_json_number(std::string& out, std::uint64_t value);
void append_json_number(std::string& out, std::int64_t value);

// Streams JSON into a string in compact or pretty layout, putting the separators and
// indentation in place; record writers and the value writers build on it.
class JsonWriter {
 public:
  // `level` is the indentation level of the line on which the first value starts, so that a
  // value can be written inside an enclosing pretty document.
  JsonWriter(std::string& out, bool pretty, int level = 0)
      : out_(out), pretty_(pretty), level_(level) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // Writes the key of the next member of the open object.
  void key(std::string_view name);

  void null();
  // A value already written as compact JSON text.
  void raw(std::string_view compact_text);
  void boolean(bool value);
  void string(std::string_view value);
  void number(std::uint64_t value);
  void number(std::int64_t value);
  void number(double value);
  void value(const Json& value);
  void value(const OrderedJson& value);

  std::string& out() { return out_; }

 private:
  void before_value();
  void newline_indent();
  template <class J>
  void write_value(const J& value);

  std::string& out_;
  bool pretty_;
  int level_;
  bool after_key_ = false;
  // One entry per open container: whether it holds anything yet.
  std::vector<char> has_items_;
};

// A cursor over one JSON text. It validates strictly (no comments, no trailing commas, no
// leading zeros, UTF-8 strings, nesting limited to 128 levels) and keeps the first error with
// its position. The record reader (core/record.h) and the list file reader drive it directly so
// that they can see keys as written (duplicates) without building a whole tree first.
class JsonTextReader {
 public:
  enum class Step { kItem, kEnd, kError };

  explicit JsonTextReader(std::string_view text) : text_(text) {}

  // Skips white space and returns the next byte without taking it, or -1 at the end.
  int peek();
  std::size_t position() const { return pos_; }
  // Moves the cursor forward to `pos` (never back, nor past the end) inside the same containers,
  // for a caller that has read the text in between by other means: e.g. copies of this reader,
  // which read on from where it stands at the same depth, each taking a piece of a long array.
  void advance_to(std::size_t pos);

  // Whole values.
  bool parse_value(Json& out);
  bool parse_value(OrderedJson& out);
  bool skip_value();

  // Objects: take "{" (the caller has peeked it), then call next_key until it says kEnd; after
  // each key call colon() and read the value. `first` must start true.
  bool begin_object();
  Step next_key(bool& first, std::string_view& key, std::string& scratch);
  bool colon();
  // Arrays: take "[", then call next_element until kEnd, reading one value after each kItem.
  bool begin_array();
  Step next_element(bool& first);
  // Closes an array after its last expected element: anything but "]" is an error
  // ("trailing comma" / "trailing characters").
  bool end_array_exact();
  // Reads a string value (the caller has peeked the quote).
  bool read_string(std::string& out);

  // After the top value: only white space may follow.
  bool finish();

  // Records an error at the current position (just after what was last read) or at the byte
  // that was just peeked. Always returns false.
  bool fail(std::string_view message);
  bool fail_peeked(std::string_view message);
  // Reads the value at the cursor and reports it as "invalid type: <what it is>, expected
  // <expected>" (or the syntax error met on the way).
  bool fail_invalid_type(std::string_view expected);

  bool failed() const { return !error_.empty(); }
  // The message of the first error with " at line L column C".
  std::string error() const;

  // While a failure unwinds, readers of records and lists add where it happened (innermost
  // first), so that a caller can tell the path to the failed element, e.g. "rows[2].title".
  void add_error_path_key(std::string_view key);
  void add_error_path_index(std::size_t index);
  std::string error_path() const;

 private:
  template <class J>
  bool parse_into(J& out);
  bool scan_string(std::string_view& view, std::string& scratch);
  template <class J>
  bool parse_number(J& out);
  bool literal(std::string_view word);
  bool fail_at(std::string_view message, std::size_t end);
  bool enter();

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  std::string error_;
  std::size_t error_end_ = 0;
  std::vector<std::string> error_path_;  // innermost first
};

// "invalid type" wording of a value: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_json_value(const Json& value);

// A list schema as it is stored: objects keep their member order only where it is the column
// order (the object under a "properties" key of a schema object: the list's columns, a group's
// item columns); every other object gets its keys in byte order.
OrderedJson canonical_schema(const OrderedJson& schema);

}  // namespace vorn

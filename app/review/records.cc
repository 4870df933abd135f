// JSON forms of the queue's records: row operations (tagged by "op"), pending updates and the
// review reply.
#include <utility>

#include "app/review/review.h"
#include "fmt/format.h"

namespace vorn {

// The variants are read as records of their own once "op" has picked one; "op" itself is then
// an unknown key and skipped.
template <>
struct RecordTraits<review::RowOpAdd> {
  static constexpr std::string_view name = "variant RowOp::Add";
  static const auto& fields() {
    using review::RowOpAdd;
    // The tuple is built on the first call and handed out by reference afterwards.
    // write_row_op_into writes these same keys by hand, so a field added here has to be added
    // there too, or it is lost on writing. The order counts as well: the array form in read_row_op
    // gives the members by position.
    static const auto f = std::make_tuple(
        field("rowId", &RowOpAdd::row_id), field<JsonObjectCodec>("fields", &RowOpAdd::fields),
        field("source", &RowOpAdd::source), field("sourceId", &RowOpAdd::source_id),
        field("submittedAt", &RowOpAdd::submitted_at));
    return f;
  }
};

template <>
struct RecordTraits<review::RowOpUpdate> {
  static constexpr std::string_view name = "variant RowOp::Update";
  static const auto& fields() {
    using review::RowOpUpdate;
    // An add may lack a row id; an update holds its own as a plain value. The source id stays
    // optional in both.
    static const auto f = std::make_tuple(field("rowId", &RowOpUpdate::row_id),
                                          field<JsonObjectCodec>("fields", &RowOpUpdate::fields),
                                          field("source", &RowOpUpdate::source),
                                          field("sourceId", &RowOpUpdate::source_id),
                                          field("submittedAt", &RowOpUpdate::submitted_at));
    return f;
  }
};

template <>
struct RecordTraits<review::RowOpDelete> {
  static constexpr std::string_view name = "variant RowOp::Delete";
  static const auto& fields() {
    using review::RowOpDelete;
    // A delete has neither fields nor a source id, so in the array form the source comes right
    // after the row id.
    static const auto f =
        std::make_tuple(field("rowId", &RowOpDelete::row_id), field("source", &RowOpDelete::source),
                        field("submittedAt", &RowOpDelete::submitted_at));
    return f;
  }
};

template <>
struct RecordTraits<review::PendingUpdate> {
  static constexpr std::string_view name = "PendingUpdate";
  static const auto& fields() {
    using review::PendingUpdate;
    // One table serves both directions: pending_update_text writes by it and parse_pending_update
    // reads by it, so the keys cannot drift apart as they could for row operations.
    static const auto f = std::make_tuple(field("source", &PendingUpdate::source),
                                          field("submittedAt", &PendingUpdate::submitted_at),
                                          field("content", &PendingUpdate::content));
    return f;
  }
};

}  // namespace vorn

namespace vorn::review {
namespace {

// White space in the Unicode sense (the White_Space property).
bool is_unicode_space(char32_t c) {
  // The zero width space U+200B lies just past the 0x2000 to 0x200A range, so a line holding it
  // counts as text.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// True when the line holds nothing but white space. Bytes that do not decode count as text.
bool is_blank(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size()) {
    const auto b = static_cast<unsigned char>(line[i]);
    // The high bits of the first byte give the length of the UTF-8 sequence. A stray continuation
    // byte (0x80 to 0xBF) or a byte from 0xF8 up gets 0.
    std::size_t len = b < 0x80           ? 1
                      : (b >> 5) == 0x6  ? 2
                      : (b >> 4) == 0xE  ? 3
                      : (b >> 3) == 0x1E ? 4
                                         : 0;
    // Tested before the loop below, so that line[i + k] stays inside the line when a sequence is
    // cut off at its end.
    if (len == 0 || i + len > line.size()) return false;
    // Keeps the payload bits of the first byte; each continuation byte then adds six more. E3 80
    // 80 gives 3, then 0xC0, then 0x3000, which is a space.
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
      const auto cont = static_cast<unsigned char>(line[i + k]);
      if ((cont >> 6) != 0x2) return false;
      c = (c << 6) | (cont & 0x3F);
    }
    if (!is_unicode_space(c)) return false;
    i += len;
  }
  // An empty line gets here without entering the loop and so counts as blank.
  return true;
}

constexpr std::string_view kRowOpExpecting = "internally tagged enum RowOp";
constexpr std::string_view kVariants = "`add`, `update`, `delete`";

// For the object form: the record is read from the whole text, with the tag still in it.
template <class V>
Result<RowOp> read_variant_text(std::string_view text) {
  auto v = parse_record<V>(text);
  if (!v) return std::move(v).error();
  return RowOp(std::move(*v));
}

// For the array form: the tag has been cut off by then, so the members are read from the parsed
// value instead of the text.
template <class V>
Result<RowOp> read_variant_value(const Json& value) {
  auto v = read_record<V>(value);
  if (!v) return std::move(v).error();
  return RowOp(std::move(*v));
}

// The variant an "op" value names; the reader's message otherwise.
Result<int> variant_index(const Json& tag) {
  if (!tag.is_string()) {
    return make_error(
        fmt::format("invalid type: {}, expected variant identifier", describe_json_value(tag)));
  }
  const auto& name = tag.get_ref<const std::string&>();
  // The match is exact, so "Add" is an unknown variant. read_row_op takes an index that is neither
  // 0 nor 1 as a delete, so a new name here needs a branch in both places where it picks the type.
  if (name == "add") return 0;
  if (name == "update") return 1;
  if (name == "delete") return 2;
  return make_error(fmt::format("unknown variant `{}`, expected one of {}", name, kVariants));
}

// A message placed at the end of the value, the way the reader reports what it saw only
// after the whole object.
std::string fail_after_value(std::string_view text, std::string_view message) {
  // A fresh reader goes over the text just to get past the value. If that fails, its own error is
  // returned and `message` is dropped.
  JsonTextReader r(text);
  if (!r.skip_value()) return r.error();
  r.fail(message);
  return r.error();
}

// `fields` is an object by contract; anything else is written as {} so that the line still
// reads back and one bad operation cannot make a whole staging log unreadable.
void write_fields(JsonWriter& w, const Json& fields) {
  w.value(fields.is_object() ? fields : Json::object());
}

void write_row_op_into(JsonWriter& w, const RowOp& op) {
  w.begin_object();
  w.key("op");
  if (const auto* add = std::get_if<RowOpAdd>(&op)) {
    w.string("add");
    w.key("rowId");
    // An absent id is written as null and its key is kept, so an add has the same keys whatever it
    // holds.
    add->row_id ? w.string(*add->row_id) : w.null();
    w.key("fields");
    write_fields(w, add->fields);
    w.key("source");
    w.string(add->source);
    w.key("sourceId");
    add->source_id ? w.string(*add->source_id) : w.null();
    w.key("submittedAt");
    w.string(add->submitted_at);
  } else if (const auto* update = std::get_if<RowOpUpdate>(&op)) {
    w.string("update");
    w.key("rowId");
    w.string(update->row_id);
    w.key("fields");
    write_fields(w, update->fields);
    w.key("source");
    w.string(update->source);
    w.key("sourceId");
    update->source_id ? w.string(*update->source_id) : w.null();
    w.key("submittedAt");
    w.string(update->submitted_at);
  } else {
    // std::get throws for any other alternative, so a new kind of operation needs its own branch
    // above.
    const auto& del = std::get<RowOpDelete>(op);
    w.string("delete");
    w.key("rowId");
    w.string(del.row_id);
    w.key("source");
    w.string(del.source);
    w.key("submittedAt");
    w.string(del.submitted_at);
  }
  w.end_object();
}

// Must give the same keys in the same order as review_hunk_json and review_change_json, which
// build the reply as a tree.
void write_hunk_into(JsonWriter& w, const ReviewHunk& hunk) {
  w.begin_object();
  w.key("id");
  w.number(hunk.id);
  w.key("changes");
  w.begin_array();
  for (const ReviewChange& change : hunk.changes) {
    w.begin_object();
    w.key("kind");
    w.string(change_kind_name(change.kind));
    w.key("text");
    w.string(change.text);
    w.key("line");
    w.number(change.line);
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

}  // namespace

std::string write_row_op(const RowOp& op) {
  std::string out;
  JsonWriter w(out, false);
  write_row_op_into(w, op);
  return out;
}

// Goes through the text, so the tree cannot differ from what write_row_op writes. The result is
// unwrapped unchecked, which relies on the writer's output being valid JSON.
OrderedJson row_op_json(const RowOp& op) { return parse_ordered_json(write_row_op(op)).value(); }

Result<RowOp> read_row_op(std::string_view text) {
  JsonTextReader probe(text);
  // A number, a string or null is refused here with a message naming the expected type, before
  // anything is parsed.
  const int first = probe.peek();
  if (first != '{' && first != '[') {
    probe.fail_invalid_type(kRowOpExpecting);
    return make_error(probe.error());
  }
  // The tag may stand anywhere in an object, so the whole value is parsed before the variant can
  // be picked.
  auto value = parse_json(text);
  if (!value) return std::move(value).error();

  if (value->is_array()) {
    // Array form: the tag first, then the variant's members in order.
    if (value->empty()) {
      return make_error(
          fail_after_value(text, fmt::format("invalid length 0, expected {}", kRowOpExpecting)));
    }
    auto index = variant_index((*value)[0]);
    if (!index) return make_error(fail_after_value(text, index.message()));
    // ["delete", "r1", "s", "t"] leaves ["r1", "s", "t"], read as row id, source and submission
    // time.
    Json rest(value->begin() + 1, value->end());
    Result<RowOp> op = *index == 0   ? read_variant_value<RowOpAdd>(rest)
                       : *index == 1 ? read_variant_value<RowOpUpdate>(rest)
                                     : read_variant_value<RowOpDelete>(rest);
    if (!op) return make_error(fail_after_value(text, op.message()));
    return op;
  }

  const auto tag = value->find("op");
  if (tag == value->end()) return make_error(fail_after_value(text, "missing field `op`"));
  auto index = variant_index(*tag);
  if (!index) return make_error(fail_after_value(text, index.message()));
  switch (*index) {
    case 0:
      return read_variant_text<RowOpAdd>(text);
    case 1:
      return read_variant_text<RowOpUpdate>(text);
    // Stands for index 2, the one value left that variant_index returns.
    default:
      return read_variant_text<RowOpDelete>(text);
  }
}

std::string pending_update_text(const PendingUpdate& update) { return record_to_pretty(update); }

Result<PendingUpdate> parse_pending_update(std::string_view text) {
  return parse_record<PendingUpdate>(text);
}

OrderedJson review_change_json(const ReviewChange& change) {
  OrderedJson out = OrderedJson::object();
  out["kind"] = change_kind_name(change.kind);
  out["text"] = change.text;
  out["line"] = change.line;
  return out;
}

OrderedJson review_hunk_json(const ReviewHunk& hunk) {
  OrderedJson changes = OrderedJson::array();
  for (const ReviewChange& change : hunk.changes) changes.push_back(review_change_json(change));
  OrderedJson out = OrderedJson::object();
  out["id"] = hunk.id;
  out["changes"] = std::move(changes);
  return out;
}

OrderedJson pending_review_json(const PendingReview& review) {
  OrderedJson hunks = OrderedJson::array();
  for (const ReviewHunk& hunk : review.hunks) hunks.push_back(review_hunk_json(hunk));
  OrderedJson ops = OrderedJson::array();
  for (const RowOp& op : review.row_ops) ops.push_back(row_op_json(op));
  OrderedJson out = OrderedJson::object();
  out["hunks"] = std::move(hunks);
  out["rowOps"] = std::move(ops);
  return out;
}

// No review gives JSON null, while a review with nothing in it still gives an object with two
// empty arrays.
OrderedJson pending_review_reply(const std::optional<PendingReview>& review) {
  return review ? pending_review_json(*review) : OrderedJson(nullptr);
}

// The same reply as pending_review_reply, written straight to text without a tree in between; a
// key changed in one has to change in the other.
std::string pending_review_reply_text(const std::optional<PendingReview>& review) {
  if (!review) return "null";
  std::string out;
  JsonWriter w(out, false);
  w.begin_object();
  w.key("hunks");
  w.begin_array();
  for (const ReviewHunk& hunk : review->hunks) write_hunk_into(w, hunk);
  w.end_array();
  w.key("rowOps");
  w.begin_array();
  for (const RowOp& op : review->row_ops) write_row_op_into(w, op);
  w.end_array();
  w.end_object();
  return out;
}

// One operation per line, in the order of the text. The first line that does not read ends the
// work with its error, and the operations read before it are dropped.
Result<std::vector<RowOp>> parse_row_op_lines(std::string_view text) {
  std::vector<RowOp> ops;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // After a final line feed the rest is empty and the loop ends, so no extra line arises.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // A "\r" goes only as part of "\r\n"; on a last line without a line feed it stays.
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (is_blank(line)) continue;
    auto op = read_row_op(line);
    if (!op) return std::move(op).error();
    ops.push_back(std::move(*op));
  }
  return ops;
}

}  // namespace vorn::review

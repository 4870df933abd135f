#include "core/records.h"

#include <algorithm>
#include <utility>

#include "core/parallel.h"

namespace vorn {
namespace {

// Writes one cell value compactly; scalars directly, containers through the writer.
void append_compact(std::string& out, const Json& v) {
  switch (v.type()) {
    case Json::value_t::string:
      append_json_string(out, v.get_ref<const std::string&>());
      return;
    case Json::value_t::number_unsigned:
      append_json_number(out, v.get<std::uint64_t>());
      return;
    case Json::value_t::number_integer:
      append_json_number(out, v.get<std::int64_t>());
      return;
    case Json::value_t::number_float:
      append_json_number(out, v.get<double>());
      return;
    case Json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::null:
      out += "null";
      return;
    default:
      JsonWriter(out, false).value(v);
      return;
  }
}

void append_string_array(std::string& out, const std::vector<std::string>& items) {
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    append_json_string(out, items[i]);
  }
  out += ']';
}

bool same_keys(const Json::object_t& a, const Json::object_t& b) {
  if (a.size() != b.size()) return false;
  for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
    if (ia->first != ib->first) return false;
  }
  return true;
}

void move_id_first(std::vector<const std::string*>& columns) {
  auto id =
      std::find_if(columns.begin(), columns.end(), [](const std::string* c) { return *c == "id"; });
  if (id != columns.end()) std::rotate(columns.begin(), id, id + 1);
}

// Every row key once, in first-seen order, "id" first.
std::vector<const std::string*> all_columns(const std::vector<Json>& rows) {
  std::vector<const std::string*> columns;
  const Json::object_t* previous = nullptr;
  for (const Json& row : rows) {
    if (!row.is_object()) continue;
    const auto& obj = row.get_ref<const Json::object_t&>();
    if (previous && same_keys(obj, *previous)) continue;
    previous = &obj;
    for (const auto& entry : obj) {
      const std::string& key = entry.first;
      if (std::none_of(columns.begin(), columns.end(),
                       [&](const std::string* c) { return *c == key; })) {
        columns.push_back(&key);
      }
    }
  }
  move_id_first(columns);
  return columns;
}

// Writes the list file with the given columns; false (and `out` unfinished) when a row holds a
// key that is not among them.
bool write_list_table(const DocumentPayload& payload,
                      const std::vector<const std::string*>& columns, std::string& out) {
  // Column positions in key order, so that one merge walk over a row (whose keys are in key
  // order too) finds each value's slot.
  std::vector<std::size_t> by_key(columns.size());
  for (std::size_t i = 0; i < by_key.size(); ++i) by_key[i] = i;
  std::sort(by_key.begin(), by_key.end(),
            [&](std::size_t a, std::size_t b) { return *columns[a] < *columns[b]; });
  std::vector<const std::string*> sorted_names(columns.size());
  for (std::size_t k = 0; k < by_key.size(); ++k) sorted_names[k] = columns[by_key[k]];

  out.clear();
  out.reserve(256 + payload.markdown.size() + payload.rows.size() * 16 * (columns.size() + 1));
  out += "{\n  \"tags\": ";
  append_string_array(out, payload.tags);
  out += ",\n";
  if (payload.metadata) {
    out += "  \"metadata\": ";
    append_compact(out, *payload.metadata);
    out += ",\n";
  }
  out += "  \"markdown\": ";
  append_json_string(out, payload.markdown);
  out += ",\n  \"columns\": [";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i) out += ',';
    append_json_string(out, *columns[i]);
  }
  out += "],\n  \"rows\": ";
  if (payload.rows.empty()) {
    out += "[]\n}";
    return true;
  }
  out += "[\n";
  std::vector<const Json*> slots(columns.size());
  const std::size_t n = sorted_names.size();
  for (std::size_t r = 0; r < payload.rows.size(); ++r) {
    std::fill(slots.begin(), slots.end(), nullptr);
    const Json& row = payload.rows[r];
    if (row.is_object()) {
      std::size_t j = 0;
      for (const auto& [key, value] : row.get_ref<const Json::object_t&>()) {
        while (j < n && *sorted_names[j] != key) {
          if (key < *sorted_names[j]) return false;  // a key the columns lack
          ++j;
        }
        if (j == n) return false;
        slots[by_key[j++]] = &value;
      }
    }
    out += "    [";
    for (std::size_t c = 0; c < slots.size(); ++c) {
      if (c) out += ',';
      if (slots[c]) {
        append_compact(out, *slots[c]);
      } else {
        out += "null";
      }
    }
    out += r + 1 < payload.rows.size() ? "],\n" : "]\n";
  }
  out += "  ]\n}";
  return true;
}

// Turns row arrays back into row objects. Columns are visited in key order so that each
// object is built by appending at its end; among columns of the same name the later one with
// a non-null value wins, and null cells give no key.
class RowBuilder {
 public:
  explicit RowBuilder(const std::vector<std::string>& columns) : columns_(columns) {
    std::vector<std::size_t> order(columns.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return columns[a] < columns[b]; });
    for (std::size_t k = 0; k < order.size(); ++k) {
      if (k == 0 || columns[order[k]] != columns[order[k - 1]]) groups_.push_back({k, k});
      groups_.back().second = k + 1;
    }
    order_ = std::move(order);
  }

  Json build(std::vector<Json>& cells) const {
    Json row = Json::object();
    auto& obj = row.get_ref<Json::object_t&>();
    for_each_chosen(cells, [&](std::size_t i) {
      obj.emplace_hint(obj.end(), columns_[i], std::move(cells[i]));
    });
    return row;
  }

  // Writes the object `build` would make, as its writer would write it, without making it.
  void write(JsonWriter& w, const std::vector<Json>& cells) const {
    w.begin_object();
    for_each_chosen(cells, [&](std::size_t i) {
      w.key(columns_[i]);
      w.value(cells[i]);
    });
    w.end_object();
  }

 private:
  // Calls `f` with the cell index each column name takes, in key order.
  template <class F>
  void for_each_chosen(const std::vector<Json>& cells, F f) const {
    const std::size_t m = cells.size();
    for (const auto& [begin, end] : groups_) {
      std::optional<std::size_t> chosen;
      for (std::size_t k = begin; k < end; ++k) {
        const std::size_t idx = order_[k];
        if (idx < m && !cells[idx].is_null()) chosen = idx;
      }
      if (chosen) f(*chosen);
    }
  }

  const std::vector<std::string>& columns_;
  std::vector<std::size_t> order_;
  std::vector<std::pair<std::size_t, std::size_t>> groups_;
};

// Reads one row array into `cells` (reused between rows).
bool read_row_cells(JsonTextReader& r, std::vector<Json>& cells) {
  cells.clear();
  if (r.peek() != '[') return r.fail_invalid_type("a sequence");
  if (!r.begin_array()) return false;
  bool first = true;
  for (;;) {
    auto step = r.next_element(first);
    if (step == JsonTextReader::Step::kError) return false;
    if (step == JsonTextReader::Step::kEnd) return true;
    cells.emplace_back();
    if (!r.parse_value(cells.back())) return false;
  }
}

// The row vector is sized once up front: list files hold one row per line. The estimate never
// reserves more memory than the text itself takes, whatever its layout.
std::size_t estimated_row_count(std::string_view rest) {
  const auto lines = static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '\n'));
  return std::min(lines, rest.size() / sizeof(Json));
}

DocumentPayload payload_from_table(ListTablePayload&& t) {
  DocumentPayload out;
  out.tags = std::move(t.tags);
  out.metadata = std::move(t.metadata);
  out.markdown = std::move(t.markdown);
  RowBuilder builder(t.columns);
  out.rows.reserve(t.rows.size());
  for (auto& cells : t.rows) out.rows.push_back(builder.build(cells));
  return out;
}

}  // namespace

std::string serialize_list_table(const DocumentPayload& payload) {
  // Most lists have the same keys in every row, so first try the first row's keys as the
  // columns; only when a later row brings a new key are all rows searched first. This keeps
  // the common case at one walk over each row.
  std::vector<const std::string*> columns;
  if (!payload.rows.empty() && payload.rows.front().is_object()) {
    for (const auto& entry : payload.rows.front().get_ref<const Json::object_t&>()) {
      columns.push_back(&entry.first);
    }
    move_id_first(columns);
  }
  std::string out;
  if (write_list_table(payload, columns, out)) return out;
  columns = all_columns(payload.rows);
  write_list_table(payload, columns, out);
  return out;
}

namespace {

enum ListKey { kTags, kMetadata, kMarkdown, kColumns, kRows, kListKeyCount };
constexpr std::string_view kListKeyNames[kListKeyCount] = {"tags", "metadata", "markdown",
                                                           "columns", "rows"};

// Reads the members of a list file's object into `out` and `columns`; `on_rows(columns_known)`
// reads the rows where they stand. False with the reader's error when the text is no list file.
template <class OnRows>
bool read_list_members(JsonTextReader& r, DocumentPayload& out, std::vector<std::string>& columns,
                       OnRows on_rows) {
  bool seen[kListKeyCount] = {};
  if (!r.begin_object()) return false;
  bool first = true;
  std::string_view key;
  std::string scratch;
  for (;;) {
    auto step = r.next_key(first, key, scratch);
    if (step == JsonTextReader::Step::kError) return false;
    if (step == JsonTextReader::Step::kEnd) break;
    int k = 0;
    while (k < kListKeyCount && kListKeyNames[k] != key) ++k;
    if (k == kListKeyCount) {
      if (!r.colon() || !r.skip_value()) return false;
      continue;
    }
    if (seen[k]) return r.fail(fmt::format("duplicate field `{}`", kListKeyNames[k]));
    seen[k] = true;
    if (!r.colon()) return false;
    bool ok = true;
    switch (k) {
      case kTags:
        ok = JsonCodec<std::vector<std::string>>::from_text(r, out.tags);
        break;
      case kMetadata:
        ok = JsonCodec<std::optional<Json>>::from_text(r, out.metadata);
        break;
      case kMarkdown:
        ok = JsonCodec<std::string>::from_text(r, out.markdown);
        break;
      case kColumns:
        ok = JsonCodec<std::vector<std::string>>::from_text(r, columns);
        break;
      case kRows:
        ok = r.peek() == '[' ? on_rows(seen[kColumns]) : r.fail_invalid_type("a sequence");
        break;
    }
    if (!ok) return false;
  }
  for (int k : {kTags, kMarkdown, kColumns, kRows}) {
    if (!seen[k]) return r.fail(fmt::format("missing field `{}`", kListKeyNames[k]));
  }
  return r.finish();
}

}  // namespace

Result<DocumentPayload> parse_list_table(std::string_view text) {
  JsonTextReader r(text);
  int c = r.peek();
  if (c == '[') {
    auto table = parse_record<ListTablePayload>(text);
    if (!table) return std::move(table).error();
    return payload_from_table(std::move(table).value());
  }
  if (c != '{') {
    r.fail_invalid_type("struct ListTablePayload");
    return make_error(r.error());
  }

  DocumentPayload out;
  std::vector<std::string> columns;
  std::vector<std::vector<Json>> early_rows;  // rows met before the column list
  const bool ok = read_list_members(r, out, columns, [&](bool columns_known) {
    if (!r.begin_array()) return false;
    // With the columns known, each row becomes its object straight away.
    std::optional<RowBuilder> builder;
    if (columns_known) {
      builder.emplace(columns);
      out.rows.reserve(estimated_row_count(text.substr(r.position())));
    }
    std::vector<Json> cells;
    bool first_row = true;
    for (;;) {
      auto s = r.next_element(first_row);
      if (s == JsonTextReader::Step::kError) return false;
      if (s != JsonTextReader::Step::kItem) return true;
      if (builder) {
        if (!read_row_cells(r, cells)) return false;
        out.rows.push_back(builder->build(cells));
      } else {
        early_rows.emplace_back();
        if (!read_row_cells(r, early_rows.back())) return false;
      }
    }
  });
  if (!ok) return make_error(r.error());
  if (!early_rows.empty()) {
    RowBuilder builder(columns);
    out.rows.reserve(early_rows.size());
    for (auto& cells : early_rows) out.rows.push_back(builder.build(cells));
  }
  return out;
}

namespace {

bool is_json_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// Where a row probably starts at or after `from`: a "," with "]" before it and "[" after it (white
// space aside), at a line break where there is one near, since strings hold none and list files
// put a row on each line. Only a guess: a string or a cell may hold the same bytes.
std::size_t guess_row_start(std::string_view text, std::size_t from) {
  const std::size_t n = text.size();
  auto between_rows = [&](std::size_t comma) {
    std::size_t before = comma, after = comma + 1;
    while (before > from && is_json_space(text[before - 1])) --before;
    while (after < n && is_json_space(text[after])) ++after;
    return before > from && text[before - 1] == ']' && after < n && text[after] == '[';
  };
  constexpr std::size_t kNear = 64 * 1024;
  const std::size_t line = text.substr(0, std::min(text.size(), from + kNear)).find('\n', from);
  if (line != std::string_view::npos) {
    std::size_t comma = line;
    while (comma > from && is_json_space(text[comma - 1])) --comma;
    if (comma > from && text[comma - 1] == ',' && between_rows(comma - 1)) return comma - 1;
  }
  for (std::size_t i = text.find(',', from); i != std::string_view::npos;
       i = text.find(',', i + 1)) {
    if (between_rows(i)) return i;
  }
  return std::string_view::npos;
}

// A run of rows read on its own: from `from` (just after the "[" for the first run, else a ","
// between rows) up to the first place between rows at or after `limit`, or the array's end.
struct RowRun {
  std::size_t from = 0, limit = 0;
  std::string text;    // the rows, each after a "," (the first run opens the array instead)
  std::size_t to = 0;  // where reading stopped: the next byte to read, just past "]" when closed
  bool read = false, closed = false;
};

// Reads `run` with `r`, a copy of the reader that took the rows' "[", exactly as reading all rows
// in one go reads them from the run's start.
void read_row_run(JsonTextReader r, bool first_run, const RowBuilder& builder, RowRun& run) {
  r.advance_to(run.from);
  run.text.clear();
  run.read = run.closed = false;
  run.text.reserve((std::max(run.limit, run.from) - run.from) * 2 + 2);
  if (first_run) run.text += '[';
  JsonWriter w(run.text, false);
  std::vector<Json> cells;
  bool first = first_run, comma = !first_run;
  for (;;) {
    const auto step = r.next_element(first);
    if (step == JsonTextReader::Step::kError) return;
    if (step == JsonTextReader::Step::kEnd) {
      run.text += ']';
      run.closed = true;
      break;
    }
    if (!read_row_cells(r, cells)) return;
    if (comma) run.text += ',';
    comma = true;
    builder.write(w, cells);
    r.peek();
    if (r.position() >= run.limit) break;
  }
  run.to = r.position();
  run.read = true;
}

// Reads the rows of a long list (the reader just past their "[") in runs on workers, each run
// starting at a guessed row start; a run whose guess was not where the run before it stopped is
// read again from there. False where the rows do not read; nothing where the rows are too short
// to be worth it.
std::optional<bool> read_rows_on_workers(JsonTextReader& r, std::string_view text,
                                         const RowBuilder& builder, std::vector<std::string>& out) {
  const std::size_t start = r.position(), workers = worker_threads();
  const std::size_t step = std::max<std::size_t>((text.size() - start) / (workers * 4), 1);
  std::vector<RowRun> runs(1);
  runs[0].from = start;
  runs[0].limit = text.size();
  for (std::size_t k = 1; k < workers * 4; ++k) {
    const std::size_t at = guess_row_start(text, std::max(start + k * step, runs.back().from + 1));
    if (at == std::string_view::npos) break;
    runs.back().limit = at;
    RowRun& next = runs.emplace_back();
    next.from = at;
    next.limit = text.size();
  }
  if (runs.size() < 2) return std::nullopt;
  for_each_index(runs.size(), workers,
                 [&](std::size_t k) { read_row_run(r, k == 0, builder, runs[k]); });
  for (std::size_t k = 0; k < runs.size(); ++k) {
    if (k > 0 && runs[k].from != runs[k - 1].to) {
      runs[k].from = runs[k - 1].to;
      read_row_run(r, false, builder, runs[k]);
    }
    if (!runs[k].read) return false;
    if (runs[k].closed) {
      out.resize(k + 1);
      for (std::size_t i = 0; i <= k; ++i) out[i] = std::move(runs[i].text);
      // The reader itself takes the "]" that the run found.
      r.advance_to(runs[k].to - 1);
      bool first = false;
      return r.next_element(first) == JsonTextReader::Step::kEnd;
    }
  }
  return false;  // the last run reads on to the end
}

}  // namespace

bool append_list_table_document(std::string& out, std::string_view text,
                                std::size_t parallel_from) {
  JsonTextReader r(text);
  if (r.peek() != '{') return false;
  DocumentPayload head;
  std::vector<std::string> columns;
  // The rows are written as they are read, in one piece or, when long, in several read on workers;
  // the members around them come first in the document.
  std::vector<std::string> rows(1);
  const bool ok = read_list_members(r, head, columns, [&](bool columns_known) {
    // Rows before the columns are left to parse_list_table.
    if (!columns_known || !r.begin_array()) return false;
    const RowBuilder builder(columns);
    if (text.size() - r.position() >= parallel_from) {
      if (auto read = read_rows_on_workers(r, text, builder, rows)) return *read;
    }
    rows[0].reserve((text.size() - r.position()) * 2);
    JsonWriter w(rows[0], false);
    w.begin_array();
    std::vector<Json> cells;
    bool first_row = true;
    for (;;) {
      auto step = r.next_element(first_row);
      if (step == JsonTextReader::Step::kError) return false;
      if (step != JsonTextReader::Step::kItem) break;
      if (!read_row_cells(r, cells)) return false;
      builder.write(w, cells);
    }
    w.end_array();
    return true;
  });
  if (!ok) return false;
  // Room for the members around the rows and for what the caller writes after them, so that
  // the rows are copied once.
  std::size_t size = out.size() + head.markdown.size() + 256;
  for (const std::string& tag : head.tags) size += tag.size() + 4;
  if (head.metadata) size += json_size_hint(*head.metadata, std::size_t{1} << 20);
  for (const std::string& piece : rows) size += piece.size();
  out.reserve(size);
  JsonWriter w(out, false);
  w.begin_object();
  w.key("tags");
  JsonCodec<std::vector<std::string>>::write(w, head.tags);
  if (head.metadata) {
    w.key("metadata");
    w.value(*head.metadata);
  }
  w.key("markdown");
  w.string(head.markdown);
  w.key("rows");
  // One value written in pieces: the first opens the array, the last closes it.
  w.raw(rows[0]);
  for (std::size_t p = 1; p < rows.size(); ++p) {
    out += rows[p];
    std::string().swap(rows[p]);
  }
  w.end_object();
  return true;
}

std::string_view item_kind_name(ItemKind kind) { return JsonCodec<ItemKind>::name_of(kind); }

std::string library_item_json_reply(const LibraryItem& item) { return record_to_compact(item); }

}  // namespace vorn

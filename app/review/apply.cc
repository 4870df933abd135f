// Applying accepted row operations to a list's rows, with the program's own computed columns
// (created/modified time and by whom) stamped so that a proposal can neither forge nor drop them.
#include <algorithm>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/review/review.h"
#include "core/names.h"

namespace vorn::review {
namespace {

bool is_stamped_column(const ComputedStampFields& s, const std::string& key) {
  return s.created_time_field == key || s.created_by_field == key || s.modified_time_field == key ||
         s.modified_by_field == key;
}

const std::string* text_id(const Json& row) {
  if (!row.is_object()) return nullptr;
  auto it = row.find("id");
  return it != row.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// The rows of one batch as a linked chain with an index by text id, so that each operation
// finds its rows without scanning the list. Adds go in at a position counted in live rows that
// deletes before it shift; the chain keeps that position as a cursor (the row an add goes in
// front of, or the end) and marks the rows in front of it, so a delete knows whether the
// cursor moves on.
class RowChain {
 public:
  using Slot = std::ptrdiff_t;
  static constexpr Slot kEnd = -1;

  explicit RowChain(std::vector<Json> rows) {
    nodes_.reserve(rows.size());
    for (auto& row : rows) append(std::move(row));
    cursor_ = head_;
  }

  Json& row(Slot s) { return nodes_[at(s)].row; }

  // The first live row in list order whose text id is `id`.
  Slot first_with_id(const std::string& id) {
    auto found = by_id_.find(id);
    if (found == by_id_.end()) return kEnd;
    auto& slots = found->second;
    std::erase_if(slots, [&](Slot s) { return !nodes_[at(s)].live; });
    if (slots.empty()) return kEnd;
    if (slots.size() == 1) return slots.front();
    // Several rows share the id: the one nearest the top wins.
    for (Slot s = head_; s != kEnd; s = nodes_[at(s)].next) {
      if (std::find(slots.begin(), slots.end(), s) != slots.end()) return s;
    }
    return kEnd;
  }

  // Files the row under its id again if that is no longer `was`.
  void reindex(Slot s, const std::string& was) {
    const std::string* now = text_id(nodes_[at(s)].row);
    if (now && *now == was) return;
    auto& old_slots = by_id_[was];
    std::erase(old_slots, s);
    if (now) by_id_[*now].push_back(s);
  }

  void remove_id(const std::string& id) {
    auto found = by_id_.find(id);
    if (found == by_id_.end()) return;
    for (Slot s : found->second) {
      if (nodes_[at(s)].live) unlink(s);
    }
    by_id_.erase(found);
  }

  // Puts the row in front of the cursor (at the end when the cursor is there).
  void insert_at_cursor(Json row) {
    const Slot s = static_cast<Slot>(nodes_.size());
    nodes_.push_back(Node{std::move(row), kEnd, kEnd, true, true});
    if (const std::string* id = text_id(nodes_.back().row)) by_id_[*id].push_back(s);
    ++live_;
    const Slot before = cursor_ == kEnd ? tail_ : nodes_[at(cursor_)].prev;
    nodes_[at(s)].prev = before;
    nodes_[at(s)].next = cursor_;
    (before == kEnd ? head_ : nodes_[at(before)].next) = s;
    (cursor_ == kEnd ? tail_ : nodes_[at(cursor_)].prev) = s;
  }

  std::vector<Json> take() {
    std::vector<Json> out;
    out.reserve(live_);
    for (Slot s = head_; s != kEnd; s = nodes_[at(s)].next) out.push_back(std::move(row(s)));
    return out;
  }

 private:
  struct Node {
    Json row;
    Slot prev;
    Slot next;
    bool live;
    bool ahead_of_cursor;
  };

  static std::size_t at(Slot s) { return static_cast<std::size_t>(s); }

  void append(Json row) {
    const Slot s = static_cast<Slot>(nodes_.size());
    nodes_.push_back(Node{std::move(row), tail_, kEnd, true, false});
    if (const std::string* id = text_id(nodes_.back().row)) by_id_[*id].push_back(s);
    (tail_ == kEnd ? head_ : nodes_[at(tail_)].next) = s;
    tail_ = s;
    ++live_;
  }

  void unlink(Slot s) {
    Node& node = nodes_[at(s)];
    if (cursor_ != kEnd) {
      if (node.ahead_of_cursor) {
        // One row fewer in front: the position now falls on the row after the cursor.
        nodes_[at(cursor_)].ahead_of_cursor = true;
        cursor_ = nodes_[at(cursor_)].next;
      } else if (s == cursor_) {
        cursor_ = node.next;
      }
    }
    (node.prev == kEnd ? head_ : nodes_[at(node.prev)].next) = node.next;
    (node.next == kEnd ? tail_ : nodes_[at(node.next)].prev) = node.prev;
    node.live = false;
    --live_;
  }

  std::vector<Node> nodes_;
  std::unordered_map<std::string, std::vector<Slot>> by_id_;
  Slot head_ = kEnd;
  Slot tail_ = kEnd;
  Slot cursor_ = kEnd;
  std::size_t live_ = 0;
};

}  // namespace

std::optional<ComputedStampFields> computed_stamp_fields(const std::optional<OrderedJson>& schema,
                                                         const std::string& stamped_at,
                                                         const std::string& user_id) {
  if (stamped_at.empty() || !schema) return std::nullopt;
  ComputedStampFields fields{stamped_at, user_id, {}, {}, {}, {}};
  auto props = schema->is_object() ? schema->find("properties") : schema->end();
  if (props != schema->end() && props->is_object()) {
    // Byte order of the names decides which column wins when several share a kind.
    std::vector<std::pair<std::string, const OrderedJson*>> members;
    for (auto it = props->begin(); it != props->end(); ++it) members.emplace_back(it.key(), &*it);
    std::stable_sort(members.begin(), members.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [name, prop] : members) {
      if (!prop->is_object()) continue;
      auto computed = prop->find("computed");
      if (computed == prop->end() || !computed->is_object()) continue;
      auto kind = computed->find("kind");
      if (kind == computed->end() || !kind->is_string()) continue;
      const auto& k = kind->get_ref<const std::string&>();
      std::optional<std::string>* slot = k == "created-by"      ? &fields.created_by_field
                                         : k == "created-time"  ? &fields.created_time_field
                                         : k == "modified-by"   ? &fields.modified_by_field
                                         : k == "modified-time" ? &fields.modified_time_field
                                                                : nullptr;
      if (slot && !slot->has_value()) *slot = name;
    }
  }
  if (!fields.created_time_field && !fields.created_by_field && !fields.modified_time_field &&
      !fields.modified_by_field) {
    return std::nullopt;
  }
  return fields;
}

void stamp_modified_fields(const ComputedStampFields& stamps, Json& row, const std::string& id) {
  if (stamps.modified_time_field) row[*stamps.modified_time_field] = stamps.stamped_at;
  if (stamps.modified_by_field) row[*stamps.modified_by_field] = id;
}

void apply_row_ops(DocumentPayload& document, const std::vector<RowOp>& ops,
                   const std::optional<ComputedStampFields>& stamps) {
  RowChain chain(std::move(document.rows));
  auto who = [&](const std::optional<std::string>& source_id) {
    return source_id ? *source_id : (stamps ? stamps->user_id : std::string());
  };
  for (const RowOp& op : ops) {
    if (const auto* update = std::get_if<RowOpUpdate>(&op)) {
      const RowChain::Slot at = chain.first_with_id(update->row_id);
      if (at == RowChain::kEnd) continue;
      Json& row = chain.row(at);
      for (const auto& [key, value] : update->fields.items()) {
        // An update never changes which row it is.
        if (key == "id") continue;
        if (stamps && is_stamped_column(*stamps, key)) continue;
        row[key] = value;
      }
      if (stamps) stamp_modified_fields(*stamps, row, who(update->source_id));
      // A stamped column may itself be called "id".
      chain.reindex(at, update->row_id);
    } else if (const auto* del = std::get_if<RowOpDelete>(&op)) {
      chain.remove_id(del->row_id);
    } else {
      const auto& add = std::get<RowOpAdd>(op);
      Json row = add.fields.is_object() ? add.fields : Json::object();
      row["id"] = add.row_id ? *add.row_id : random_id(8);
      if (stamps) {
        for (const auto* column : {&stamps->created_time_field, &stamps->created_by_field,
                                   &stamps->modified_time_field, &stamps->modified_by_field}) {
          if (*column) row.erase(**column);
        }
        const std::string id = who(add.source_id);
        stamp_modified_fields(*stamps, row, id);
        if (stamps->created_time_field) row[*stamps->created_time_field] = stamps->stamped_at;
        if (stamps->created_by_field) row[*stamps->created_by_field] = id;
      }
      // Adds go to the top in their order, each after the previous one; deletes earlier in the
      // batch can leave that position past the end, and then the row goes last.
      chain.insert_at_cursor(std::move(row));
    }
  }
  document.rows = chain.take();
}

}  // namespace vorn::review

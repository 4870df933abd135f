// Applying accepted row operations to a list's rows, with the program's own computed columns
// (created/modified time and by whom) stamped so that a proposal can neither forge nor drop them.
#include <algorithm>
#include <utility>

#include "app/review/review.h"
#include "core/names.h"

namespace vorn::review {
namespace {

bool has_text_id(const Json& row, const std::string& id) {
  if (!row.is_object()) return false;
  auto it = row.find("id");
  return it != row.end() && it->is_string() && it->get_ref<const std::string&>() == id;
}

bool is_stamped_column(const ComputedStampFields& s, const std::string& key) {
  return s.created_time_field == key || s.created_by_field == key || s.modified_time_field == key ||
         s.modified_by_field == key;
}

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
  auto& rows = document.rows;
  std::size_t insert_at = 0;
  auto who = [&](const std::optional<std::string>& source_id) {
    return source_id ? *source_id : (stamps ? stamps->user_id : std::string());
  };
  for (const RowOp& op : ops) {
    if (const auto* update = std::get_if<RowOpUpdate>(&op)) {
      auto row = std::find_if(rows.begin(), rows.end(),
                              [&](const Json& r) { return has_text_id(r, update->row_id); });
      if (row == rows.end()) continue;
      for (const auto& [key, value] : update->fields.items()) {
        // An update never changes which row it is.
        if (key == "id") continue;
        if (stamps && is_stamped_column(*stamps, key)) continue;
        (*row)[key] = value;
      }
      if (stamps) stamp_modified_fields(*stamps, *row, who(update->source_id));
    } else if (const auto* del = std::get_if<RowOpDelete>(&op)) {
      auto removed = std::remove_if(rows.begin(), rows.end(),
                                    [&](const Json& r) { return has_text_id(r, del->row_id); });
      rows.erase(removed, rows.end());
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
      // Deletes earlier in the same batch can leave the position past the end: append then.
      const std::size_t at = std::min(insert_at, rows.size());
      rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), std::move(row));
      insert_at = at + 1;
    }
  }
}

}  // namespace vorn::review

// A library listing turned into the JSON value a command replies with, on the listing's workers.
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/documents/documents.h"
#include "app/documents/internal.h"

namespace vorn {
namespace {

using documents_detail::is_valid_utf8;
using value_t = nlohmann::detail::value_t;

// The reply is read back elsewhere with a nesting limit of 128; records and the reply array
// add five levels above a row's values. Deeper values go the generic way, which reports them.
constexpr int kDeepestValue = 100;

bool value_fits_reply(const Json& v, int levels_left) {
  switch (v.type()) {
    case value_t::string:
      return is_valid_utf8(v.get_ref<const std::string&>());
    case value_t::array:
      if (levels_left == 0) return false;
      for (const Json& e : v.get_ref<const Json::array_t&>()) {
        if (!value_fits_reply(e, levels_left - 1)) return false;
      }
      return true;
    case value_t::object:
      if (levels_left == 0) return false;
      for (const auto& [key, e] : v.get_ref<const Json::object_t&>()) {
        if (!is_valid_utf8(key) || !value_fits_reply(e, levels_left - 1)) return false;
      }
      return true;
    default:
      return true;
  }
}

// True when the generic writer would pass every text of the record through unchanged and the
// reply's reader would take it back.
bool item_fits_reply(const LibraryItem& item) {
  if (!is_valid_utf8(item.id) || !is_valid_utf8(item.name) || !is_valid_utf8(item.updated_at) ||
      !is_valid_utf8(item.document.markdown)) {
    return false;
  }
  for (const std::string& tag : item.document.tags) {
    if (!is_valid_utf8(tag)) return false;
  }
  if (item.document.metadata && !value_fits_reply(*item.document.metadata, kDeepestValue)) {
    return false;
  }
  for (const Json& row : item.document.rows) {
    if (!value_fits_reply(row, kDeepestValue)) return false;
  }
  return true;
}

// The value as the writer's text reads back: non-negative integers unsigned, non-finite numbers
// and binary values null, objects in their key order. Texts are moved, not copied.
OrderedJson take_value(Json&& v) {
  switch (v.type()) {
    case value_t::boolean:
      return v.get<bool>();
    case value_t::number_unsigned:
      return v.get<std::uint64_t>();
    case value_t::number_integer: {
      const auto n = v.get<std::int64_t>();
      return n < 0 ? OrderedJson(n) : OrderedJson(static_cast<std::uint64_t>(n));
    }
    case value_t::number_float: {
      const double d = v.get<double>();
      return std::isfinite(d) ? OrderedJson(d) : OrderedJson(nullptr);
    }
    case value_t::string:
      return OrderedJson(std::move(v.get_ref<std::string&>()));
    case value_t::array: {
      auto& from = v.get_ref<Json::array_t&>();
      OrderedJson out = OrderedJson::array();
      auto& to = out.get_ref<OrderedJson::array_t&>();
      to.reserve(from.size());
      for (Json& e : from) to.push_back(take_value(std::move(e)));
      return out;
    }
    case value_t::object: {
      auto& from = v.get_ref<Json::object_t&>();
      OrderedJson out = OrderedJson::object();
      auto& to = out.get_ref<OrderedJson::object_t&>();
      to.reserve(from.size());
      // The keys are unique already: appended without the map's search.
      for (auto& [key, e] : from) to.emplace_back(key, take_value(std::move(e)));
      return out;
    }
    default:
      return nullptr;
  }
}

// The record's reply value; its texts are moved out.
OrderedJson take_item_reply(LibraryItem&& item) {
  OrderedJson document = OrderedJson::object();
  auto& d = document.get_ref<OrderedJson::object_t&>();
  d.reserve(4);
  OrderedJson tags = OrderedJson::array();
  for (std::string& tag : item.document.tags) tags.push_back(std::move(tag));
  d.emplace_back("tags", std::move(tags));
  if (item.document.metadata) {
    d.emplace_back("metadata", take_value(std::move(*item.document.metadata)));
  }
  d.emplace_back("markdown", std::move(item.document.markdown));
  OrderedJson rows = OrderedJson::array();
  auto& r = rows.get_ref<OrderedJson::array_t&>();
  r.reserve(item.document.rows.size());
  for (Json& row : item.document.rows) r.push_back(take_value(std::move(row)));
  d.emplace_back("rows", std::move(rows));

  OrderedJson out = OrderedJson::object();
  auto& o = out.get_ref<OrderedJson::object_t&>();
  o.reserve(5);
  o.emplace_back("id", std::move(item.id));
  o.emplace_back("name", std::move(item.name));
  o.emplace_back("kind", std::string(item_kind_name(item.kind)));
  o.emplace_back("document", std::move(document));
  o.emplace_back("updatedAt", std::move(item.updated_at));
  return out;
}

}  // namespace

std::optional<OrderedJson> library_items_reply(std::vector<LibraryItem>& items) {
  const std::size_t workers = worker_threads();
  std::vector<char> fits(items.size());
  for_each_index(items.size(), workers,
                 [&](std::size_t i) { fits[i] = item_fits_reply(items[i]); });
  for (char ok : fits) {
    if (!ok) return std::nullopt;
  }
  OrderedJson reply = OrderedJson::array();
  auto& out = reply.get_ref<OrderedJson::array_t&>();
  out.resize(items.size());
  for_each_index(items.size(), workers,
                 [&](std::size_t i) { out[i] = take_item_reply(std::move(items[i])); });
  return reply;
}

}  // namespace vorn

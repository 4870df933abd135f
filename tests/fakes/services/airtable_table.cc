/*
 * Builds a request handler that plays a small record store held in memory. Each call locks the
 * table and then goes by path: the table's own address lists or creates records, while an address
 * one slash deeper finds a record by id, patches it if asked and returns it. Changes last as long
 * as some copy of the handler does.
 */
#include "tests/fakes/services/airtable_table.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

namespace vorn::fakes {

namespace {

using Json = nlohmann::json;

struct Table {
  std::mutex mutex;
  Json records = Json::array();
  int next_id = 1;
};

FakeReply not_found() {
  return FakeReply::json(
      R"({"error":{"type":"NOT_FOUND","message":"Could not find what you are looking for"}})", 404);
}

// The pointer goes into the array, so it holds only until a record is added; the caller keeps the
// table's lock while using it.
Json* find_record(Table& table, const std::string& id) {
  for (Json& record : table.records)
    if (record.value("id", std::string()) == id) return &record;
  return nullptr;
}

FakeReply list(Table& table, const RecordedRequest& request) {
  std::size_t size = 100;
  // At least one record per page, so a pageSize of 0 still moves forward. With 250 records and
  // pages of 100, the offsets handed out are "100" and "200", and the third page carries none.
  if (auto given = request.param("pageSize")) size = std::max<std::size_t>(1, std::stoul(*given));
  std::size_t from = 0;
  if (auto offset = request.param("offset")) from = std::stoul(*offset);
  Json page = Json::array();
  for (std::size_t i = from; i < table.records.size() && i < from + size; ++i)
    page.push_back(table.records[i]);
  Json body = {{"records", std::move(page)}};
  if (from + size < table.records.size()) body["offset"] = std::to_string(from + size);
  return FakeReply::json(body.dump());
}

// PATCH merges the sent fields; a null clears the field, as Airtable does.
void merge_fields(Json& record, const Json& fields) {
  if (!fields.is_object()) return;
  Json& held = record["fields"];
  // erase() throws on a null value, so a record without fields gets an empty object first.
  if (!held.is_object()) held = Json::object();
  for (const auto& [name, value] : fields.items()) {
    if (value.is_null())
      held.erase(name);
    else
      held[name] = value;
  }
}

}  // namespace

FakeService::Handler airtable_table(std::string path, Json records) {
  // std::function copies its closure, so the shared pointer makes all copies use one table and one
  // mutex.
  auto table = std::make_shared<Table>();
  if (records.is_array()) table->records = std::move(records);
  return [table, path = std::move(path)](const RecordedRequest& request) {
    std::lock_guard lock(table->mutex);
    if (request.path == path) {
      if (request.method == "GET") return list(*table, request);
      if (request.method != "POST") return not_found();
      const Json body = Json::parse(request.body, nullptr, false);
      Json record = {{"id", "recNew" + std::to_string(table->next_id++)},
                     {"createdTime", "2026-01-01T00:00:00.000Z"},
                     {"fields", Json::object()}};
      if (!body.is_discarded()) merge_fields(record, body.value("fields", Json::object()));
      table->records.push_back(record);
      return FakeReply::json(record.dump());
    }
    if (request.path.size() <= path.size() + 1 ||
        request.path.compare(0, path.size() + 1, path + "/") != 0)
      return not_found();
    Json* record = find_record(*table, request.path.substr(path.size() + 1));
    if (record == nullptr) return not_found();
    if (request.method == "PATCH") {
      const Json body = Json::parse(request.body, nullptr, false);
      if (!body.is_discarded()) merge_fields(*record, body.value("fields", Json::object()));
    }
    return FakeReply::json(record->dump());
  };
}

}  // namespace vorn::fakes

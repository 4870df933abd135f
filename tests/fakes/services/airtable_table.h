// A table of Airtable records that the fake keeps while a test runs: listing in pages of
// `pageSize` (following `offset`), reading, updating (PATCH merges `fields`, null clears a field)
// and creating records, as Airtable answers them. Scripted replies of the same paths go first.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "tests/fakes/services/fake_service.h"

namespace vorn::fakes {

// The handler of `path` (a table's records address, such as "/v0/appX/tblY") and of the record
// addresses below it, starting with `records` (an array of {id, fields, createdTime?}).
FakeService::Handler airtable_table(std::string path, nlohmann::json records);

}  // namespace vorn::fakes

/*
 * Checks how batches of row operations change a list document, how computed columns are stamped,
 * and how two row lists are turned back into operations. Hand-written cases pin down single rules
 * with exact expected rows. Random batches then run through both apply_row_ops and a plain
 * reference that scans the list for each operation, and the resulting rows must match in content
 * and order. Stamps come from a small schema built by a helper, so a case chooses its computed
 * columns by name and kind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "app/review/review.h"

namespace vorn::review {
namespace {

DocumentPayload list(std::vector<Json> rows) { return DocumentPayload{{}, std::nullopt, "", rows}; }

// Gives each column a member such as "Alpha": {"computed": {"kind": "modified-by"}} under
// "properties". A name listed twice keeps its last kind.
OrderedJson schema_with(std::vector<std::pair<std::string, std::string>> columns) {
  OrderedJson props = OrderedJson::object();
  for (const auto& [name, kind] : columns) props[name] = {{"computed", {{"kind", kind}}}};
  return OrderedJson{{"type", "object"}, {"properties", props}};
}

// Beta is listed ahead of Alpha, so getting Alpha shows that the choice goes by name and not by
// position. A kind with no column leaves its field empty.
TEST(ComputedStampFields, FirstNameInByteOrderWinsPerKind) {
  auto s = computed_stamp_fields(
      schema_with({{"Beta", "modified-by"}, {"Alpha", "modified-by"}, {"When", "created-time"}}),
      "2024-01-02 10:00", "me");
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->modified_by_field, "Alpha");
  EXPECT_EQ(s->created_time_field, "When");
  EXPECT_FALSE(s->created_by_field.has_value());
  EXPECT_EQ(s->user_id, "me");
}

// Four ways to get no stamps: an empty time, no schema, "properties" that is not an object, and a
// computed kind that is not one of the stamped ones.
TEST(ComputedStampFields, NothingToStamp) {
  EXPECT_FALSE(computed_stamp_fields(schema_with({{"A", "created-by"}}), "", "me"));
  EXPECT_FALSE(computed_stamp_fields(std::nullopt, "t", "me"));
  EXPECT_FALSE(computed_stamp_fields(OrderedJson{{"properties", 3}}, "t", "me"));
  EXPECT_FALSE(computed_stamp_fields(schema_with({{"A", "formula"}}), "t", "me"));
}

TEST(ApplyRowOps, UpdatesDeletesAndAdds) {
  auto doc = list({Json{{"id", "a"}, {"v", 1}, {"keep", true}}, Json{{"id", "b"}},
                   Json{{"id", "b"}, {"dup", 1}}, Json{{"id", 7}}});
  // The update merges into row "a", so "keep" survives, and its "id" member is ignored. The update
  // for "gone" matches no row and is skipped. The row whose id is the number 7 is never matched by
  // a text id.
  apply_row_ops(doc,
                {RowOpUpdate{"a", Json{{"v", 2}, {"id", "zzz"}}, "s", std::nullopt, "1"},
                 RowOpUpdate{"gone", Json{{"v", 9}}, "s", std::nullopt, "1"},
                 RowOpDelete{"b", "s", "1"}, RowOpAdd{"n1", Json{{"v", 3}}, "s", std::nullopt, "1"},
                 RowOpAdd{"n2", Json::object(), "s", std::nullopt, "1"}},
                std::nullopt);
  // Adds go to the top in their order; both rows with id "b" went; the update kept its id.
  ASSERT_EQ(doc.rows.size(), 4u);
  EXPECT_EQ(doc.rows[0], (Json{{"id", "n1"}, {"v", 3}}));
  EXPECT_EQ(doc.rows[1], (Json{{"id", "n2"}}));
  EXPECT_EQ(doc.rows[2], (Json{{"id", "a"}, {"v", 2}, {"keep", true}}));
  EXPECT_EQ(doc.rows[3], (Json{{"id", 7}}));
}

// With no row id in the operation, the row gets a generated id of 8 characters, and the "id" among
// its fields is dropped.
TEST(ApplyRowOps, AddWithoutRowIdGetsFreshIdNotTheFieldsOne) {
  auto doc = list({});
  apply_row_ops(doc, {RowOpAdd{std::nullopt, Json{{"id", "mine"}, {"x", 1}}, "s", {}, "1"}},
                std::nullopt);
  ASSERT_EQ(doc.rows.size(), 1u);
  const std::string id = doc.rows[0]["id"];
  EXPECT_EQ(id.size(), 8u);
  EXPECT_NE(id, "mine");
}

// The two adds land at 0 and 1 and move the insert position to 2. The deletes leave only n2 and do
// not move that position back, so for n3 it is cut to the list size, 1, and n3 goes last.
TEST(ApplyRowOps, AddAfterDeletesPastTheEndGoesLast) {
  auto doc = list({Json{{"id", "a"}}, Json{{"id", "b"}}});
  apply_row_ops(doc,
                {RowOpAdd{"n1", {}, "s", {}, "1"}, RowOpAdd{"n2", {}, "s", {}, "1"},
                 RowOpDelete{"a", "s", "1"}, RowOpDelete{"b", "s", "1"},
                 RowOpDelete{"n1", "s", "1"}, RowOpAdd{"n3", {}, "s", {}, "1"}},
                std::nullopt);
  ASSERT_EQ(doc.rows.size(), 2u);
  EXPECT_EQ(doc.rows[0]["id"], "n2");
  EXPECT_EQ(doc.rows[1]["id"], "n3");
}

TEST(ApplyRowOps, StampsComputedColumnsAndDiscardsProposedValues) {
  auto stamps = computed_stamp_fields(schema_with({{"Owner", "created-by"},
                                                   {"Created", "created-time"},
                                                   {"Editor", "modified-by"},
                                                   {"Edited", "modified-time"}}),
                                      "T1", "me");
  auto doc = list({Json{{"id", "a"}, {"Created", "T0"}, {"Owner", "x"}}});
  // The source id "p7" is written as the person for n1; n2 has none, so the stamps' user "me" is
  // used. The update refreshes only the two modified columns: its proposed "Created" is discarded,
  // and the row's own "T0" and "x" stay.
  apply_row_ops(doc,
                {RowOpAdd{"n1", Json{{"Owner", "forged"}}, "s", std::string("p7"), "1"},
                 RowOpAdd{"n2", Json::object(), "s", std::nullopt, "1"},
                 RowOpUpdate{"a", Json{{"Created", "forged"}, {"v", 1}}, "s", std::nullopt, "1"}},
                stamps);
  EXPECT_EQ(
      doc.rows[0],
      (Json{{"id", "n1"}, {"Owner", "p7"}, {"Created", "T1"}, {"Editor", "p7"}, {"Edited", "T1"}}));
  EXPECT_EQ(
      doc.rows[1],
      (Json{{"id", "n2"}, {"Owner", "me"}, {"Created", "T1"}, {"Editor", "me"}, {"Edited", "T1"}}));
  EXPECT_EQ(doc.rows[2], (Json{{"id", "a"},
                               {"Created", "T0"},
                               {"Owner", "x"},
                               {"v", 1},
                               {"Editor", "me"},
                               {"Edited", "T1"}}));
}

// The empty time yields no stamps, so "Owner" is treated as an ordinary column.
TEST(ApplyRowOps, WithoutStampsProposedValuesStand) {
  auto doc = list({});
  apply_row_ops(doc, {RowOpAdd{"n", Json{{"Owner", "x"}}, "s", {}, "1"}},
                computed_stamp_fields(schema_with({{"Owner", "created-by"}}), "", "me"));
  EXPECT_EQ(doc.rows[0], (Json{{"id", "n"}, {"Owner", "x"}}));
}

// Batch application done the plain way, one scan of the list per operation: the yardstick for
// apply_row_ops.
void apply_row_ops_by_scanning(DocumentPayload& document, const std::vector<RowOp>& ops,
                               const std::optional<ComputedStampFields>& stamps) {
  // Only a text id can match; rows that are not objects, lack an id or hold a number there are
  // passed over.
  auto has_id = [](const Json& r, const std::string& id) {
    return r.is_object() && r.contains("id") && r["id"].is_string() && r["id"] == id;
  };
  // A stamp field that is unset compares unequal to every key, so it protects no column.
  auto stamped = [&](const std::string& key) {
    return stamps->created_time_field == key || stamps->created_by_field == key ||
           stamps->modified_time_field == key || stamps->modified_by_field == key;
  };
  // The operation's own source id comes before the stamps' user.
  auto who = [&](const std::optional<std::string>& source_id) {
    return source_id ? *source_id : (stamps ? stamps->user_id : std::string());
  };
  auto& rows = document.rows;
  // Carried across the whole batch: each add moves it on by one, and deletes leave it alone.
  std::size_t insert_at = 0;
  for (const RowOp& op : ops) {
    if (const auto* update = std::get_if<RowOpUpdate>(&op)) {
      // An update changes just the first row with the id, while a delete below removes all of
      // them.
      auto row = std::find_if(rows.begin(), rows.end(),
                              [&](const Json& r) { return has_id(r, update->row_id); });
      if (row == rows.end()) continue;
      for (const auto& [key, value] : update->fields.items()) {
        if (key != "id" && !(stamps && stamped(key))) (*row)[key] = value;
      }
      // Stamped after the merge. If the stamped column is "id" itself, the row is renamed here,
      // and later operations find it under the new id.
      if (stamps) stamp_modified_fields(*stamps, *row, who(update->source_id));
    } else if (const auto* del = std::get_if<RowOpDelete>(&op)) {
      std::erase_if(rows, [&](const Json& r) { return has_id(r, del->row_id); });
    } else {
      const auto& add = std::get<RowOpAdd>(op);
      Json row = add.fields.is_object() ? add.fields : Json::object();
      // Needs a row id in the operation. The random batches always supply one, since generated ids
      // could not be compared between two runs.
      row["id"] = *add.row_id;
      if (stamps) {
        // Proposed values for stamped columns are erased before stamping. This also takes out the
        // id just set if "id" is a stamped column, and the stamp then supplies it.
        for (const auto* column : {&stamps->created_time_field, &stamps->created_by_field,
                                   &stamps->modified_time_field, &stamps->modified_by_field}) {
          if (*column) row.erase(**column);
        }
        const std::string id = who(add.source_id);
        stamp_modified_fields(*stamps, row, id);
        if (stamps->created_time_field) row[*stamps->created_time_field] = stamps->stamped_at;
        if (stamps->created_by_field) row[*stamps->created_by_field] = id;
      }
      // Earlier deletes can leave the position past the end, so it is cut to the list size.
      const std::size_t at = std::min(insert_at, rows.size());
      rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), std::move(row));
      insert_at = at + 1;
    }
  }
}

struct RandomBatchCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> computed;  // column, kind
  int ids;   // distinct row ids in play; few means many shared ids
  int rows;  // rows before the batch
  int ops;   // operations per batch
  int batches;
};

class ApplyRowOpsRandom : public ::testing::TestWithParam<RandomBatchCase> {};

TEST_P(ApplyRowOpsRandom, MatchesOneScanPerOperation) {
  const auto& c = GetParam();
  const auto stamps = computed_stamp_fields(schema_with(c.computed), "T9", "me");
  // The fixed seed gives the same batches on every run, so a failure can be repeated. Plain
  // remainders are used because the results of the standard distributions differ between
  // libraries.
  std::mt19937 rng(1234);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // "me" is the id that a stamped "id" column gives rows.
  auto some_id = [&] {
    // With 5 ids this yields "r0" to "r4" or "me", each equally likely.
    const int k = pick(c.ids + 1);
    return k == c.ids ? std::string("me") : "r" + std::to_string(k);
  };
  for (int batch = 0; batch < c.batches; ++batch) {
    std::vector<Json> rows;
    for (int i = 0; i < c.rows; ++i) {
      // About seven rows in ten get a text id; the others have a numeric id, no id, or are bare
      // numbers, which neither version may match or trip over.
      switch (pick(10)) {
        case 0:
          rows.push_back(Json{{"id", pick(c.ids)}, {"n", i}});  // a number is no text id
          break;
        case 1:
          rows.push_back(Json{{"n", i}});
          break;
        case 2:
          rows.push_back(Json(i));
          break;
        default:
          rows.push_back(Json{{"id", some_id()}, {"n", i}});
      }
    }
    std::vector<RowOp> ops;
    for (int i = 0; i < c.ops; ++i) {
      // The operation's index is part of the source id, so a stamp taken from the wrong operation
      // shows up.
      const std::optional<std::string> source =
          pick(2) ? std::optional<std::string>("p" + std::to_string(i)) : std::nullopt;
      Json fields{{"v", i}};
      // "id" must never be taken from the fields. "Edited" is discarded only in cases that stamp
      // it and is an ordinary column in the others.
      if (pick(3) == 0) fields["id"] = "forged";
      if (pick(3) == 0) fields["Edited"] = "forged";
      switch (pick(3)) {
        case 0:
          ops.push_back(RowOpUpdate{some_id(), fields, "s", source, "1"});
          break;
        case 1:
          ops.push_back(RowOpDelete{some_id(), "s", "1"});
          break;
        default:
          ops.push_back(RowOpAdd{some_id(), fields, "s", source, "1"});
      }
    }
    // Each version gets its own copy of the same rows, because both change the document in place.
    auto fast = list(rows);
    auto plain = list(rows);
    apply_row_ops(fast, ops, stamps);
    apply_row_ops_by_scanning(plain, ops, stamps);
    ASSERT_EQ(fast.rows, plain.rows) << "batch " << batch;
  }
}

// Few ids make operations hit the same rows again and again; starting with no rows leaves only
// those the batch adds. The name becomes part of the test name, so it must be unique and use only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ApplyRowOpsRandom,
    ::testing::Values(
        RandomBatchCase{"NoStampsManySharedIds", {}, 4, 8, 12, 300},
        RandomBatchCase{"NoStampsEmptyList", {}, 6, 0, 10, 300},
        RandomBatchCase{"NoStampsDeleteHeavy", {}, 3, 20, 30, 300},
        RandomBatchCase{
            "Stamped", {{"Edited", "modified-time"}, {"Owner", "created-by"}}, 8, 15, 25, 300},
        // A computed column named "id": stamping then renames the row.
        RandomBatchCase{"StampedIdColumn", {{"id", "modified-by"}}, 5, 10, 20, 300},
        RandomBatchCase{"Larger", {{"Edited", "modified-time"}}, 200, 300, 400, 20}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DiffRowsToRowOps, ComparesByTextId) {
  std::vector<Json> current{Json{{"id", "a"}, {"v", 1}}, Json{{"id", "b"}, {"v", 2}},
                            Json{{"v", "no id"}}, Json{{"id", "c"}}};
  std::vector<Json> proposed{Json{{"id", "a"}, {"v", 1}}, Json{{"id", "b"}, {"w", 3}},
                             Json{{"id", 7}, {"v", 4}}, Json{{"id", "new"}}};
  // Row "a" is equal and gives nothing, "b" differs and is updated, and "c" is missing from the
  // proposal and is deleted. The current row without an id is left alone. Updates and adds follow
  // the order of the proposal, and deletes come last.
  auto ops = diff_rows_to_row_ops(current, proposed, "Chat", std::string("p1"));
  ASSERT_EQ(ops.size(), 4u);
  const auto& update = std::get<RowOpUpdate>(ops[0]);
  EXPECT_EQ(update.row_id, "b");
  EXPECT_EQ(update.fields, (Json{{"w", 3}}));  // every proposed member, not a difference
  EXPECT_EQ(update.source_id, "p1");
  const auto& add_numeric = std::get<RowOpAdd>(ops[1]);
  // The numeric id 7 is not carried over, neither as row id nor as a field.
  EXPECT_FALSE(add_numeric.row_id.has_value());
  EXPECT_EQ(add_numeric.fields, (Json{{"v", 4}}));
  EXPECT_EQ(std::get<RowOpAdd>(ops[2]).row_id, "new");
  EXPECT_EQ(std::get<RowOpDelete>(ops[3]).row_id, "c");
  // All operations of one comparison share a single submission time.
  const std::string at = update.submitted_at;
  for (const auto& op : ops) {
    std::visit([&](const auto& o) { EXPECT_EQ(o.submitted_at, at); }, op);
  }
  // Equal rows give nothing, but a row without a text id can never match, so it is proposed again.
  EXPECT_TRUE(diff_rows_to_row_ops(proposed, proposed, "s", std::nullopt).size() == 1u);
  EXPECT_TRUE(std::holds_alternative<RowOpAdd>(
      diff_rows_to_row_ops(proposed, proposed, "s", std::nullopt)[0]));
}

}  // namespace
}  // namespace vorn::review

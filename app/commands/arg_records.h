// Record arguments whose typed form belongs to other areas of the back end. Until an area provides
// its record and reader, the argument is held as its JSON value, checked for the JSON type its
// kind requires (an object, or the array form of the record). To wire a real record: delete its
// struct here and bring the real type into this namespace with `using`; a type with a field table
// (core/record.h) is then read by the shared strict reader, any other needs its own
// `read_arg(const Json&, ArgTag<T>)` overload next to the type or here.
#pragma once

#include <string_view>

#include "app/integrations/integrations.h"
#include "app/settings/settings.h"
#include "core/json.h"
#include "core/records.h"
#include "core/result.h"

namespace vorn::commands {

// Selects the reader of an argument kind: read_arg(value, ArgTag<T>{}). A record of another
// subsystem brings its own overload (found next to the record, or in this namespace).
template <class T>
struct ArgTag {};

// A record held as the JSON value it arrived as.
template <class Tag>
struct PendingRecord {
  Json value;
};

// Accepts an object or an array (a record's array form); anything else is the reader's type
// error naming `struct <record>`.
Result<Json> read_record_value(const Json& v, std::string_view record);

#define VORN_JSON_RECORD(Name)                                \
  struct Name##Tag {};                                        \
  using Name = PendingRecord<Name##Tag>;                      \
  inline Result<Name> read_arg(const Json& v, ArgTag<Name>) { \
    auto r = read_record_value(v, #Name);                     \
    if (!r.ok()) return std::move(r).error();                 \
    return Name{std::move(r).value()};                        \
  }

// Shared records (documents, workbooks, people), read by the strict record reader.
using vorn::DocumentPayload;
using vorn::Participant;
using vorn::WorkbookManifest;

// Settings and registries. Bookmark and RemoteLibraryInfo have field tables; Library has a codec
// of its own (it accepts "targetPath" for "path"), so it gets its reader here.
using vorn::Bookmark;
using vorn::Library;
using vorn::RemoteLibraryInfo;
inline Result<Library> read_arg(const Json& v, ArgTag<Library>) { return read_record<Library>(v); }
// Service integrations. The settings records carry secrets: their reader's messages name the
// kind of a wrong value, never the value.
using integrations::AirtableSettings;
using integrations::ChatSettings;
using integrations::ExtractionColumn;
using integrations::ExtractionMessage;
using integrations::FeedbackSubmission;
using integrations::SlackHistoryFilter;
using integrations::SlackSettings;
inline Result<ChatSettings> read_arg(const Json& v, ArgTag<ChatSettings>) {
  return integrations::read_secret_record<ChatSettings>(v);
}
inline Result<SlackSettings> read_arg(const Json& v, ArgTag<SlackSettings>) {
  return integrations::read_secret_record<SlackSettings>(v);
}
inline Result<AirtableSettings> read_arg(const Json& v, ArgTag<AirtableSettings>) {
  return integrations::read_secret_record<AirtableSettings>(v);
}

#undef VORN_JSON_RECORD

}  // namespace vorn::commands

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "app/commands/command_kit.h"
#include "app/commands/commands.h"
#include "app/commands/tests/expected_commands.h"
#include "app/startup/startup.h"

namespace vorn::commands {
namespace {

// Keeps each theme flag in call order, so a test can check both the value passed and that a
// refused call never got as far as the window.
class RecordingWindow final : public Window {
 public:
  void set_titlebar_theme(bool dark) override { calls.push_back(dark); }
  std::vector<bool> calls;
};

class RecordingApp final : public AppHandle {
 public:
  // The event name is copied into a string because the view is only sure to be valid during the
  // call, while the tests read the list afterwards.
  void emit(std::string_view event, const ReplyJson& payload) override {
    events.emplace_back(std::string(event), payload);
  }
  std::vector<std::pair<std::string, ReplyJson>> events;
};

struct Reply {
  bool handled = false;
  // Starts as a successful null only so that the struct can be built before the answer is known;
  // call() overwrites it.
  Result<ReplyJson> result = ReplyJson(nullptr);
  std::thread::id settled_on;
};

// Calls through handle_call and waits for the answer (also for asynchronous commands).
Reply call(std::string name, CallArgs args, std::shared_ptr<Window> window = nullptr) {
  // The promise lives on this stack frame and the answer refers to it, so the function must not
  // return before future.get() does. There is no timeout: a command that never answers hangs the
  // test, and a second answer would make set_value throw.
  std::promise<std::pair<Result<ReplyJson>, std::thread::id>> answered;
  auto future = answered.get_future();
  Call c;
  c.name = std::move(name);
  c.args = std::move(args);
  c.context.app = std::make_shared<RecordingApp>();
  // A window is supplied even when the test gives none, so commands that take one reach argument
  // decoding. The case of a call without a window has to build its own Call.
  c.context.window = window ? window : std::make_shared<RecordingWindow>();
  c.answer = Answer([&answered](Result<ReplyJson> r) {
    answered.set_value({std::move(r), std::this_thread::get_id()});
  });
  Reply reply;
  const std::string copy = c.name;
  // The lookup is done on a copied name and before the call is moved into handle_call, after which
  // c.name can no longer be relied on.
  reply.handled = find_command(copy) != nullptr;
  handle_call(std::move(c));
  auto [result, thread] = future.get();
  reply.result = std::move(result);
  reply.settled_on = thread;
  return reply;
}

// Folds success and failure into one string, so a case table can expect either "<ok>" or an exact
// error text in the same column.
std::string err_of(const Reply& r) { return r.result.ok() ? "<ok>" : r.result.message(); }

TEST(CommandTable, MatchesTheDesignedTable) {
  // Name and mode are compared as sets, so the order of rows does not matter. A set hides
  // duplicates, which is why the table size is checked as well: a row listed twice would leave the
  // sets equal but make the count 164.
  std::set<std::pair<std::string_view, bool>> expected(std::begin(testing::kExpectedCommands),
                                                       std::end(testing::kExpectedCommands));
  std::set<std::pair<std::string_view, bool>> actual;
  for (const CommandEntry* row : command_table())
    actual.emplace(row->name, row->mode == Mode::kAsync);
  // The designed 159, the two lighter reads of a library that the page lists it with, and the
  // proposal of a remote note whose save a colleague's change refused, and the status of the
  // external interface that the page shows.
  EXPECT_EQ(command_table().size(), 163u);
  EXPECT_EQ(actual, expected);
}

// Lookup is byte for byte, with no prefix match and no case folding. The misses include names one
// byte shorter than the shortest entry and one byte longer than the longest, where a lookup that
// sorts by length would go wrong first.
TEST(CommandTable, NamesMatchExactly) {
  struct Case {
    std::string name;
    bool found;
  };
  const Case cases[] = {
      {"", false},
      {"vorn_diag_lo", false},                               // 12 bytes
      {"vorn_check_document_for_external_changesX", false},  // 41 bytes
      {"vorn_list_item", false},                             // prefix
      {"vorn_list_itemsx", false},
      {"VORN_LIST_ITEMS", false},
      {"vorn_nope", false},
      {"vorn_diag_log", true},                             // 13 bytes, the shortest
      {"vorn_check_document_for_external_changes", true},  // 40 bytes, the longest
      {"vorn_list_items", true},
  };
  for (const auto& c : cases) EXPECT_EQ(find_command(c.name) != nullptr, c.found) << c.name;
}

// invoke_handler only returns false for an unknown name; the error text comes from handle_call.
// The name is put in unchanged, so an empty one gives "Command  not found" with two spaces.
TEST(CommandTable, UnknownNameIsAnsweredNotFoundByTheCaller) {
  for (std::string name : {"", "vorn_nope", "vorn_list_item", "VORN_DIAG_LOG"}) {
    Call c;
    c.name = name;
    EXPECT_FALSE(invoke_handler(std::move(c)));
    auto r = call(name, Json::object());
    EXPECT_EQ(err_of(r), "Command " + name + " not found");
  }
}

TEST(Decoding, ArgumentRules) {
  const std::string missing_lib =
      "invalid args `libraryPath` for command `vorn_list_items`: command vorn_list_items "
      "missing required key libraryPath";
  // Decoded arguments reach the service; an empty library path is its first refusal.
  const std::string not_impl = "Library path is required";
  struct Case {
    const char* what;
    std::string name;
    Json args;
    std::string expected;
  };
  // An expected service error proves that decoding passed: an empty library path, or a path under
  // /proc that does not exist, is refused only by the service. Cases with "/l" are meant to stop
  // at decoding. When several arguments are bad, the key declared first is reported, as with
  // libraryPath 5 and seedIfEmpty "x".
  const Case cases[] = {
      {"missing key", "vorn_list_items", Json::object(), missing_lib},
      {"optional missing", "vorn_list_items", {{"libraryPath", ""}}, not_impl},
      {"optional null",
       "vorn_list_items",
       {{"libraryPath", ""}, {"seedIfEmpty", nullptr}},
       not_impl},
      {"undeclared keys ignored",
       "vorn_list_items",
       {{"libraryPath", ""}, {"LibraryPath", 1}, {"extra", Json::array()}},
       not_impl},
      {"wrong type",
       "vorn_list_items",
       {{"libraryPath", "/l"}, {"seedIfEmpty", "false"}},
       "invalid args `seedIfEmpty` for command `vorn_list_items`: invalid type: string "
       "\"false\", expected a boolean"},
      {"null for required",
       "vorn_list_items",
       {{"libraryPath", nullptr}},
       "invalid args `libraryPath` for command `vorn_list_items`: invalid type: null, expected "
       "a string"},
      {"first failing key in order",
       "vorn_list_items",
       {{"libraryPath", 5}, {"seedIfEmpty", "x"}},
       "invalid args `libraryPath` for command `vorn_list_items`: invalid type: integer `5`, "
       "expected a string"},
      {"any value takes null",
       "vorn_write_views",
       {{"libraryPath", ""}, {"documentName", "d"}, {"views", nullptr}},
       not_impl},
      {"any value still required",
       "vorn_write_views",
       {{"libraryPath", "/l"}, {"documentName", "d"}},
       "invalid args `views` for command `vorn_write_views`: command vorn_write_views missing "
       "required key views"},
      {"byte above 255",
       "vorn_write_binary_file",
       {{"path", "/p"}, {"bytes", {0, 256}}},
       "invalid args `bytes` for command `vorn_write_binary_file`: invalid value: integer "
       "`256`, expected u8"},
      {"byte with fraction",
       "vorn_write_binary_file",
       {{"path", "/p"}, {"bytes", {1.5}}},
       "invalid args `bytes` for command `vorn_write_binary_file`: invalid type: floating "
       "point `1.5`, expected u8"},
      {"negative byte",
       "vorn_write_binary_file",
       {{"path", "/p"}, {"bytes", {-1}}},
       "invalid args `bytes` for command `vorn_write_binary_file`: invalid value: integer "
       "`-1`, expected u8"},
      {"bytes in range",
       "vorn_write_binary_file",
       {{"path", "/proc/vorn-none/p"}, {"bytes", {0, 255}}},
       "No such file or directory (os error 2)"},
      {"record of wrong type",
       "vorn_update_document",
       {{"libraryPath", "/l"}, {"id", "a.md"}, {"document", "text"}},
       "invalid args `document` for command `vorn_update_document`: invalid type: string "
       "\"text\", expected struct DocumentPayload"},
      {"list of records must be an array",
       "vorn_write_libraries",
       {{"appDir", "/a"}, {"libraries", Json::object()}},
       "invalid args `libraries` for command `vorn_write_libraries`: invalid type: map, "
       "expected a sequence"},
      {"optional record absent", "vorn_set_current_user", {{"user", nullptr}}, "<ok>"},
      {"record lacks a required key",
       "vorn_set_current_user",
       {{"user", {{"id", "p1"}, {"name", "Ann"}}}},
       "invalid args `user` for command `vorn_set_current_user`: missing field `email`"},
      {"record lacks its first key",
       "vorn_update_document",
       {{"libraryPath", "/l"}, {"id", "a.md"}, {"document", {{"markdown", "x"}}}},
       "invalid args `document` for command `vorn_update_document`: missing field `tags`"},
      {"record in array form",
       "vorn_write_manifest",
       {{"tempPath", "/proc/vorn-none"}, {"manifest", {1, "wb", Json::array()}}},
       "This workbook session is not open"},
      {"placeholder record of wrong type",
       "vorn_remote_list_items",
       {{"appDir", "/a"}, {"remote", "x"}, {"path", ""}},
       "invalid args `remote` for command `vorn_remote_list_items`: invalid type: string "
       "\"x\", expected struct RemoteLibraryInfo"},
  };
  // Decoded calls reach the real services: settings go to a private folder.
  std::string data = (std::filesystem::temp_directory_path() / "vorn-commands-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer. The
  // assertion leaves the test here on failure, before the environment is changed.
  ASSERT_NE(::mkdtemp(data.data()), nullptr);
  const char* old_data = std::getenv("XDG_DATA_HOME");
  // The old value is copied because setenv may invalidate the pointer from getenv. An empty
  // optional records that the variable was not set, so that it is unset again later instead of
  // being left as an empty string.
  const std::optional<std::string> saved =
      old_data ? std::optional<std::string>(old_data) : std::nullopt;
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  // Failures inside the loop use EXPECT, not ASSERT, so the test still reaches the lines that
  // restore the variable and remove the folder. As call() waits for each answer, no case is still
  // pending by then.
  for (const auto& c : cases) {
    auto r = call(c.name, c.args);
    EXPECT_EQ(err_of(r), c.expected) << c.what;
  }
  if (saved)
    ::setenv("XDG_DATA_HOME", saved->c_str(), 1);
  else
    ::unsetenv("XDG_DATA_HOME");
  std::filesystem::remove_all(data);
}

TEST(Decoding, UnsignedIntegers) {
  Json base = {{"libraryPath", ""},        {"id", "n.md"},           {"acceptedHunkIds", {1, 2}},
               {"acceptedRowIndices", {}}, {"rowOpsSnapshotLen", 2}, {"stampedAt", "t"}};
  // An empty brace pair in the initializer above gives null, not an empty array, and null is
  // refused for a list. The key is therefore set again explicitly.
  base["acceptedRowIndices"] = Json::array();
  // The unchanged base must decode fully and be refused only by the service; otherwise the cases
  // below could fail for a reason other than the one key they change.
  EXPECT_EQ(err_of(call("vorn_accept_pending_review", base)), "Library path is required");
  struct Case {
    const char* key;
    Json value;
    std::string detail;
  };
  // The JSON type decides, not the value: 2.0 is refused although it is a whole number, while -1
  // has the right type and fails as a value. For a list, the message names the key and the bad
  // element but not its position.
  const Case cases[] = {
      {"rowOpsSnapshotLen", 1.5, "invalid type: floating point `1.5`, expected u64"},
      {"rowOpsSnapshotLen", 2.0, "invalid type: floating point `2.0`, expected u64"},
      {"rowOpsSnapshotLen", -1, "invalid value: integer `-1`, expected u64"},
      {"rowOpsSnapshotLen", "2", "invalid type: string \"2\", expected u64"},
      {"acceptedHunkIds", nullptr, "invalid type: null, expected a sequence"},
      {"acceptedRowIndices", {0, -3}, "invalid value: integer `-3`, expected u64"},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh copy of the base, so a bad value from one case cannot leak
    // into the next.
    Json args = base;
    args[c.key] = c.value;
    EXPECT_EQ(err_of(call("vorn_accept_pending_review", args)),
              std::string("invalid args `") + c.key +
                  "` for command `vorn_accept_pending_review`: " + c.detail);
  }
}

TEST(Decoding, BytesPayload) {
  // A byte body has no keys, so the first declared key already fails, with a text that differs
  // from the one for a key missing from an object.
  auto r = call("vorn_list_items", Bytes{1, 2, 3});
  EXPECT_EQ(err_of(r),
            "invalid args `libraryPath` for command `vorn_list_items`: command vorn_list_items "
            "expected a value for key libraryPath but the IPC call used a bytes payload");
  // A command that reads only handles runs whatever the body.
  auto status = call("vorn_claude_desktop_status", Bytes{1});
  ASSERT_TRUE(status.result.ok()) << status.result.message();
  // A record's reply is its written text.
  auto reply = parse_json(to_compact(*status.result));
  ASSERT_TRUE(reply.ok());
  EXPECT_TRUE((*reply)["serverPath"].get<std::string>().ends_with("/vorn_mcp"));
  // An empty byte body is no different: a command that declares no keys has nothing to decode and
  // so nothing to refuse.
  auto ok = call("vorn_has_storage_permission", Bytes{});
  ASSERT_TRUE(ok.result.ok());
  EXPECT_EQ(*ok.result, ReplyJson(true));
}

TEST(Decoding, AsyncCommandIsHandledThenRejectedFromItsTask) {
  Call c;
  c.name = "vorn_remote_list_items";
  c.args = Json{{"appDir", "/a"}, {"path", ""}};
  c.context.app = std::make_shared<RecordingApp>();
  std::promise<std::pair<std::string, std::thread::id>> answered;
  auto future = answered.get_future();
  c.answer = Answer([&](Result<ReplyJson> r) {
    answered.set_value({r.ok() ? "<ok>" : r.message(), std::this_thread::get_id()});
  });
  // True means that the name was found, not that the call succeeded. The missing key is reported
  // later through the answer, so the arguments are decoded after the handler has taken the call.
  EXPECT_TRUE(invoke_handler(std::move(c)));
  auto [text, thread] = future.get();
  EXPECT_EQ(text,
            "invalid args `remote` for command `vorn_remote_list_items`: command "
            "vorn_remote_list_items missing required key remote");
  // The id was taken inside the answer, so this shows that the rejection ran on another thread,
  // not on the one that made the call.
  EXPECT_NE(thread, std::this_thread::get_id());
}

TEST(Decoding, SyncCommandAnswersBeforeReturning) {
  Call c;
  c.name = "vorn_has_storage_permission";
  bool answered = false;
  // A plain bool with no waiting is enough, and is the point of the test: it can only be true
  // below if the answer ran inside invoke_handler.
  c.answer = Answer([&](Result<ReplyJson>) { answered = true; });
  EXPECT_TRUE(invoke_handler(std::move(c)));
  EXPECT_TRUE(answered);
}

TEST(ShellCommands, TitlebarTheme) {
  auto window = std::make_shared<RecordingWindow>();
  auto r = call("vorn_set_titlebar_theme", Json{{"dark", false}}, window);
  ASSERT_TRUE(r.result.ok());
  EXPECT_EQ(*r.result, ReplyJson(nullptr));
  EXPECT_EQ(window->calls, std::vector<bool>{false});

  r = call("vorn_set_titlebar_theme", Json{{"dark", "true"}}, window);
  EXPECT_EQ(err_of(r),
            "invalid args `dark` for command `vorn_set_titlebar_theme`: invalid type: string "
            "\"true\", expected a boolean");
  // Still one call, the one from the valid request: a wrong type is refused before the body runs,
  // so the window is not touched.
  EXPECT_EQ(window->calls.size(), 1u);

  // Not called from a window: the shell's text alone, before `dark` is looked at.
  Call c;
  c.name = "vorn_set_titlebar_theme";
  c.args = Json::object();
  c.context.not_a_window_error = "not a window";
  std::string text;
  c.answer = Answer([&](Result<ReplyJson> res) { text = res.ok() ? "<ok>" : res.message(); });
  // The text can be read straight after this line because the command is synchronous; an
  // asynchronous one would need a promise, as in call().
  handle_call(std::move(c));
  EXPECT_EQ(text, "not a window");
}

TEST(ShellCommands, FixedAnswersAndLogOff) {
  struct Case {
    const char* name;
    Json args;
    Json reply;
  };
  // A body that returns only a Status is answered with null, the same reply as an empty optional.
  // Writing to the log succeeds even though no log was started, since the body ignores whether
  // anything was written.
  const Case cases[] = {
      {"vorn_has_storage_permission", Json::object(), true},
      {"vorn_request_storage_permission", Json::object(), nullptr},
      {"vorn_get_external_storage_root", Json::object(), nullptr},
      // The log of this process was never started.
      {"vorn_diag_log_path", Json::object(), nullptr},
      {"vorn_diag_log", {{"event", "grid.render"}, {"detail", "rows=12"}}, nullptr},
  };
  for (const auto& c : cases) {
    auto r = call(c.name, c.args);
    ASSERT_TRUE(r.result.ok()) << c.name << ": " << err_of(r);
    EXPECT_EQ(*r.result, ReplyJson(c.reply)) << c.name;
  }
  EXPECT_EQ(err_of(call("vorn_diag_log", Json{{"detail", "x"}, {"event", 1}})),
            "invalid args `event` for command `vorn_diag_log`: invalid type: integer `1`, "
            "expected a string");
}

TEST(ShellCommands, PendingOpenPathIsTakenOnce) {
  // The pending path is held by the startup code for the whole process, not by the call, so two
  // separate calls share it. The first takes it and leaves the place empty, and the second gets
  // null.
  startup::store_pending_open_path("/w/b.vorn");
  auto first = call("vorn_take_pending_open_path", Json::object());
  auto second = call("vorn_take_pending_open_path", Json::object());
  ASSERT_TRUE(first.result.ok() && second.result.ok());
  EXPECT_EQ(*first.result, ReplyJson("/w/b.vorn"));
  EXPECT_EQ(*second.result, ReplyJson(nullptr));
}

// Bodies of a test-only table: typed replies and the order of handles and keys.
Result<Bytes> bytes_body(const Bytes& b) { return b; }
Result<std::optional<std::string>> optional_body(const std::optional<std::string>& s) { return s; }
// Handles come first and are filled from the calling context; only the parameters after them are
// read from the arguments. That is why its row lists "dark" alone.
Status handles_body(AppHandle& app, Window& window, bool dark) {
  app.emit("test://event", Json{{"dark", dark}});
  window.set_titlebar_theme(dark);
  return {};
}
Result<Json> failing_body(const std::string& text) { return make_error(text); }
// The fields are filled in the order id, name, email. Sorting the keys would put email first, so
// the expected text below tells the declared order from a sorted one.
Result<std::vector<Participant>> record_body() { return std::vector<Participant>{{"z", "a", "m"}}; }

// The test below picks these rows by index, so new ones belong at the end.
constexpr CommandEntry kTestRows[] = {
    VORN_SYNC(bytes_body, "bytes"),  VORN_SYNC(optional_body, "text"),
    VORN_SYNC(handles_body, "dark"), VORN_SYNC(failing_body, "text"),
    VORN_SYNC(record_body),
};

TEST(Wrapper, RepliesAndHandles) {
  CallingContext ctx;
  auto app = std::make_shared<RecordingApp>();
  auto window = std::make_shared<RecordingWindow>();
  ctx.app = app;
  ctx.window = window;
  // Calls the row's own function directly, skipping the name lookup and the Answer, so the typed
  // result can be inspected on the spot.
  auto run = [&](const CommandEntry& e, Json args) { return e.run(e, CallArgs{args}, ctx); };

  auto bytes = run(kTestRows[0], {{"bytes", {1, 2, 255}}});
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(bytes->dump(), "[1,2,255]");
  // Empty bytes must stay an empty list and not turn into null, which would read as an absent
  // value.
  EXPECT_EQ(run(kTestRows[0], {{"bytes", Json::array()}})->dump(), "[]");

  EXPECT_EQ(*run(kTestRows[1], {{"text", "a"}}), ReplyJson("a"));
  EXPECT_EQ(*run(kTestRows[1], Json::object()), ReplyJson(nullptr));

  EXPECT_EQ(*run(kTestRows[2], {{"dark", true}}), ReplyJson(nullptr));
  ASSERT_EQ(app->events.size(), 1u);
  EXPECT_EQ(app->events[0].first, "test://event");
  EXPECT_EQ(window->calls, std::vector<bool>{true});
  EXPECT_EQ(kTestRows[2].key_count, 1u);

  // A body's error text passes unchanged.
  EXPECT_EQ(run(kTestRows[3], {{"text", "WORKBOOK_BAD_PASSWORD"}}).message(),
            "WORKBOOK_BAD_PASSWORD");

  // Records keep their declared key order in the reply.
  EXPECT_EQ(to_compact(*run(kTestRows[4], Json::object())),
            R"([{"id":"z","name":"a","email":"m"}])");
}

// The page's reply text: the wrapper around the compact value, written on workers when large,
// byte for byte the one-thread text; a large value given up is freed elsewhere.
TEST(ReplyText, OkWrapperAroundTheCompactValue) {
  ReplyJson big = ReplyJson::array();
  // Each entry has over 100 bytes of text, so the whole passes 2,000,000 bytes. The newline, the
  // quote and the three-byte euro sign test escaping and multi-byte text, and i * 0.25 mixes whole
  // and fractional doubles: 0, 0.25, 0.5, 0.75, 1.
  for (int i = 0; i < 20000; ++i) {
    big.push_back(
        ReplyJson{{"id", "Folder/Note " + std::to_string(i) + ".md"},
                  {"document", {{"markdown", std::string(100, 'x') + "\n\"\xe2\x82\xac"}}},
                  {"n", i * 0.25}});
  }
  // Makes sure the value really reaches the size from which workers are used; below it, the
  // comparison would only test the one-thread path against itself.
  ASSERT_GE(json_size_hint(big, kParallelWriteFrom), kParallelWriteFrom);
  for (const ReplyJson& v : {ReplyJson(nullptr), ReplyJson("a\nb"), ReplyJson::array(), big}) {
    EXPECT_EQ(ok_reply_text(v), "{\"ok\":" + to_compact(v) + "}");
  }
  // Given up by move, since the value must not be used afterwards. The small array on the next
  // line takes the same call with a value far below the large size.
  release_reply(std::move(big));
  release_reply(ReplyJson::array({1, 2}));
}

TEST(Answer, SettlesOnce) {
  int calls = 0;
  // The first outcome wins: after resolve, the later reject is dropped without a second callback
  // and without an error.
  Answer a([&](Result<ReplyJson>) { ++calls; });
  a.resolve(1);
  a.reject("later");
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(a.settled());
}

}  // namespace
}  // namespace vorn::commands

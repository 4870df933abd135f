// Remote libraries through the real program against the fake Graph and identity servers, with
// the session kept in a real Secret Service and the stand-in xdg-open playing the browser. Run
// by remote_secret_service_test.sh, which sets VORN_REMOTE_LIVE_MODE: "live" inside a private
// session bus with gnome-keyring, "absent" with a bus address that leads nowhere. Without the
// variable every test skips.
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <future>

#include "app/commands/commands.h"
#include "app/remote/remote.h"
#include "core/json.h"
#include "services/sharepoint/sharepoint.h"
#include "tests/fakes/graph/fake_graph.h"
#include "tests/fakes/identity/fake_identity.h"
#include "tests/fakes/services/fake_service.h"
#include "tests/support/vorn_test_support.h"

// POSIX leaves it to the program to declare this. Program copies it for the child, which is how
// the fake servers' addresses, set with setenv in the fixture, and the session bus address reach
// the spawned process.
extern char** environ;

namespace vorn::remote {
namespace {

namespace fs = std::filesystem;

// An unset variable reads as an empty string, which equals neither "live" nor "absent", so the
// tests skip instead of failing on a machine without the script.
std::string mode() {
  const char* m = std::getenv("VORN_REMOTE_LIVE_MODE");
  return m ? m : "";
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in and must
// therefore expand inside the test body. It has to be the first statement of a test: whatever
// stands before it also runs when the test is skipped. The fixture's constructor has already run
// by then.
#define REQUIRE_MODE(wanted)                                                              \
  do {                                                                                    \
    if (mode() != (wanted))                                                               \
      GTEST_SKIP() << "runs only under remote_secret_service_test.sh (" << wanted << ")"; \
  } while (0)

// The program's standard output, line by line.
class LineReader {
 public:
  // The descriptor is borrowed: the reader never closes it, Program does that after the child has
  // ended.
  explicit LineReader(int fd) : fd_(fd) {}
  // Returns one line without its newline and blocks until there is one. A read may bring half a
  // line or several, so the rest stays in buffer_ for the next call: after "a\nb" arrives, the
  // first call returns "a", and "b" waits until its newline is read.
  std::optional<std::string> next() {
    for (;;) {
      const std::size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      char chunk[65536];
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      // End of output and a read error both end the stream. Text left in the buffer without a
      // final newline is not handed out.
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
  std::string buffer_;
};

// One vorn-invoke process, spoken to one request at a time; event lines are kept apart.
class Program {
 public:
  // Two pipes join the test to the child: `in` carries requests to its standard input, `out`
  // carries replies from its standard output. Standard error is left alone, so the child's
  // diagnostics show up in the test's own log. The servers' addresses must be in the environment
  // before this runs, since it is copied here.
  explicit Program(const std::vector<std::string>& env_extra) {
    int in[2], out[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // The child must not keep the far ends. If it held in[1], it would own a writer of its own
    // input and would not see end of file when the destructor closes to_, and waitpid would then
    // hang.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.insert(env.end(), env_extra.begin(), env_extra.end());
    std::vector<char*> envp;
    // Pointers are taken only once `env` has its final size. Growing the vector afterwards would
    // move the strings and leave these pointers dangling. The list must end with a null pointer.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // A local copy, because argv wants writable char pointers and the macro is a literal.
    std::string program = VORN_INVOKE_PATH;
    char* argv[] = {program.data(), nullptr};
    // posix_spawn returns the error number itself and does not report through errno, so 0 is the
    // only success.
    EXPECT_EQ(::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // With the child's ends closed here, the child is the one that keeps the output pipe open. Its
    // exit then makes read return 0, and call() reports that the program ended instead of
    // blocking.
    to_ = in[1];
    reader_ = std::make_unique<LineReader>(out[0]);
    from_ = out[0];
  }
  // The order matters: closing to_ ends the child's input, which is its signal to finish; waitpid
  // then reaps it; from_ stays open until after that, so anything the child still prints does not
  // hit a closed pipe.
  ~Program() {
    ::close(to_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(from_);
  }

  // The reply line of one request ({"ok":..} or {"err":..}), keys in the order sent.
  OrderedJson call(const std::string& cmd, const Json& args) {
    // A request is exactly one line. dump() without an indent writes no line breaks of its own and
    // escapes those inside strings, so multi-line markdown still travels as one line.
    const std::string line = Json{{"cmd", cmd}, {"args", args}}.dump() + "\n";
    EXPECT_EQ(::write(to_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    while (auto got = reader_->next()) {
      OrderedJson parsed = OrderedJson::parse(*got);
      // Events printed before the reply are collected on the way. One printed after it stays
      // unread until the next call, so a test can look at `events` right after a command only for
      // what the program emits before answering.
      if (parsed.contains("event")) {
        events.push_back(parsed);
        continue;
      }
      return parsed;
    }
    // A dead program is turned into an error reply, so ok() fails with a readable text and err()
    // returns a message that matches no expected one.
    return OrderedJson{{"err", "the program ended"}};
  }
  // Returns the value under "ok". Commands without a result answer null, which equals the
  // OrderedJson() returned after a failure; the expectation in here is what tells the two apart,
  // so a test comparing with OrderedJson() still fails on an error reply.
  OrderedJson ok(const std::string& cmd, const Json& args) {
    OrderedJson reply = call(cmd, args);
    EXPECT_TRUE(reply.contains("ok")) << cmd << ": " << reply.dump();
    return reply.contains("ok") ? reply["ok"] : OrderedJson();
  }
  // The mirror of ok(): a command that unexpectedly succeeds is recorded as a failure and yields
  // an empty string.
  std::string err(const std::string& cmd, const Json& args) {
    OrderedJson reply = call(cmd, args);
    EXPECT_TRUE(reply.contains("err")) << cmd << ": " << reply.dump();
    return reply.contains("err") ? reply["err"].get<std::string>() : std::string();
  }

  // Grows with each call and is not emptied by it. Clear it before the step whose events are to be
  // counted.
  std::vector<OrderedJson> events;

 private:
  pid_t pid_ = -1;
  // from_ is the same descriptor that reader_ reads; it is kept here because this class closes it.
  int to_ = -1, from_ = -1;
  std::unique_ptr<LineReader> reader_;
};

// Runs a shell command and returns its standard output. The exit status is dropped and a failed
// start gives an empty string, so an empty result alone does not prove that the command worked.
std::string run_text(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  return out;
}

// The entries of the service "vorn-sharepoint" in the session's keyring: account -> secret.
std::map<std::string, std::string> keyring_entries() {
  std::map<std::string, std::string> out;
  // popen captures standard output only; the redirect folds standard error into the same text so
  // that the parser below sees both.
  const std::string text = run_text("secret-tool search --all service vorn-sharepoint 2>&1");
  std::string account, secret;
  // Files the item gathered so far and starts a new one. The account check makes the call at the
  // very first header harmless, when nothing has been read yet, and drops a block that names no
  // account.
  auto flush = [&] {
    if (!account.empty()) out[account] = secret;
    account.clear();
    secret.clear();
  };
  // One block per item, opened by its "[/path]" line.
  for (const std::string& line : test_support::lines_of(text)) {
    if (line.starts_with("[")) flush();
    // 20 is the length of "attribute.account = " and 9, below, that of "secret = ", so substr
    // leaves the bare value. Change a prefix and its number together.
    if (line.starts_with("attribute.account = ")) account = line.substr(20);
    if (line.starts_with("secret = ")) secret = line.substr(9);
  }
  // The last item has no header after it to close it.
  flush();
  return out;
}

// Runs both fake servers inside the test process and points the code under test at them through
// environment variables. Tests either start a Program, which inherits those variables, or dispatch
// commands in this very process. Files go below a temporary directory that belongs to one test,
// which is what lets the tests search it for leaked tokens.
class Live : public ::testing::Test {
 protected:
  Live() {
    fakes::FakeIdentity::Options options;
    // The two fakes share no state of their own. This callback makes each access token that the
    // identity server issues valid at the graph server, for the same lifetime; without it the
    // graph fake would not know the tokens.
    options.on_access_token = [this](const std::string& token, std::chrono::seconds lifetime) {
      graph_.accept_token(token, lifetime);
    };
    identity_ = std::make_unique<fakes::FakeIdentity>(options);
    // The last argument asks to overwrite: the servers are new for each test, and a value left by
    // the previous one would point at a server that is gone.
    setenv(sharepoint::kGraphRootVariable, graph_.graph_root().c_str(), 1);
    setenv(sharepoint::kIdentityBaseVariable, identity_->base().c_str(), 1);
    fs::create_directories(dir_.path() / "home");
  }

  std::vector<std::string> env() const {
    return {"HOME=" + (dir_.path() / "home").string(),
            "XDG_DATA_HOME=" + (dir_.path() / "data").string(), "TMPDIR=" + dir_.path().string()};
  }
  std::string app() const { return (dir_.path() / "app").string(); }
  // Built anew on each call, so it picks up the account id that sign_in() stored. Before a sign-in
  // the id is empty.
  Json remote() const {
    return Json{{"accountId", account_id_},
                {"service", "sharepoint"},
                {"config", {{"folder_url", graph_.folder_url()}}}};
  }
  // Adds the two arguments the library commands share. For example args({{"path", ""}}) gives
  // appDir, remote and path; a key in `extra` that is already there replaces the default.
  Json args(Json extra = Json::object()) const {
    Json a{{"appDir", app()}, {"remote", remote()}};
    for (auto& [k, v] : extra.items()) a[k] = v;
    return a;
  }

  // The configuration has to be set first, because the sign-in needs the client id. The account id
  // is kept for remote() and for looking up keyring entries.
  void sign_in(Program& p) {
    p.ok("vorn_sharepoint_set_config",
         {{"appDir", app()}, {"clientId", identity_->client_id()}, {"tenantId", "contoso"}});
    OrderedJson account = p.ok("vorn_sharepoint_sign_in", {{"appDir", app()}});
    account_id_ = account.value("accountId", "");
  }

  test_support::TempDir dir_{"vorn-remote-live"};
  // Declared before identity_ so that it is destroyed after it: the identity server's callback
  // uses graph_.
  fakes::FakeGraph graph_;
  std::unique_ptr<fakes::FakeIdentity> identity_;
  std::string account_id_;
};

// Follows one session through its life: the sign-in, a failed second sign-in that must leave the
// first one intact, a refused change of configuration, and the sign-out that removes account and
// secret.
TEST_F(Live, SignInKeepsTheSessionInTheKeyringOnly) {
  REQUIRE_MODE("live");
  Program p(env());
  sign_in(p);
  ASSERT_FALSE(account_id_.empty());
  const std::string file = test_support::slurp(fs::path(app()) / "sharepoint-account.json");
  const Json account = Json::parse(file);
  std::vector<std::string> keys;
  // Collects the top-level keys from the raw text, because their order in the file is part of the
  // check. The pattern is four characters long (newline, two spaces, quote), so the key starts at
  // at + 4 and runs to the next quote. Deeper keys would be indented further and not match.
  for (std::size_t at = 0; (at = file.find("\n  \"", at)) != std::string::npos; ++at) {
    keys.push_back(file.substr(at + 4, file.find('"', at + 4) - at - 4));
  }
  EXPECT_EQ(keys,
            (std::vector<std::string>{"accountId", "displayName", "username", "connectedAt"}));
  EXPECT_EQ(account["displayName"], "Ada Example");

  const auto entries = keyring_entries();
  const auto live = identity_->live_refresh_tokens();
  ASSERT_EQ(live.size(), 1u);
  // The secret is stored in numbered parts with a count beside them. This token fits in one, so
  // the count is "1" and part 0 is the whole token.
  EXPECT_EQ(entries.at(account_id_ + ":count"), "1");
  EXPECT_EQ(entries.at(account_id_ + ":0"), live[0]);
  // Searches the whole temporary directory and not just the application directory, so a copy in
  // the home or temporary files would be found too.
  for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(test_support::slurp(entry.path()).find(live[0]), std::string::npos) << entry.path();
    }
  }

  identity_->script_next_redirect({std::nullopt, std::string("access_denied"), std::string("No")});
  EXPECT_EQ(p.err("vorn_sharepoint_sign_in", {{"appDir", app()}}),
            "Sign-in was not completed: access_denied No");
  // This refusal also shows that the failed sign-in above did not disconnect the account: without
  // a connected account there would be nothing to disconnect.
  EXPECT_EQ(p.err("vorn_sharepoint_set_config",
                  {{"appDir", app()}, {"clientId", identity_->client_id()}, {"tenantId", "x"}}),
            "Disconnect the Microsoft account before changing the tenant or application ID.");
  EXPECT_EQ(p.ok("vorn_sharepoint_sign_out", {{"appDir", app()}}), OrderedJson());
  EXPECT_TRUE(keyring_entries().empty());
  EXPECT_EQ(p.ok("vorn_sharepoint_get_account", {{"appDir", app()}}), OrderedJson());
}

// Takes the library commands through one process in sequence, each step building on the files the
// earlier ones left. Where possible the result is checked in the fake's own storage as well, since
// a good reply alone would not prove that the write arrived.
TEST_F(Live, ARemoteLibraryThroughTheProgram) {
  REQUIRE_MODE("live");
  Program p(env());
  sign_in(p);
  graph_.put_folder("Projects");
  graph_.put_file("Projects/Plan.md", "# Plan");
  OrderedJson resolved =
      p.ok("vorn_sharepoint_resolve_url", {{"appDir", app()}, {"url", graph_.folder_url()}});
  // Compared as text so that the order of the keys counts too.
  EXPECT_EQ(resolved.dump(), R"({"service":"sharepoint","config":{"folder_url":")" +
                                 graph_.folder_url() + R"("},"name":"Lib"})");
  OrderedJson root = p.ok("vorn_remote_list_items", args({{"path", ""}}));
  ASSERT_EQ(root.size(), 1u);
  EXPECT_EQ(root[0]["id"], "Projects");
  EXPECT_EQ(root[0]["kind"], "folder");
  OrderedJson made =
      p.ok("vorn_remote_create_note", args({{"folderPath", "Projects"}, {"name", "Ideas"}}));
  // The program adds the ".md" itself, and the id it returns is the path that later commands take.
  EXPECT_EQ(made["id"], "Projects/Ideas.md");
  EXPECT_EQ(p.ok("vorn_remote_read_note", args({{"path", "Projects/Ideas.md"}})),
            "# Ideas\n\nStart writing your note here.");
  EXPECT_EQ(
      p.ok("vorn_remote_save_note", args({{"path", "Projects/Ideas.md"}, {"markdown", "new"}})),
      OrderedJson());
  EXPECT_EQ(graph_.file("Projects/Ideas.md"), "new");
  // "Plan" with isNote becomes "Plan.md", which was put in the folder at the start. The refusal
  // must leave Ideas.md where it is, because the next rename uses it again.
  EXPECT_EQ(p.err("vorn_remote_rename_item",
                  args({{"path", "Projects/Ideas.md"}, {"newName", "Plan"}, {"isNote", true}})),
            "An item named \"Plan.md\" already exists");
  OrderedJson renamed =
      p.ok("vorn_remote_rename_item",
           args({{"path", "Projects/Ideas.md"}, {"newName", "Later"}, {"isNote", true}}));
  EXPECT_EQ(renamed["id"], "Projects/Later.md");
  EXPECT_EQ(p.ok("vorn_remote_ensure_dir", args({{"path", ".vorn/Templates"}})), OrderedJson());
  EXPECT_TRUE(graph_.is_folder(".vorn/Templates"));
  EXPECT_EQ(p.ok("vorn_remote_write_library_metadata",
                 args({{"fileName", "participants.json"}, {"contents", "{}"}})),
            Json());
  // The contents come back as the stored string, not as parsed JSON. A metadata file that does not
  // exist, as in the next check, is null and not an error.
  EXPECT_EQ(p.ok("vorn_remote_read_library_metadata", args({{"fileName", "participants.json"}})),
            "{}");
  EXPECT_EQ(p.ok("vorn_remote_read_library_metadata", args({{"fileName", "optionsets.json"}})),
            OrderedJson());
  // Raw bytes travel as a JSON array of numbers in both directions.
  EXPECT_EQ(p.ok("vorn_remote_write_bytes",
                 args({{"folderPath", ""}, {"name", "raw.bin"}, {"bytes", {80, 75, 3, 4}}})),
            Json());
  EXPECT_EQ(p.ok("vorn_remote_read_bytes", args({{"path", "raw.bin"}})),
            OrderedJson({80, 75, 3, 4}));
  EXPECT_EQ(p.ok("vorn_remote_delete_item", args({{"path", "Projects/Later.md"}})), OrderedJson());
  EXPECT_FALSE(graph_.exists("Projects/Later.md"));
  EXPECT_TRUE(p.err("vorn_remote_delete_item", args({{"path", "/"}})).find("refused") !=
              std::string::npos);
}

// Opens the same workbook twice to play two users. The session that saves second gets its conflict
// staged without an upload, and its next save goes through.
TEST_F(Live, ARemoteWorkbookIsSavedAndConflictsAreFiledForReview) {
  REQUIRE_MODE("live");
  Program p(env());
  sign_in(p);
  OrderedJson item =
      p.ok("vorn_remote_create_workbook", args({{"folderPath", ""}, {"name", "Budget"}}));
  ASSERT_EQ(item["id"], "Budget.vorn");
  // Opening returns the path of a working copy. It names the session from here on: document
  // commands take it as contentDir, the save command as tempPath.
  const std::string mine =
      p.ok("vorn_remote_open_workbook", args({{"path", "Budget.vorn"}, {"password", nullptr}}));
  OrderedJson doc = p.ok("vorn_create_workbook_document",
                         {{"contentDir", mine}, {"kind", "note"}, {"name", "Plan"}});
  const std::string doc_id = doc.value("id", "");
  auto update = [&](const std::string& session, const std::string& text) {
    p.ok("vorn_update_workbook_document",
         {{"contentDir", session},
          {"docId", doc_id},
          {"document", {{"tags", Json::array()}, {"markdown", text}, {"rows", Json::array()}}}});
  };
  update(mine, "first");
  // This save must come before the second open: it puts the note into the stored workbook, so that
  // `theirs` contains the same doc_id.
  EXPECT_EQ(p.ok("vorn_remote_save_workbook", {{"tempPath", mine}}).dump(),
            R"({"status":"saved"})");

  // Someone else saves a changed note.
  const std::string theirs =
      p.ok("vorn_remote_open_workbook", args({{"path", "Budget.vorn"}, {"password", nullptr}}));
  update(theirs, "theirs");
  EXPECT_EQ(p.ok("vorn_remote_save_workbook", {{"tempPath", theirs}}).dump(),
            R"({"status":"saved"})");
  const std::string their_bytes = *graph_.file("Budget.vorn");

  // `mine` still rests on the version from before their save, and both sides have now changed the
  // same note, which makes the next save a conflict.
  update(mine, "mine");
  // The earlier saves left uploads in the log. Clearing log and events here makes the checks below
  // count the conflicting save alone.
  graph_.clear_log();
  p.events.clear();
  EXPECT_EQ(p.ok("vorn_remote_save_workbook", {{"tempPath", mine}}).dump(),
            R"({"status":"conflictStaged","conflictedDocIds":[")" + doc_id + R"("]})");
  ASSERT_EQ(p.events.size(), 1u);
  EXPECT_EQ(p.events[0].dump(), R"({"event":"vorn://remote-change","payload":{"docId":")" + doc_id +
                                    R"(","contentDir":")" + mine + R"("}})");
  // No upload and unchanged bytes: staging a conflict must not touch the other user's version.
  EXPECT_TRUE(graph_.log_of("UploadContent").empty());
  EXPECT_EQ(*graph_.file("Budget.vorn"), their_bytes);
  // The same command again, with no edit in between, now saves, and the stored workbook is no
  // longer the other user's.
  EXPECT_EQ(p.ok("vorn_remote_save_workbook", {{"tempPath", mine}}).dump(),
            R"({"status":"saved"})");
  EXPECT_NE(*graph_.file("Budget.vorn"), their_bytes);
}

// The refused refresh must clean up by itself: the account file and the keyring entries go, while
// the user gets a text that says what to do.
TEST_F(Live, ARefusedSessionEndsTheSignIn) {
  REQUIRE_MODE("live");
  {
    Program p(env());
    sign_in(p);
  }
  // The keyring still holds the token, but the server no longer honours it. The first process is
  // gone, so no access token in memory can hide that.
  identity_->revoke_refresh_tokens();
  Program p(env());  // a new process: the token slot is cold
  const std::string expired = p.err("vorn_remote_list_items", args({{"path", ""}}));
  // Only the beginning and the end are fixed; the platform's own description stands between them.
  EXPECT_TRUE(
      expired.starts_with("Your Microsoft sign-in has expired and needs to be renewed: AADSTS"))
      << expired;
  EXPECT_TRUE(expired.ends_with(" Reconnect your account in Settings > SharePoint.")) << expired;
  EXPECT_FALSE(fs::exists(fs::path(app()) / "sharepoint-account.json"));
  EXPECT_TRUE(keyring_entries().empty());
  // Every later command of this run tells the same, until the account is connected again; a new
  // run has no account.
  EXPECT_EQ(p.err("vorn_remote_list_items", args({{"path", ""}})), expired);
  // Starts while `p` is still running and inherits its pipe ends. Being declared later it is
  // destroyed first, so `p` does see the end of its input when its own turn comes.
  Program next(env());
  EXPECT_EQ(next.err("vorn_remote_list_items", args({{"path", ""}})),
            "Not signed in to SharePoint");
}

// Through the command table in this process: the program's own context and credential store.
TEST_F(Live, FiftyConcurrentCommandsOnAColdTokenSlotAskForOneToken) {
  REQUIRE_MODE("live");
  ASSERT_TRUE(vorn_sharepoint_set_config(app(), identity_->client_id(), std::string("contoso")));
  // Signs in through process_context(), the context that the dispatched commands use as well, so
  // they find this account and share one token slot.
  auto account = vorn_sharepoint_sign_in(process_context(), app());
  ASSERT_TRUE(account) << account.message();
  account_id_ = account->account_id;
  graph_.put_file("a.md", "a");
  // The delay makes the commands overlap. With an instant answer the first could fill the slot
  // before the others even looked, and the count below would prove nothing.
  identity_->set_token_latency(std::chrono::milliseconds(300));
  const int before = identity_->token_requests();
  std::vector<std::future<Result<commands::ReplyJson>>> replies;
  for (int i = 0; i < 50; ++i) {
    // Held by a shared pointer because the answer arrives on another thread after this pass of the
    // loop has ended; the callback keeps the promise alive until then.
    auto done = std::make_shared<std::promise<Result<commands::ReplyJson>>>();
    replies.push_back(done->get_future());
    commands::Call call;
    call.name = "vorn_remote_list_items";
    call.args = args({{"path", ""}});
    call.answer =
        commands::Answer([done](Result<commands::ReplyJson> r) { done->set_value(std::move(r)); });
    ASSERT_TRUE(commands::dispatch_command(std::move(call)));
  }
  for (auto& reply : replies) {
    auto r = reply.get();
    ASSERT_TRUE(r) << r.message();
    EXPECT_EQ(r->size(), 1u);
  }
  // One request for all fifty. The sign-in's own token request is already contained in `before`.
  EXPECT_EQ(identity_->token_requests(), before + 1);
}

// Stalled outside services hold only the threads of their own commands: the shared runtime,
// which answers the HTTP interface and local work, stays free; each service's calls wait their
// turn on a bounded pool of their own.
TEST_F(Live, StalledServicesLeaveTheSharedRuntimeFree) {
  REQUIRE_MODE("live");
  fakes::FakeService chat;
  chat.script("/v1/chat/completions", {fakes::FakeReply::stalled()});
  setenv("VORN_CHAT_API_BASE", chat.base().c_str(), 1);
  {
    // Earlier tests of this process left a token and operators for another fake Graph.
    RemoteContext& ctx = process_context();
    // Both mutexes are taken in one step, which scoped_lock does without risk of deadlock. The
    // context lives as long as the process, so a cached token or operator would outlast the
    // servers it was made for.
    std::scoped_lock lock(ctx.token_lock, ctx.operator_lock);
    ctx.token_slot.reset();
    ctx.operators.clear();
  }
  ASSERT_TRUE(vorn_sharepoint_set_config(app(), identity_->client_id(), std::string("contoso")));
  auto account = vorn_sharepoint_sign_in(process_context(), app());
  ASSERT_TRUE(account) << account.message();
  account_id_ = account->account_id;
  graph_.put_file("a.md", "a");
  // Keeps the list commands in flight while the shared runtime is probed below.
  graph_.set_latency(std::chrono::milliseconds(500));

  std::vector<std::future<Result<commands::ReplyJson>>> replies;
  // Sends a command and appends its future. The index in `replies` is therefore the order of
  // dispatch, and the checks at the end rely on that.
  auto dispatch = [&](std::string name, Json arguments) {
    auto done = std::make_shared<std::promise<Result<commands::ReplyJson>>>();
    replies.push_back(done->get_future());
    commands::Call call;
    call.name = std::move(name);
    call.args = std::move(arguments);
    call.answer =
        commands::Answer([done](Result<commands::ReplyJson> r) { done->set_value(std::move(r)); });
    EXPECT_TRUE(commands::dispatch_command(std::move(call)));
  };
  dispatch("vorn_set_chat_settings",
           {{"appDir", app()},
            {"settings", {{"provider", "openai"}, {"apiKey", "sk-k"}, {"model", "m"}}}});
  ASSERT_TRUE(replies.back().get());
  // The settings had to be in place before the first chat call. Dropping their reply makes indices
  // 0 to 7 the chat calls and 8 to 37 the list calls.
  replies.clear();
  for (int i = 0; i < 8; ++i) {
    dispatch(
        "vorn_chat_completion",
        {{"appDir", app()}, {"prompt", "p"}, {"context", "c"}, {"requireWholeDocument", true}});
  }
  for (int i = 0; i < 30; ++i) dispatch("vorn_remote_list_items", args({{"path", ""}}));
  // Waits until four calls hang, at most 400 times 10 ms, or 4 seconds, and goes on at once when
  // they do.
  for (int i = 0; i < 400 && chat.stalled_count() < 4; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  auto free = std::make_shared<std::promise<void>>();
  auto answered = free->get_future();
  // An empty task as a probe: it can run only if a thread of the shared runtime is free. If the 38
  // commands in flight held them all, it would miss the five seconds.
  commands::spawn_task([free] { free->set_value(); });
  EXPECT_EQ(answered.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // The chat pool holds four calls in the stall; the other four wait their turn.
  EXPECT_EQ(chat.stalled_count(), 4u);
  // The waiting calls have not sent anything yet; they are held back before the request and not
  // merely unanswered.
  EXPECT_EQ(chat.request_count(), 4u);

  // The service recovers: the stalled calls and those that waited all get their answer.
  chat.reset();
  // The new reply is scripted before the stalls are released. As soon as a stalled call frees its
  // thread, a waiting one sends its request and has to find this answer.
  chat.script("/v1/chat/completions", {fakes::FakeReply::json(R"({"choices":[]})")});
  chat.release_stalls();
  // An empty list of choices is a failed completion, hence EXPECT_FALSE. What counts is that get()
  // returns for all eight.
  for (std::size_t i = 0; i < 8; ++i) EXPECT_FALSE(replies[i].get());
  for (std::size_t i = 8; i < replies.size(); ++i) {
    auto r = replies[i].get();
    ASSERT_TRUE(r) << r.message();
  }
  unsetenv("VORN_CHAT_API_BASE");
}

// The counterpart of the live tests: with no keyring to take the token, the sign-in has to fail as
// a whole and must not fall back to a file.
TEST_F(Live, WithoutASecretServiceTheSignInFailsAndWritesNoSecret) {
  REQUIRE_MODE("absent");
  Program p(env());
  // Saving the client id and tenant needs no secret storage, so it works in this mode too.
  p.ok("vorn_sharepoint_set_config",
       {{"appDir", app()}, {"clientId", identity_->client_id()}, {"tenantId", "contoso"}});
  const std::string failed = p.err("vorn_sharepoint_sign_in", {{"appDir", app()}});
  EXPECT_TRUE(failed.starts_with("Couldn't access platform secure storage: ")) << failed;
  EXPECT_FALSE(fs::exists(fs::path(app()) / "sharepoint-account.json"));
  const auto live = identity_->live_refresh_tokens();
  ASSERT_EQ(live.size(), 1u);  // the exchange happened; the token went nowhere
  // The token exists and was handed out, so a fallback copy in some file would be found here.
  for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(test_support::slurp(entry.path()).find(live[0]), std::string::npos) << entry.path();
    }
  }
}

}  // namespace
}  // namespace vorn::remote

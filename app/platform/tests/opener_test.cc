// Reveal and open against a private session bus and a fake default folder handler: the test
// sets the XDG folders and the bus address before GLib first reads them, so nothing of the
// user's desktop is started.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/platform/opener.h"
#include "app/platform/tests/private_bus.h"

namespace vorn::platform {
namespace {

namespace fs = std::filesystem;

// Made on the first call and the same folder from then on, so the environment, the log path and
// the tests all agree on it.
fs::path& test_root() {
  static fs::path root = [] {
    std::string templ = (fs::temp_directory_path() / "vorn-opener-XXXXXX").string();
    return fs::path(::mkdtemp(templ.data()));
  }();
  return root;
}

// Written by the fake folder handler and read back by wait_for_opened().
fs::path opened_log() { return test_root() / "opened.log"; }

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// A session bus of our own (no service activation) and a desktop whose only folder handler
// records what it was asked to open.
class PrivateDesktop : public ::testing::Environment {
 public:
  void SetUp() override {
    const fs::path root = test_root();
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (root / "sysdata").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (root / "sysconfig").c_str(), 1);
    ::unsetenv("XDG_CURRENT_DESKTOP");
    // The script appends each argument on a line of its own, so a path wrongly split at a space
    // would show up as two lines instead of one.
    write_file(root / "bin" / "fake-fm",
               "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + opened_log().string() + "'\n");
    // GIO starts the script as a program, so it needs the execute bit.
    fs::permissions(root / "bin" / "fake-fm", fs::perms::owner_all);
    write_file(root / "data" / "applications" / "fake-fm.desktop",
               "[Desktop Entry]\nType=Application\nName=Fake file manager\nExec=" +
                   (root / "bin" / "fake-fm").string() +
                   " %u\nMimeType=inode/directory;\nNoDisplay=true\n");
    // Makes the fake handler the default for folders only; no handler is set up for other types.
    write_file(root / "config" / "mimeapps.list",
               "[Default Applications]\ninode/directory=fake-fm.desktop\n");
    bus_.start(root);
  }

  void TearDown() override {
    // The daemon's socket and configuration live under the test root, so it is stopped before the
    // folder is removed.
    bus_.stop();
    fs::remove_all(test_root());
  }

  static const std::string& address() { return bus_.address(); }
  static const std::string& bus_error() { return bus_.error(); }

 private:
  static inline test::PrivateSessionBus bus_;
};

// Registers the environment during static initialisation; GoogleTest owns it afterwards.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PrivateDesktop);

constexpr const char* kFileManagerXml =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' name='uris' direction='in'/>"
    "<arg type='s' name='startupId' direction='in'/></method>"
    "</interface></node>";

// Owns org.freedesktop.FileManager1 on the private bus and records every ShowItems call.
class FakeFileManager {
 public:
  // The handler runs on the service's thread, so shown_ is filled there and copied out by shown()
  // under the same mutex.
  explicit FakeFileManager(const std::string& address)
      : service_(address, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                 kFileManagerXml,
                 [this](const gchar* method, GVariant* params, GDBusMethodInvocation* invocation) {
                   if (g_strcmp0(method, "ShowItems") == 0) {
                     GVariantIter* iter = nullptr;
                     const gchar* startup = nullptr;
                     // The iterator is owned here and freed below, while startup is only borrowed
                     // from params.
                     g_variant_get(params, "(as&s)", &iter, &startup);
                     const gchar* uri = nullptr;
                     // Held while the URIs are added, which is finished before the reply is sent;
                     // the caller gets that reply only once shown_ is complete.
                     std::lock_guard lock(mutex_);
                     while (g_variant_iter_loop(iter, "&s", &uri)) shown_.emplace_back(uri);
                     g_variant_iter_free(iter);
                   }
                   // ShowItems has no output arguments, so a null value stands for the empty
                   // reply.
                   g_dbus_method_invocation_return_value(invocation, nullptr);
                 }) {}
  bool ok() const { return service_.ok(); }
  std::vector<std::string> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> shown_;
  // Declared last, so its destructor joins the service thread while the mutex and the list still
  // exist.
  test::FakeBusService service_;
};

// Waits for the fake folder handler, which GIO starts as a separate process.
std::string wait_for_opened() {
  // Polls 200 times at 50 ms, about 10 seconds in all, then gives up with an empty string.
  for (int i = 0; i < 200; ++i) {
    std::ifstream in(opened_log());
    std::stringstream text;
    text << in.rdbuf();
    // A final newline shows that the script has written a whole line; without this check a
    // half-written path could be returned.
    if (!text.str().empty() && text.str().back() == '\n') return text.str();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return {};
}

class Opener : public ::testing::Test {
 protected:
  void SetUp() override {
    if (PrivateDesktop::address().empty()) {
      GTEST_SKIP() << "no private session bus: " << PrivateDesktop::bus_error();
    }
    // GLib keeps the data folder it computed on first use. If something asked for it before SetUp
    // set the variables, the fake handler would not be found and the user's own might be started,
    // so the test is skipped.
    if (fs::path(g_get_user_data_dir()) != test_root() / "data") {
      GTEST_SKIP() << "user data folder was fixed before the test set it";
    }
    // The script appends to the log, so lines left by an earlier test would satisfy the next one.
    fs::remove(opened_log());
    // The spaces in both names exercise percent-encoding in the URI and the passing of a path as
    // one argument.
    fs::create_directories(test_root() / "lib" / "My Notes");
    std::ofstream(test_root() / "lib" / "My Notes" / "a b.md") << "x";
  }
};

TEST_F(Opener, RevealAsksTheFileManagerToSelectTheItem) {
  FakeFileManager manager(PrivateDesktop::address());
  ASSERT_TRUE(manager.ok());
  auto st = reveal_in_file_manager(test_root() / "lib" / "My Notes" / "a b.md");
  ASSERT_TRUE(st.ok()) << st.message();
  // Each space is sent as %20, and the item itself is named, not its folder.
  const std::vector<std::string> expected = {"file://" + test_root().string() +
                                             "/lib/My%20Notes/a%20b.md"};
  EXPECT_EQ(manager.shown(), expected);
  EXPECT_FALSE(fs::exists(opened_log()));
}

TEST_F(Opener, RevealWithoutAFileManagerOpensTheFolder) {
  // No fake file manager is alive and the bus cannot start one, so ShowItems fails and the parent
  // folder is opened. The log must therefore name "My Notes" and not "a b.md".
  auto st = reveal_in_file_manager(test_root() / "lib" / "My Notes" / "a b.md");
  ASSERT_TRUE(st.ok()) << st.message();
  EXPECT_EQ(wait_for_opened(), (test_root() / "lib" / "My Notes").string() + "\n");
}

TEST_F(Opener, OpensAFolderPathAsOneArgument) {
  // Goes straight to the default handler, without asking a file manager. The log must hold one
  // line with the space intact.
  auto st = open_with_default_handler((test_root() / "lib" / "My Notes").string());
  ASSERT_TRUE(st.ok()) << st.message();
  EXPECT_EQ(wait_for_opened(), (test_root() / "lib" / "My Notes").string() + "\n");
}

}  // namespace
}  // namespace vorn::platform

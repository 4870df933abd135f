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

namespace vorn::platform {
namespace {

namespace fs = std::filesystem;

fs::path& test_root() {
  static fs::path root = [] {
    std::string templ = (fs::temp_directory_path() / "vorn-opener-XXXXXX").string();
    return fs::path(::mkdtemp(templ.data()));
  }();
  return root;
}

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
    write_file(root / "bin" / "fake-fm",
               "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + opened_log().string() + "'\n");
    fs::permissions(root / "bin" / "fake-fm", fs::perms::owner_all);
    write_file(root / "data" / "applications" / "fake-fm.desktop",
               "[Desktop Entry]\nType=Application\nName=Fake file manager\nExec=" +
                   (root / "bin" / "fake-fm").string() +
                   " %u\nMimeType=inode/directory;\nNoDisplay=true\n");
    write_file(root / "config" / "mimeapps.list",
               "[Default Applications]\ninode/directory=fake-fm.desktop\n");
    write_file(root / "bus.conf",
               "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:tmpdir=" +
                   root.string() +
                   "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                   "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                   "<allow own=\"*\"/></policy></busconfig>\n");
    const std::string config_arg = "--config-file=" + (root / "bus.conf").string();
    gchar* argv[] = {const_cast<gchar*>("dbus-daemon"), const_cast<gchar*>(config_arg.c_str()),
                     const_cast<gchar*>("--nofork"), const_cast<gchar*>("--print-address=1"),
                     nullptr};
    gint out_fd = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(
            nullptr, argv, nullptr,
            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
            nullptr, &bus_pid_, nullptr, &out_fd, nullptr, &error)) {
      bus_error_ = error->message;
      g_error_free(error);
      return;
    }
    FILE* out = ::fdopen(out_fd, "r");
    char* line = nullptr;
    size_t cap = 0;
    if (::getline(&line, &cap, out) > 0) {
      address_ = line;
      while (!address_.empty() && address_.back() == '\n') address_.pop_back();
    }
    ::free(line);
    ::fclose(out);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  }

  void TearDown() override {
    if (bus_pid_ > 0) {
      ::kill(bus_pid_, SIGTERM);
      ::waitpid(bus_pid_, nullptr, 0);
    }
    fs::remove_all(test_root());
  }

  static const std::string& address() { return address_; }
  static const std::string& bus_error() { return bus_error_; }

 private:
  GPid bus_pid_ = 0;
  static inline std::string address_;
  static inline std::string bus_error_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PrivateDesktop);

constexpr const char* kFileManagerXml =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' name='uris' direction='in'/>"
    "<arg type='s' name='startupId' direction='in'/></method>"
    "</interface></node>";

// Owns org.freedesktop.FileManager1 on the private bus from a thread of its own and records
// every ShowItems call.
class FakeFileManager {
 public:
  explicit FakeFileManager(const std::string& address) {
    thread_ = std::thread([this, address] { run(address); });
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return started_; });
  }
  ~FakeFileManager() {
    if (loop_ != nullptr) g_main_loop_quit(loop_);
    thread_.join();
  }
  bool ok() const { return owned_; }
  std::vector<std::string> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                      gpointer self_ptr) {
    auto* self = static_cast<FakeFileManager*>(self_ptr);
    if (g_strcmp0(method, "ShowItems") == 0) {
      GVariantIter* iter = nullptr;
      const gchar* startup = nullptr;
      g_variant_get(params, "(as&s)", &iter, &startup);
      const gchar* uri = nullptr;
      std::lock_guard lock(self->mutex_);
      while (g_variant_iter_loop(iter, "&s", &uri)) self->shown_.emplace_back(uri);
      g_variant_iter_free(iter);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  void run(const std::string& address) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (bus != nullptr) {
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kFileManagerXml, nullptr);
      static const GDBusInterfaceVTable vtable = {&FakeFileManager::on_call, nullptr, nullptr, {}};
      g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0],
                                        &vtable, this, nullptr, nullptr);
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u),
          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      if (reply != nullptr) {
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        owned_ = result == 1;
        g_variant_unref(reply);
      }
      g_dbus_node_info_unref(node);
    }
    loop_ = g_main_loop_new(context, FALSE);
    {
      std::lock_guard lock(mutex_);
      started_ = true;
    }
    cv_.notify_all();
    g_main_loop_run(loop_);
    if (bus != nullptr) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool started_ = false;
  bool owned_ = false;
  GMainLoop* loop_ = nullptr;
  std::vector<std::string> shown_;
};

// Waits for the fake folder handler, which GIO starts as a separate process.
std::string wait_for_opened() {
  for (int i = 0; i < 200; ++i) {
    std::ifstream in(opened_log());
    std::stringstream text;
    text << in.rdbuf();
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
    if (fs::path(g_get_user_data_dir()) != test_root() / "data") {
      GTEST_SKIP() << "user data folder was fixed before the test set it";
    }
    fs::remove(opened_log());
    fs::create_directories(test_root() / "lib" / "My Notes");
    std::ofstream(test_root() / "lib" / "My Notes" / "a b.md") << "x";
  }
};

TEST_F(Opener, RevealAsksTheFileManagerToSelectTheItem) {
  FakeFileManager manager(PrivateDesktop::address());
  ASSERT_TRUE(manager.ok());
  auto st = reveal_in_file_manager(test_root() / "lib" / "My Notes" / "a b.md");
  ASSERT_TRUE(st.ok()) << st.message();
  const std::vector<std::string> expected = {"file://" + test_root().string() +
                                             "/lib/My%20Notes/a%20b.md"};
  EXPECT_EQ(manager.shown(), expected);
  EXPECT_FALSE(fs::exists(opened_log()));
}

TEST_F(Opener, RevealWithoutAFileManagerOpensTheFolder) {
  auto st = reveal_in_file_manager(test_root() / "lib" / "My Notes" / "a b.md");
  ASSERT_TRUE(st.ok()) << st.message();
  EXPECT_EQ(wait_for_opened(), (test_root() / "lib" / "My Notes").string() + "\n");
}

TEST_F(Opener, OpensAFolderPathAsOneArgument) {
  auto st = open_with_default_handler((test_root() / "lib" / "My Notes").string());
  ASSERT_TRUE(st.ok()) << st.message();
  EXPECT_EQ(wait_for_opened(), (test_root() / "lib" / "My Notes").string() + "\n");
}

}  // namespace
}  // namespace vorn::platform

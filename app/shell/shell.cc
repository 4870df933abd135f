/*
 * Runs the program's window and the bridge between its page and the commands. run builds the fixed
 * context on a thread of its own, then enters the GTK loop; the first command line creates the
 * window, and later ones come from other processes and raise it. Page messages enter at
 * on_script_message, which checks origin and token before passing them to shell_operation or the
 * command layer, and a PendingReply carries the answer back. Other threads post window work and
 * answers to the main thread, where the shared PageLink shows whether the window still exists.
 */
#include "app/shell/shell.h"

#include <gtk/gtk.h>
#include <pthread.h>
#include <sys/utsname.h>
#include <webkit2/webkit2.h>

#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/commands/commands.h"
#include "app/platform/known_folders.h"
#include "app/platform/notifications.h"
#include "app/platform/opener.h"
#include "app/shell/grants.h"
#include "app/shell/internal.h"
#include "app/shell/page.h"
#include "app/startup/startup.h"
#include "core/json.h"

namespace vorn::shell {
namespace {

namespace fs = std::filesystem;
using commands::ReplyJson;
using detail::kProductName;
using detail::member;
using detail::ok_text;
using detail::PageLink;
using detail::PendingReply;
using detail::text_arg;

// Also the GApplication id: a second start with the same id hands its command line to the running
// process instead of opening its own window.
constexpr const char* kAppId = "com.tramwell.vorn";
constexpr const char* kVersion = "0.5.0";
// Serves as the caller's label for check_grant and as the widget name that the CSS selector
// "window#main" matches, so the three must change together.
constexpr const char* kWindowLabel = "main";
constexpr const char* kWindowTitle = "Vorn Quillary";
constexpr int kWindowWidth = 1000;
constexpr int kWindowHeight = 750;
// The same #1f2229 as in the boot style and the window's CSS, so window, empty web view and first
// paint show one colour.
constexpr GdkRGBA kBackground{0x1f / 255.0, 0x22 / 255.0, 0x29 / 255.0, 1.0};
// 8 MiB, the stack of the context thread. The error text in run repeats the figure.
constexpr std::size_t kContextStack = 8 * 1024 * 1024;

// ---- Application context ----

// What the program is built from, fixed for the whole run.
struct AppContext {
  std::span<const EmbeddedAsset> assets;
  std::string entry_document;  // index.html with the policy and boot paint
  BridgeFacts facts;
};

std::string read_os_version() {
  std::ifstream in("/etc/os-release");
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with("VERSION_ID=")) continue;
    // 11 is the length of "VERSION_ID=". The line VERSION_ID="22.04" leaves "22.04" in quotes, and
    // the next step strips them.
    std::string v = line.substr(11);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'')) v = v.substr(1, v.size() - 2);
    if (!v.empty()) return v;
  }
  // Reached when the file is absent or names no version: the kernel release stands in, or an empty
  // text if uname fails too.
  struct utsname u {};
  return uname(&u) == 0 ? std::string(u.release) : std::string();
}

std::string read_arch() {
  struct utsname u {};
  return uname(&u) == 0 ? std::string(u.machine) : std::string();
}

std::string random_token() {
  std::random_device rd;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // Each digit takes the low 4 bits of one draw, so 32 digits carry 128 bits.
  for (int i = 0; i < 32; ++i) out.push_back(kHex[rd() & 0xf]);
  return out;
}

Result<AppContext> build_app_context() {
  AppContext ctx;
  ctx.assets = embedded_assets();
  const EmbeddedAsset* index = find_asset(ctx.assets, "/index.html");
  if (!index) return make_error("the embedded page has no /index.html");
  ctx.entry_document = boot_document(
      std::string_view(reinterpret_cast<const char*>(index->bytes.data()), index->bytes.size()));
  // Filled by position, so the values must follow the field order of BridgeFacts. All of them are
  // strings, and a swap would compile without complaint.
  ctx.facts = BridgeFacts{random_token(), "linux",      read_os_version(), "unix",
                          read_arch(),    kProductName, kVersion,          kAppId};
  return ctx;
}

// Passes the result out of the context thread. The thread writes it and run reads it after the
// join, so no lock is needed; an empty optional means nothing was stored.
struct ContextJob {
  std::optional<Result<AppContext>> result;
};

void* run_app_context_thread(void* arg) {
  static_cast<ContextJob*>(arg)->result = build_app_context();
  return nullptr;
}

// ---- Main-loop helpers ----

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

// Runs `fn` on the GTK main loop (at once when already there).
void post_to_main(std::function<void()> fn) {
  // The job lives on the heap because it may run long after the caller has returned. GLib calls
  // the last argument when it is done with the job, and that deletes it.
  auto* job = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // Needed for the direct case as well: GLib repeats the function as long as it returns
        // TRUE, so G_SOURCE_CONTINUE would run the job again and again.
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// The result includes the surrounding quotes, ready to be placed in a JSON text.
std::string json_string(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

// The "err" member is what makes the bridge script reject the page's promise, with this text as
// the reason.
std::string err_text(std::string_view message) { return "{\"err\":" + json_string(message) + "}"; }

}  // namespace

std::string detail::ok_text(const ReplyJson& value) { return commands::ok_reply_text(value); }

// The object may be gone before the release runs on the main thread, so the lambda takes copies of
// the pointers instead of `this`, and with them the two references. A call nobody answered gets an
// error here; otherwise the page's promise would stay open for good.
detail::PendingReply::~PendingReply() {
  auto* reply = reply_;
  auto* context = context_;
  const bool answered = answered_;
  auto release = [reply, context, answered] {
    if (!answered) answer_now(reply, context, err_text("the call was dropped without an answer"));
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  };
  if (on_main_thread()) {
    release();
  } else {
    post_to_main(release);
  }
}

void detail::PendingReply::answer(const std::string& text) {
  // The first answer wins and later ones are ignored. on_script_message relies on this when a
  // command throws after it has already answered.
  if (answered_) return;
  answered_ = true;
  answer_now(reply_, context_, text);
}

// Static, so that the destructor's posted job can use it when the object no longer exists. It
// leaves the references to reply and context with its caller.
void detail::PendingReply::answer_now(WebKitScriptMessageReply* reply, JSCContext* context,
                                      const std::string& text) {
  JSCValue* value = jsc_value_new_string(context, text.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

namespace {

// Sends `text` to the page from any thread.
void answer_from_anywhere(const std::shared_ptr<PendingReply>& pending, std::string text) {
  if (on_main_thread()) {
    pending->answer(text);
    return;
  }
  // The copied shared_ptr keeps the reply alive until the job has run. Whichever thread drops the
  // last copy, the destructor moves the release to the main thread.
  post_to_main([pending, text = std::move(text)] { pending->answer(text); });
}

// ---- The running shell ----

// Called with true when a page listener took the event; false when the page could not be
// reached (no bridge, no listener, script failure, the view went away).
using Delivered = std::function<void(bool)>;

// Returns at once; `done` is called later from the main loop. `payload` must be JSON text, because
// __deliver parses it.
void deliver_event(WebKitWebView* view, const std::string& event, const std::string& payload,
                   Delivered done = {}) {
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  g_variant_dict_insert(&dict, "event", "s", event.c_str());
  g_variant_dict_insert(&dict, "payload", "s", payload.c_str());
  // The payload is an argument of the call, never part of the script's text.
  static constexpr const char* kBody =
      "const v = window.__VORN__; return !!(v && v.__deliver && v.__deliver(event, payload));";
  // The length -1 means the script ends at its null byte, and the null world name picks the page's
  // own script world, where window.__VORN__ is defined.
  webkit_web_view_call_async_javascript_function(
      view, kBody, -1, g_variant_dict_end(&dict), nullptr, "vorn://app/bridge", nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        // Takes back the heap copy made for this call, so it is freed on each path out of the
        // callback.
        std::unique_ptr<Delivered> done(static_cast<Delivered*>(data));
        GError* error = nullptr;
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                            res, &error);
        // A failed call gives a null value and so counts as not delivered, the same as a page
        // without a listener.
        const bool delivered = v && jsc_value_is_boolean(v) && jsc_value_to_boolean(v);
        if (v) g_object_unref(v);
        if (error) g_error_free(error);
        if (done && *done) (*done)(delivered);
      },
      new Delivered(std::move(done)));
}

// The handle commands use to send events to the page, from any thread. It holds the link weakly
// and looks at it only on the main thread, so an event that outlives the window is dropped
// quietly.
class ShellApp : public commands::AppHandle {
 public:
  explicit ShellApp(std::weak_ptr<PageLink> link) : link_(std::move(link)) {}
  void emit(std::string_view event, const ReplyJson& payload) override {
    std::string text;
    try {
      // Written out on the calling thread, because the payload is only borrowed for this call. If
      // it cannot be written as JSON, the event is dropped and the caller is not told.
      text = to_compact(payload);
    } catch (const std::exception&) {
      return;
    }
    post_to_main([link = link_, event = std::string(event), text = std::move(text)] {
      if (auto page = link.lock(); page && page->view) deliver_event(page->view, event, text);
    });
  }

 private:
  std::weak_ptr<PageLink> link_;
};

void set_prefer_dark(GtkWidget* window, bool dark) {
  // The settings belong to the whole screen, not to one window, so the program's other GTK windows
  // there follow the choice too. GTK owns the object, hence no unref.
  GtkSettings* settings = gtk_settings_get_for_screen(gtk_widget_get_screen(window));
  g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
}

// The window as commands see it. As in ShellApp, the change is posted and has no effect once the
// window is gone.
class MainWindow : public commands::Window {
 public:
  explicit MainWindow(std::weak_ptr<PageLink> link) : link_(std::move(link)) {}
  void set_titlebar_theme(bool dark) override {
    post_to_main([link = link_, dark] {
      if (auto page = link.lock(); page && page->window) set_prefer_dark(page->window, dark);
    });
  }

 private:
  std::weak_ptr<PageLink> link_;
};

// State of the running program, living on the stack of run. Signal handlers hold plain pointers to
// it, so it must outlive the window and the main loop. Apart from the shared handles, its members
// are used on the main thread.
struct Shell {
  const AppContext* ctx = nullptr;
  ShellHooks hooks;
  GtkApplication* app = nullptr;
  // Must stay declared before the two handles below, whose initialisers take a weak reference to
  // it.
  std::shared_ptr<PageLink> link = std::make_shared<PageLink>();
  std::shared_ptr<ShellApp> app_handle = std::make_shared<ShellApp>(link);
  std::shared_ptr<MainWindow> window_handle = std::make_shared<MainWindow>(link);
  // Raised and lowered by the page's event calls, emptied when a load starts, and read by
  // on_delete_event to decide whether the page is asked before closing.
  std::map<std::string, int, std::less<>> listeners;  // listen counts by event name
  std::shared_ptr<platform::Notifier> notifier =
      std::make_shared<platform::DesktopNotifier>(kProductName);
  // Set once this process handles its own first command line. A second start that only forwards
  // its arguments keeps it false and so does not close workbook sessions at exit.
  bool primary = false;
};

bool page_is_embedded(Shell& shell) {
  // After the window is destroyed the view pointer is null, and each check that rests on this
  // function refuses.
  if (!shell.link->view) return false;
  const char* uri = webkit_web_view_get_uri(shell.link->view);
  return uri && is_page_address(uri);
}

// ---- Shell operations ----

// Runs a blocking desktop call (GIO, D-Bus) off the main loop and answers from there.
void open_off_main(std::function<Status()> open, std::shared_ptr<PendingReply> pending) {
  // Both values move into the task. Should the task be destroyed without running, the PendingReply
  // destructor still answers the page.
  commands::spawn_task([open = std::move(open), pending = std::move(pending)] {
    Status st = open();
    answer_from_anywhere(pending, st.ok() ? ok_text(nullptr) : err_text(st.message()));
  });
}

// Carries out one call from the page, on the main thread. Nothing happens before check_grant
// agrees. In the chains below, the last branch takes every operation not named before it, so a new
// entry in the grant table needs a branch of its own here or it would run as that last one.
void shell_operation(Shell& shell, const std::string& plugin, const std::string& op,
                     const Json& args, std::shared_ptr<PendingReply> pending) {
  GrantArgs grant_args;
  if (plugin == "opener") {
    // text_arg gives an empty text for a missing argument, so for the opener both optionals hold a
    // value, and they can be dereferenced further down.
    grant_args.url = text_arg(args, "url");
    grant_args.path = text_arg(args, "path");
  }
  const char* home = g_get_home_dir();
  Status granted = check_grant(plugin, op, ShellCaller{kWindowLabel, page_is_embedded(shell)},
                               grant_args, home ? fs::path(home) : fs::path());
  if (!granted.ok()) {
    pending->answer(err_text(granted.message()));
    return;
  }
  const BridgeFacts& facts = shell.ctx->facts;
  // Uses `pending` by reference, so it must not be called once `pending` has been moved into a
  // dialog or a task.
  auto reply = [&](ReplyJson value) { pending->answer(ok_text(value)); };
  GtkWindow* window = GTK_WINDOW(shell.link->window);

  if (plugin == "app") {
    reply(op == "version" ? facts.app_version
          : op == "name"  ? facts.app_name
                          : facts.app_identifier);
  } else if (plugin == "os") {
    reply(op == "platform"  ? facts.os_platform
          : op == "version" ? facts.os_version
          : op == "family"  ? facts.os_family
                            : facts.os_arch);
  } else if (plugin == "event") {
    const std::string event = text_arg(args, "event");
    // Creates the entry at 0 on first use, whichever of the two operations comes first.
    int& count = shell.listeners[event];
    // Never falls below 0. An unlisten that arrives after a reload emptied the map leaves 0; at -1
    // the next listen would only reach 0, and a close request would skip the page.
    count = op == "listen" ? count + 1 : std::max(0, count - 1);
    reply(nullptr);
  } else if (plugin == "window") {
    if (op == "destroy") {
      // Answered first, because destroying the window takes the web view and its page along.
      reply(nullptr);
      // Set before the destruction, so a close request or a late delivery callback does not ask
      // the page or destroy the window a second time.
      shell.link->closing = true;
      post_to_main([link = std::weak_ptr<PageLink>(shell.link)] {
        if (auto page = link.lock(); page && page->window) gtk_widget_destroy(page->window);
      });
    } else if (op == "inner_size") {
      int w = 0, h = 0;
      gtk_window_get_size(window, &w, &h);
      reply(ReplyJson{{"width", w}, {"height", h}});
    } else if (op == "is_maximized") {
      reply(static_cast<bool>(gtk_window_is_maximized(window)));
    } else if (op == "is_focused") {
      reply(static_cast<bool>(gtk_window_is_active(window)));
    } else {
      // The maximize toggle; it answers without waiting for the window manager to carry it out.
      if (gtk_window_is_maximized(window))
        gtk_window_unmaximize(window);
      else
        gtk_window_maximize(window);
      reply(nullptr);
    }
  } else if (plugin == "dialog") {
    // The dialog takes over the reply and answers it when the user is done, so this function must
    // not answer after these calls.
    if (op == "message")
      detail::message_dialog(window, args, std::move(pending));
    else
      detail::file_dialog(window, args, op == "save", std::move(pending));
  } else if (plugin == "opener") {
    if (op == "reveal_item_in_dir") {
      // The path is captured by value, since `args` belongs to the caller and may be gone when the
      // task runs.
      open_off_main(
          [path = text_arg(args, "path")] { return platform::reveal_in_file_manager(path); },
          std::move(pending));
    } else {
      // Opens the very text that check_grant saw, taken from grant_args and not read again from
      // the message.
      open_off_main(
          [target = op == "open_url" ? *grant_args.url : *grant_args.path] {
            return platform::open_with_default_handler(target);
          },
          std::move(pending));
    }
  } else if (plugin == "notification") {
    if (op == "is_permission_granted") {
      reply(shell.notifier->permission_granted());
    } else if (op == "request_permission") {
      reply(shell.notifier->request_permission());
    } else {
      // The session bus may take its time; the window stays responsive meanwhile.
      open_off_main(
          [notifier = shell.notifier,
           note = platform::Notification{text_arg(args, "title", kProductName),
                                         text_arg(args, "body")}] { return notifier->send(note); },
          std::move(pending));
    }
  } else {
    // Reached when the table allows a plugin that has no branch here; the page still gets a
    // refusal instead of no answer.
    pending->answer(err_text(plugin + "." + op + " not allowed"));
  }
}

// ---- The page bridge ----

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  Shell& shell = *static_cast<Shell*>(data);
  // Takes its own references to the reply and its context, so the answer may come long after this
  // handler has returned. The handler returns TRUE on every path, because each call is answered
  // through `pending`.
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  // The view's current address is checked before the message is read at all; the token is checked
  // once it is parsed.
  if (!page_is_embedded(shell) || !jsc_value_is_string(value)) {
    pending->answer(err_text("the page may not call the shell"));
    return TRUE;
  }
  char* raw = jsc_value_to_string(value);
  // Order-keeping: a list schema's columns arrive as object members in their order.
  Result<OrderedJson> parsed = parse_ordered_json(raw ? raw : "");
  // The text belongs to this function, and the parsed value no longer needs it.
  g_free(raw);
  // A text that does not parse, a value that is no object and a wrong token all get the same
  // answer, which does not tell the page which check failed.
  if (!parsed.ok() || !parsed->is_object() ||
      text_arg(*parsed, "token") != shell.ctx->facts.token) {
    pending->answer(err_text("the page may not call the shell"));
    return TRUE;
  }
  const OrderedJson& msg = *parsed;
  const std::string kind = text_arg(msg, "kind");
  if (kind == "shell") {
    // Null when args are missing or JSON null; the operation then gets an empty object. The
    // conversion to Json gives up the member order, which shell operations do not use.
    const OrderedJson* args = member(msg, "args");
    shell_operation(shell, text_arg(msg, "plugin"), text_arg(msg, "op"),
                    args ? Json(*args) : Json::object(), std::move(pending));
    return TRUE;
  }
  if (kind != "invoke") {
    pending->answer(err_text("the page may not call the shell"));
    return TRUE;
  }
  commands::Call call;
  call.name = text_arg(msg, "cmd");
  // A byte body takes precedence: when the message has an array in "bytes", its "args" are not
  // looked at.
  if (const OrderedJson* bytes = member(msg, "bytes"); bytes && bytes->is_array()) {
    commands::Bytes body;
    body.reserve(bytes->size());
    for (const OrderedJson& b : *bytes) {
      // Checked before the cast, which would otherwise wrap 256 to 0. -1, 1.5 and "7" are not
      // unsigned numbers and fail the first test; 0 and 255 pass. One bad element fails the whole
      // call.
      if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) {
        pending->answer(err_text("a byte body holds numbers from 0 to 255 only"));
        return TRUE;
      }
      body.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
    }
    call.args = std::move(body);
  } else if (const OrderedJson* args = member(msg, "args")) {
    call.args = *args;
  }
  call.context.app = shell.app_handle;
  call.context.window = shell.window_handle;
  // May be called on any thread. The captured pointer keeps the page's reply open until the
  // command answers or drops this callback.
  call.answer = commands::Answer([pending](Result<ReplyJson> result) {
    std::string text;
    if (!result.ok()) {
      text = err_text(result.message());
    } else {
      try {
        // Writing the reply can throw, and the page then gets that message as an error instead of
        // silence.
        text = ok_text(*result);
      } catch (const std::exception& e) {
        text = err_text(e.what());
      }
    }
    answer_from_anywhere(pending, std::move(text));
    // Comes last because it moves the value away; the text sent to the page has already been built
    // from it.
    if (result.ok()) commands::release_reply(std::move(*result));
  });
  try {
    commands::handle_call(std::move(call));
  } catch (const std::exception& e) {
    // Nothing may unwind through the web view's signal; the call fails instead.
    pending->answer(err_text(e.what()));
  }
  return TRUE;
}

// ---- Serving the page ----

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  const AppContext& ctx = *static_cast<const AppContext*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const EmbeddedAsset* asset = nullptr;
  if (uri && is_page_address(uri))
    asset = find_asset(ctx.assets, webkit_uri_scheme_request_get_path(request));
  if (!asset) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", uri ? uri : "");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The entry page is sent from the prepared document with its policy and boot paint, not from the
  // raw asset. "/" gets it as well, since find_asset maps it to this key.
  const bool entry = asset->key == "/index.html";
  const void* bytes = entry ? static_cast<const void*>(ctx.entry_document.data())
                            : static_cast<const void*>(asset->bytes.data());
  const gsize size = entry ? ctx.entry_document.size() : asset->bytes.size();
  // No free function is given: the stream borrows the bytes. They must stay in place while it is
  // read, which holds because the context lives until run returns.
  GInputStream* stream =
      g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(size), nullptr);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  // A string_view need not end in a null byte, so a temporary string supplies the C text for the
  // call.
  webkit_uri_scheme_response_set_content_type(response,
                                              std::string(mime_type_for(asset->key)).c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  // Leaves responses to WebKit's default handling. This has to come before the cast below, which
  // is valid for navigation decisions only.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // Links and scripts that ask for a new window get none; the page opens outside addresses
    // through the opener calls.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Only the page's own origin may load in this view. A link to a web site is ignored and the page
  // stays where it is.
  if (uri && is_page_address(uri)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

// The embedded page may read the clipboard (a paste from another program); every other request
// (camera, location, notifications through the web view, ...) is refused, and so is any request
// while the view shows something else.
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
  Shell& shell = *static_cast<Shell*>(data);
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request) && page_is_embedded(shell)) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

// The web view's own menu (Back, Forward, Reload, Inspect) is never shown; the page opens its
// own menus from the DOM's contextmenu event, which has run by now.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  return TRUE;
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  Shell& shell = *static_cast<Shell*>(data);
  // The map's std::less<> comparator allows this search by string_view without building a string.
  auto it = shell.listeners.find(kCloseRequestedEvent);
  // FALSE lets GTK go on and destroy the window. That happens when it is already closing, when
  // nobody listens for the event, or when the view does not show the embedded page.
  if (shell.link->closing || it == shell.listeners.end() || it->second <= 0 ||
      !page_is_embedded(shell))
    return FALSE;
  // The page asks about unsaved work and closes with destroy; doing nothing cancels. A request
  // no page listener took (script failure, page gone or reloading) must not lose the close.
  deliver_event(shell.link->view, std::string(kCloseRequestedEvent), "null",
                [link = std::weak_ptr<PageLink>(shell.link)](bool delivered) {
                  // A listener took the event, so the decision is the page's: it calls destroy or
                  // leaves the window open.
                  if (delivered) return;
                  // The answer arrives later, and meanwhile the window may have gone or begun to
                  // close, so both are checked again.
                  if (auto page = link.lock(); page && page->window && !page->closing) {
                    page->closing = true;
                    gtk_widget_destroy(page->window);
                  }
                });
  // TRUE stops GTK's own close; the window stays until destroy or the callback above removes it.
  return TRUE;
}

GdkPixbuf* window_icon() {
  GdkPixbuf* icon = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 32, 32);
  // A row may be padded beyond its 32 * 4 = 128 bytes, so rows are addressed by the stride.
  const int stride = gdk_pixbuf_get_rowstride(icon);
  guchar* px = gdk_pixbuf_get_pixels(icon);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      guchar* p = px + y * stride + x * 4;
      // An L inside the square from 8 to 23, with strokes 4 pixels wide: columns 8 to 11 form the
      // upright and rows 20 to 23 the foot. (9, 10) and (18, 21) belong to it, (18, 10) does not.
      const bool mark = x >= 8 && x < 24 && y >= 8 && y < 24 && (x < 12 || y >= 20);
      p[0] = mark ? 0x6e : 0x1f;
      p[1] = mark ? 0x9e : 0x22;
      p[2] = mark ? 0xff : 0x29;
      p[3] = 0xff;
    }
  // The caller owns the pixbuf and must unref it.
  return icon;
}

WebKitWebContext* make_web_context(const AppContext& ctx) {
  WebKitWebContext* context = nullptr;
  if (auto dir = platform::settings_dir()) {
    // Gives the web view's stored data, localStorage with the theme choice among it, a place under
    // the settings folder. Without such a folder, WebKit's default context is set up instead.
    const fs::path base = *dir / "webview";
    WebKitWebsiteDataManager* data =
        webkit_website_data_manager_new("base-data-directory", (base / "data").c_str(),
                                        "base-cache-directory", (base / "cache").c_str(), nullptr);
    context = webkit_web_context_new_with_website_data_manager(data);
    // The context holds its own reference to the data manager.
    g_object_unref(data);
  } else {
    context = webkit_web_context_new();
  }
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  const std::string scheme(kPageScheme);
  // Makes WebKit treat the page as a secure context, as it does https, and the next call lets
  // requests to the scheme take part in CORS. Both are registered before the view is created and
  // loads anything.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  // The cast only fits the untyped data pointer; on_scheme_request reads it back as const.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_scheme_request,
                                         const_cast<AppContext*>(&ctx), nullptr);
  return context;
}

Status create_main_window(Shell& shell) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Injected at document start, so window.__VORN__ exists before the page's own scripts run, and
  // in the top frame only.
  WebKitUserScript* script = webkit_user_script_new(
      bridge_script(shell.ctx->facts).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  // The name "vorn" appears three times and must agree: here, in the signal detail below, and in
  // the bridge script's messageHandlers.vorn.
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, "vorn",
                                                                              nullptr)) {
    g_object_unref(content);
    return make_error("cannot register the page bridge");
  }
  g_signal_connect(content, "script-message-with-reply-received::vorn",
                   G_CALLBACK(on_script_message), &shell);

  WebKitSettings* settings = webkit_settings_new();
  g_object_set(settings, "enable-developer-extras", FALSE,
               "javascript-can-open-windows-automatically", FALSE,
               "javascript-can-access-clipboard", TRUE, "enable-back-forward-navigation-gestures",
               FALSE, nullptr);

  WebKitWebContext* context = make_web_context(*shell.ctx);
  GtkWidget* view_widget =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                              content, "settings", settings, nullptr));
  // The view keeps its own references to these three, so the ones held here are given back whether
  // or not it was created.
  g_object_unref(context);
  g_object_unref(content);
  g_object_unref(settings);
  if (!view_widget) return make_error("cannot create the web view");
  WebKitWebView* view = WEBKIT_WEB_VIEW(view_widget);
  webkit_web_view_set_background_color(view, &kBackground);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), &shell);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  // Passes the plain pointer of the link, which the Shell keeps alive for as long as the view
  // exists.
  g_signal_connect(view, "script-dialog", G_CALLBACK(detail::on_script_dialog), shell.link.get());
  // A new document starts without callbacks, so the counts of the old page must not carry over;
  // its bridge registers listeners afresh.
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent ev, gpointer data) {
                     if (ev == WEBKIT_LOAD_STARTED) static_cast<Shell*>(data)->listeners.clear();
                   }),
                   &shell);

  // Belonging to the application keeps the main loop running; once this last window is destroyed,
  // g_application_run returns.
  GtkWidget* window = gtk_application_window_new(shell.app);
  gtk_widget_set_name(window, kWindowLabel);
  gtk_window_set_role(GTK_WINDOW(window), kWindowLabel);
  gtk_window_set_title(GTK_WINDOW(window), kWindowTitle);
  gtk_window_set_default_size(GTK_WINDOW(window), kWindowWidth, kWindowHeight);
  GdkPixbuf* icon = window_icon();
  gtk_window_set_icon(GTK_WINDOW(window), icon);
  g_object_unref(icon);
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window#main { background-color: #1f2229; }", -1, nullptr);
  // Added to this window's style context alone, so dialogs keep the theme's background.
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  gtk_container_add(GTK_CONTAINER(window), view_widget);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), &shell);
  // Clears both pointers together, since the view goes down with its window. Jobs still queued
  // find null and do nothing.
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto& link = *static_cast<Shell*>(data)->link;
                     link.window = nullptr;
                     link.view = nullptr;
                   }),
                   &shell);
  // Set before the load begins, because the bridge refuses each message while the link has no
  // view.
  shell.link->window = window;
  shell.link->view = view;
  webkit_web_view_load_uri(view, std::string(kPageEntry).c_str());
  gtk_widget_show_all(window);
  return {};
}

// ---- Start-up and second start ----

std::vector<std::string> command_line_args(GApplicationCommandLine* cmdline) {
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(cmdline, &argc);
  // Copies the program name as element 0 too; the startup code gets the list in the form of argv.
  std::vector<std::string> args(argv, argv + argc);
  g_strfreev(argv);
  return args;
}

// Runs in the first process with the arguments of the second. Element 0, the program name, is left
// as it is. From /home/u/docs, the argument "../a.x" becomes "/home/u/a.x"; absolute paths stay
// unchanged.
void on_second_instance(Shell& shell, std::vector<std::string> args, const char* cwd) {
  if (GtkWidget* window = shell.link->window) {
    gtk_window_deiconify(GTK_WINDOW(window));
    gtk_window_present(GTK_WINDOW(window));
  }
  // Relative arguments name files of the second start's folder, not ours.
  for (std::size_t i = 1; i < args.size(); ++i)
    if (cwd && !args[i].empty() && !fs::path(args[i]).is_absolute())
      args[i] = (fs::path(cwd) / args[i]).lexically_normal().string();
  // The open window is told of the path through an event; if it has gone by then, emit drops it.
  if (auto path = startup::second_instance_open_path(args))
    shell.app_handle->emit(startup::kOpenWorkbookPathEvent, ReplyJson(*path));
}

int on_command_line(GApplication*, GApplicationCommandLine* cmdline, gpointer data) {
  Shell& shell = *static_cast<Shell*>(data);
  // A remote command line was forwarded by another process and must not create a second window.
  if (g_application_command_line_get_is_remote(cmdline)) {
    on_second_instance(shell, command_line_args(cmdline),
                       g_application_command_line_get_cwd(cmdline));
    return 0;
  }
  if (shell.primary) return 0;
  shell.primary = true;
  // The window comes before setup_app, because the title bar hook called from there needs it in
  // the link.
  if (Status st = create_main_window(shell); !st.ok()) {
    std::cerr << "vorn: cannot create the window main: " << st.message() << "\n";
    // Ends the process at once with the same code that run returns for its own start-up failures.
    std::exit(101);
  }
  startup::SetupHooks hooks;
  // An empty hook is passed on as empty; wrapping it would give setup_app a callable that throws
  // when called.
  if (shell.hooks.start_external_interface) {
    hooks.start_external_interface = [start = shell.hooks.start_external_interface,
                                      app = shell.app_handle] { start(app); };
  }
  hooks.sweep_stale_workbook_sessions = shell.hooks.sweep_stale_workbook_sessions;
  // Holds the shell by reference, which is valid while run is on the stack.
  hooks.set_main_titlebar_dark = [&shell] { shell.window_handle->set_titlebar_theme(true); };
  startup::setup_app(command_line_args(cmdline), hooks, std::cerr);
  return 0;
}

}  // namespace

int run(int argc, char** argv, const ShellHooks& hooks) {
  // Owns the context for the whole run. `ctx`, the shell and the scheme handler refer into it, so
  // it must be declared before them.
  ContextJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  // Uses pthreads directly because std::thread offers no way to set the stack size.
  const int rc = pthread_create(&thread, &attr, run_app_context_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::cerr << "vorn: unable to create thread with 8MiB stack\n";
    return 101;
  }
  // After the join the thread has ended, and its result can be read without locking.
  pthread_join(thread, nullptr);
  if (!job.result || !job.result->ok()) {
    std::cerr << "vorn: the generated context failed during creation"
              << (job.result ? ": " + job.result->message() : std::string()) << "\n";
    return 101;
  }
  const AppContext& ctx = job.result->value();

  g_set_prgname("vorn");
  g_set_application_name(kProductName);
  Shell shell;
  shell.ctx = &ctx;
  shell.hooks = hooks;
  // With this flag each start arrives as a "command-line" signal in the first process, its own
  // start included.
  shell.app = gtk_application_new(kAppId, G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(shell.app, "command-line", G_CALLBACK(on_command_line), &shell);
  // Called from the main loop and not inside the signal handler, so it may use GTK. It keeps its
  // source alive, because both ids are removed after the loop and removing one that had already
  // ended would draw a GLib warning.
  auto quit = +[](gpointer app) -> gboolean {
    g_application_quit(G_APPLICATION(app));
    return G_SOURCE_CONTINUE;
  };
  const guint term = g_unix_signal_add(SIGTERM, quit, shell.app);
  const guint intr = g_unix_signal_add(SIGINT, quit, shell.app);
  // Returns when the last window is gone or a signal asks to quit. In a second start it returns
  // once the first process has handled the arguments.
  const int status = g_application_run(G_APPLICATION(shell.app), argc, argv);
  g_source_remove(term);
  g_source_remove(intr);
  // The exit event: close every workbook session, whatever it answers.
  if (shell.primary && shell.hooks.close_all_workbooks) shell.hooks.close_all_workbooks();
  // After a signal the window still exists. It has to go while `shell` is alive, because its
  // destroy handler writes to the link, and before the application is released.
  if (shell.link->window) gtk_widget_destroy(shell.link->window);
  g_object_unref(shell.app);
  return status;
}

}  // namespace vorn::shell

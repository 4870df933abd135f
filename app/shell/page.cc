/*
 * Turns the built page into what the web view loads, working from memory and keeping no state
 * between calls. A request path is reduced to a key that find_asset looks up and mime_type_for
 * gives a type. The entry document goes through boot_document, which inserts the boot paint first,
 * then hashes the inline scripts of the result and puts the policy with those hashes in front.
 * bridge_script writes the JavaScript that joins the page to the shell: calls leave as JSON texts
 * carrying the run's token, and events come in through __deliver.
 */
#include "app/shell/page.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "core/json.h"
#include "core/text.h"

namespace vorn::shell {
namespace {

// Works byte by byte and keeps the length, so an offset found in the lowered copy also holds in
// the original text. inline_script_hashes and boot_document depend on that. The cast to unsigned
// char is needed because tolower is undefined for negative values.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string sha256_source(std::string_view text) {
  guint8 digest[32];
  // In and out value: the buffer size going in, the digest length coming back, which is 32 for
  // SHA-256.
  gsize len = sizeof digest;
  std::unique_ptr<GChecksum, decltype(&g_checksum_free)> sum(g_checksum_new(G_CHECKSUM_SHA256),
                                                             &g_checksum_free);
  g_checksum_update(sum.get(), reinterpret_cast<const guchar*>(text.data()),
                    static_cast<gssize>(text.size()));
  g_checksum_get_digest(sum.get(), digest, &len);
  // The 32 digest bytes become 44 base64 characters, so a source is 51 characters long with its
  // prefix. GLib allocates the text, hence the g_free once it is copied.
  gchar* b64 = g_base64_encode(digest, len);
  std::string out = "sha256-" + std::string(b64);
  g_free(b64);
  return out;
}

// True when the attribute text of a start tag carries a src attribute.
bool has_src_attribute(std::string_view attrs) {
  const std::string a = lower(attrs);
  // A bare search for "src" also hits longer names, so each hit is checked on both sides. In '
  // data-src="a"' the character before is '-', and in ' srcset="a"' the one after is 's'; both are
  // passed over. ' SRC = "a"' counts, since case and the spaces before '=' are ignored.
  for (std::size_t pos = a.find("src"); pos != std::string::npos; pos = a.find("src", pos + 1)) {
    const bool starts = pos > 0 && std::isspace(static_cast<unsigned char>(a[pos - 1]));
    std::size_t end = pos + 3;
    while (end < a.size() && std::isspace(static_cast<unsigned char>(a[end]))) ++end;
    if (starts && (end == a.size() || a[end] == '=' || a[end] == '>' || a[end] == '/')) return true;
  }
  return false;
}

constexpr std::string_view kBootStyle = "<style>html{background:#1f2229;color-scheme:dark}</style>";
// The policy allows this script by the hash of its exact text, which boot_document computes from
// the finished document, so an edit here needs no hash kept in step. The try keeps the dark style
// in place when localStorage cannot be read.
constexpr std::string_view kBootScript =
    "<script>try{if(localStorage.getItem(\"vorn.theme\")===\"light\"){"
    "var r=document.documentElement;r.style.background=\"#f7f8fb\";r.style.colorScheme=\"light\";"
    "}}catch(e){}</script>";

}  // namespace

const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> assets, std::string_view path) {
  // The cut comes before decoding, so an escaped "%3F" stays part of the name: "/a%3Fb?v=1" looks
  // up "/a?b". Decoding first would cut the name at its own question mark.
  const auto cut = path.find_first_of("?#");
  if (cut != std::string_view::npos) path = path.substr(0, cut);
  std::string key = percent_decode(path);
  if (key.empty() || key == "/") key = "/index.html";
  // Keys start with a slash, so "app.js" and "/app.js" find the same asset.
  if (key.front() != '/') key.insert(key.begin(), '/');
  for (const auto& asset : assets)
    if (asset.key == key) return &asset;
  // A found result points into the caller's span and is valid as long as that array is.
  return nullptr;
}

std::string_view mime_type_for(std::string_view key) {
  struct Row {
    std::string_view ext, type;
  };
  static constexpr Row kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".webp", "image/webp"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"},
  };
  const auto dot = key.rfind('.');
  // The last dot counts only when no slash follows it: "/v1.2/data" has no extension and gets the
  // fallback type, while "/a/LOGO.PNG" is lowered to ".png" and matches.
  if (dot != std::string_view::npos && key.find('/', dot) == std::string_view::npos) {
    const std::string ext = lower(key.substr(dot));
    for (const auto& row : kTypes)
      if (row.ext == ext) return row.type;
  }
  return "application/octet-stream";
}

std::vector<std::string> inline_script_hashes(std::string_view html) {
  std::vector<std::string> hashes;
  // Tags are searched in the lowered copy, but attributes and bodies are cut from the original,
  // because the browser hashes the text as written.
  const std::string low = lower(html);
  std::size_t pos = 0;
  while ((pos = low.find("<script", pos)) != std::string::npos) {
    const std::size_t tag_end = low.find('>', pos);
    // A start tag or script left open ends the scan; the hashes found so far are still returned.
    if (tag_end == std::string::npos) break;
    const std::size_t body_end = low.find("</script", tag_end + 1);
    if (body_end == std::string::npos) break;
    // 7 is the length of "<script". For "<script>go()</script>" at 0, tag_end is 7 and body_end is
    // 12, so the text hashed is the 4 characters from 8, "go()". Spaces and line breaks inside the
    // element count too.
    if (!has_src_attribute(html.substr(pos + 7, tag_end - pos - 7)))
      hashes.push_back(sha256_source(html.substr(tag_end + 1, body_end - tag_end - 1)));
    // 8 is the length of "</script", so the search goes on behind this element and never inside
    // its body.
    pos = body_end + 8;
  }
  // unique drops only neighbours that are equal, so the sort must come first. Two scripts with the
  // same text then give one entry, and the policy text does not depend on their order in the page.
  std::sort(hashes.begin(), hashes.end());
  hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());
  return hashes;
}

std::string content_security_policy(const std::vector<std::string>& script_hashes) {
  std::string scripts = "script-src 'self'";
  // Each hash must stand in single quotes, as in 'sha256-...'; without them the browser would read
  // it as a host name. Inline scripts that match no hash are blocked, while inline styles, the
  // boot style among them, are let in by 'unsafe-inline'.
  for (const auto& h : script_hashes) scripts += " '" + h + "'";
  return "default-src 'self'; " + scripts +
         "; style-src 'self' 'unsafe-inline'; img-src 'self' blob: data:; font-src 'self' data:; "
         "connect-src 'self' blob: data:; worker-src 'self' blob:; frame-src 'none'; "
         "object-src 'none'; base-uri 'self'; form-action 'none'";
}

std::string boot_document(std::string_view index_html) {
  std::string doc(index_html);
  const std::string low = lower(doc);
  std::size_t at = 0;
  // Right after the <head> start tag; without one, after the doctype (the parser opens the head).
  std::size_t head = low.find("<head");
  // 5 is the length of "<head". The next character must be '>' or a space, so that "<header>" is
  // not taken for the head and the search moves on.
  while (head != std::string::npos && head + 5 < low.size() && low[head + 5] != '>' &&
         !std::isspace(static_cast<unsigned char>(low[head + 5])))
    head = low.find("<head", head + 5);
  if (head != std::string::npos) {
    const std::size_t close = low.find('>', head);
    // A tag that never closes puts the insertion at the end of the text. With neither head nor
    // doctype, the position stays 0.
    at = close == std::string::npos ? doc.size() : close + 1;
  } else if (low.starts_with("<!doctype")) {
    const std::size_t close = low.find('>');
    at = close == std::string::npos ? doc.size() : close + 1;
  }
  // The boot script has to be in the document before the hashes are taken below, or the policy
  // would block it.
  doc.insert(at, std::string(kBootStyle) + std::string(kBootScript));
  const std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
                           content_security_policy(inline_script_hashes(doc)) + "\">";
  // Inserted at the same offset, so the policy lands ahead of the boot style and script. A policy
  // in a meta element governs only what the parser meets after it.
  doc.insert(at, meta);
  return doc;
}

bool is_page_address(std::string_view uri) {
  if (!uri.starts_with(kPageOrigin)) return false;
  const auto rest = uri.substr(kPageOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::string bridge_script(const BridgeFacts& facts) {
  Json os = Json::object();
  os["platform"] = facts.os_platform;
  os["version"] = facts.os_version;
  os["family"] = facts.os_family;
  os["arch"] = facts.os_arch;
  Json app = Json::object();
  app["name"] = facts.app_name;
  app["version"] = facts.app_version;
  app["identifier"] = facts.app_identifier;
  Json values = Json::object();
  values["token"] = facts.token;
  values["os"] = os;
  values["app"] = app;
  values["closeEvent"] = std::string(kCloseRequestedEvent);
  // The facts travel as one JSON text parsed by the script, never as script source.
  std::string facts_literal;
  // Encoded twice: the object becomes JSON text, and that text becomes a quoted string literal.
  // Quotes inside a value are escaped, so no fact can end the literal early.
  append_json_string(facts_literal, to_compact(values));

  // Does nothing outside the top frame, on another scheme or without the message handler. Each
  // call resolves with the reply's "ok" value, a missing one becoming null, and rejects with its
  // "err". listen registers the callback here and also tells the shell, whose count decides
  // whether a close request goes to the page; the returned function undoes both once, however
  // often it is called. __deliver returns true when callbacks exist, even if one of them throws,
  // and loops over a copy, so callbacks may unsubscribe while it runs.
  static constexpr std::string_view kBody = R"JS(
  'use strict';
  if (window.top !== window || location.protocol !== 'vorn:') return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.vorn;
  if (!handler || typeof handler.postMessage !== 'function') return;
  const post = handler.postMessage.bind(handler);
  const facts = JSON.parse(FACTS);
  const token = facts.token;
  const listeners = new Map();

  const errorText = (e) => (typeof e === 'string' ? e : String((e && e.message) || e));
  const settle = (text) => {
    const r = JSON.parse(text);
    if (Object.prototype.hasOwnProperty.call(r, 'err')) throw r.err;
    return r.ok === undefined ? null : r.ok;
  };
  const sendText = (text) => {
    let pending;
    try {
      pending = post(text);
    } catch (e) {
      return Promise.reject(errorText(e));
    }
    return Promise.resolve(pending).then(settle, (e) => {
      throw errorText(e);
    });
  };
  const send = (msg) => {
    msg.token = token;
    return sendText(JSON.stringify(msg));
  };
  const shell = (plugin, op, args) =>
    send({ kind: 'shell', plugin: String(plugin), op: String(op), args: args == null ? {} : args });

  const invoke = (cmd, args) => {
    const msg = { kind: 'invoke', cmd: String(cmd) };
    if (args instanceof ArrayBuffer) args = new Uint8Array(args);
    if (ArrayBuffer.isView(args)) {
      msg.bytes = Array.from(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
    } else {
      msg.args = args == null ? {} : args;
    }
    return send(msg);
  };

  // The arguments as JSON text in parts, written by the page in slices (a long list's save): the
  // message is joined from them, not written again here. The fields after them are the last of
  // their names, so whatever the parts hold, the call is this command with this token.
  const invokeJson = (cmd, parts) =>
    sendText(
      '{"args":' + Array.prototype.join.call(parts, '') + ',"kind":"invoke","cmd":' +
        JSON.stringify(String(cmd)) + ',"token":' + JSON.stringify(token) + '}',
    );

  const listen = (event, cb) => {
    const name = String(event);
    if (typeof cb !== 'function') throw new TypeError('listen needs a callback');
    let set = listeners.get(name);
    if (!set) listeners.set(name, (set = new Set()));
    const entry = { cb };
    set.add(entry);
    shell('event', 'listen', { event: name }).catch(() => {});
    let live = true;
    return () => {
      if (!live) return;
      live = false;
      set.delete(entry);
      shell('event', 'unlisten', { event: name }).catch(() => {});
    };
  };

  const deliver = (event, payloadText) => {
    const set = listeners.get(event);
    if (!set || set.size === 0) return false;
    const payload = JSON.parse(payloadText);
    for (const entry of Array.from(set)) {
      try {
        entry.cb(payload);
      } catch (e) {
        console.error('listener of ' + event + ' failed:', e);
      }
    }
    return true;
  };

  const api = {
    invoke,
    invokeJson,
    listen,
    shell,
    window: Object.freeze({
      label: 'main',
      destroy: () => shell('window', 'destroy').then(() => undefined),
      innerSize: () => shell('window', 'inner_size'),
      isMaximized: () => shell('window', 'is_maximized'),
      isFocused: () => shell('window', 'is_focused'),
      toggleMaximize: () => shell('window', 'internal_toggle_maximize').then(() => undefined),
    }),
    dialog: Object.freeze({
      open: (options) => shell('dialog', 'open', options || {}),
      save: (options) => shell('dialog', 'save', options || {}),
      message: (message, options) =>
        shell('dialog', 'message', Object.assign({}, options || {}, { message: String(message) })),
    }),
    opener: Object.freeze({
      openUrl: (url) => shell('opener', 'open_url', { url: String(url) }).then(() => undefined),
      openPath: (path) => shell('opener', 'open_path', { path: String(path) }).then(() => undefined),
      revealItemInDir: (path) =>
        shell('opener', 'reveal_item_in_dir', { path: String(path) }).then(() => undefined),
    }),
    notification: Object.freeze({
      isPermissionGranted: () => shell('notification', 'is_permission_granted'),
      requestPermission: () => shell('notification', 'request_permission'),
      notify: (options) => shell('notification', 'notify', options || {}).then(() => undefined),
    }),
    os: Object.freeze(facts.os),
    app: Object.freeze(Object.assign({}, facts.app, { getVersion: () => shell('app', 'version') })),
  };
  Object.defineProperty(api, '__deliver', { value: deliver });
  Object.defineProperty(window, '__VORN__', {
    value: Object.freeze(api),
    writable: false,
    configurable: false,
    enumerable: false,
  });
)JS";
  // The enclosing function keeps FACTS, and with it the token, out of the page's global scope.
  std::string script = "(function () {\nconst FACTS = ";
  script += facts_literal;
  script += ";";
  script += kBody;
  script += "})();\n";
  return script;
}

}  // namespace vorn::shell

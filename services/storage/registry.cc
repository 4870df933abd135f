// The registry of storage services by scheme, and the URI form of a service request.
#include "core/text.h"
#include "fmt/format.h"
#include "services/storage/storage.h"

namespace vorn::storage {
namespace {

Error config_error(std::string message) {
  return Error(ErrorKind::kConfigInvalid, std::move(message));
}

}  // namespace

Result<ServiceUri> parse_service_uri(std::string_view text) {
  std::size_t sep = text.find("://");
  // A separator at the very start leaves an empty scheme and is refused as well.
  if (sep == std::string_view::npos || sep == 0) {
    return config_error("the service URI has no scheme").with_context("uri", std::string(text));
  }
  ServiceUri uri;
  uri.scheme = lower_key(text.substr(0, sep));
  std::string_view rest = text.substr(sep + 3);
  std::size_t q = rest.find('?');
  std::string_view query = q == std::string_view::npos ? "" : rest.substr(q + 1);
  // The query is cut off before the first "/" is sought, so a slash inside an option value cannot
  // be taken for the start of the root path.
  rest = rest.substr(0, q);
  std::size_t slash = rest.find('/');
  std::string_view host = rest.substr(0, slash);
  if (!host.empty()) uri.host = percent_decode(host);
  if (slash != std::string_view::npos) {
    std::string_view root = rest.substr(slash + 1);
    if (!root.empty()) uri.root_path = percent_decode(root);
  }
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? "" : query.substr(amp + 1);
    if (pair.empty()) continue;
    std::size_t eq = pair.find('=');
    // Decoding follows the splitting, so an encoded "&" or "=" stays part of its key or value:
    // "k=a%26b" gives "a&b". A pair without "=" gets an empty value.
    std::string key = percent_decode(pair.substr(0, eq));
    std::string value = eq == std::string_view::npos ? "" : percent_decode(pair.substr(eq + 1));
    // Compared after decoding, so two spellings of one key count as duplicates.
    if (uri.options.contains(key)) {
      return config_error(fmt::format("the option `{}` is given twice", key));
    }
    uri.options.emplace(std::move(key), std::move(value));
  }
  return uri;
}

void Registry::register_service(std::string scheme, ServiceFactory factory) {
  std::lock_guard guard(lock_);
  // Registering a scheme again replaces its factory.
  factories_[lower_key(scheme)] = std::move(factory);
}

bool Registry::has(std::string_view scheme) const {
  std::lock_guard guard(lock_);
  return factories_.find(lower_key(scheme)) != factories_.end();
}

Result<Operator> Registry::build(std::string_view scheme,
                                 std::map<std::string, std::string> options) const {
  ServiceUri uri;
  // This form leaves host and root_path unset; a factory sees only the scheme and options.
  uri.scheme = lower_key(scheme);
  uri.options = std::move(options);
  return build(uri);
}

Result<Operator> Registry::build(const ServiceUri& uri) const {
  ServiceFactory factory;
  {
    std::lock_guard guard(lock_);
    auto it = factories_.find(lower_key(uri.scheme));
    if (it == factories_.end()) {
      return Error(
          ErrorKind::kUnsupported,
          fmt::format("no storage service is registered for the scheme \"{}\"", uri.scheme));
    }
    // Copied, so the factory stays valid even if the scheme is registered anew once the lock is
    // released.
    factory = it->second;
  }
  // The factory runs outside the lock: building never waits on the registry.
  return factory(uri);
}

Registry& default_registry() {
  // Initialised once, even with several threads calling first, and never destroyed, so it remains
  // usable while other static objects are torn down at exit.
  static Registry* registry = [] {
    auto* r = new Registry();
    r->register_service("memory", &build_memory_operator);
    return r;
  }();
  return *registry;
}

}  // namespace vorn::storage

// The storage error record and its text.
#include "fmt/format.h"
#include "services/storage/storage.h"

namespace vorn::storage {

// Builds up an error record and renders it as one line of text. The setters return the error
// itself, so a call site can chain the operation, context, source and status onto a new error.
// Context entries keep the order they were added in and keys may repeat; to_string prints them
// all, while context_value looks one up.
std::string_view kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kUnexpected:
      return "Unexpected";
    case ErrorKind::kUnsupported:
      return "Unsupported";
    case ErrorKind::kConfigInvalid:
      return "ConfigInvalid";
    case ErrorKind::kNotFound:
      return "NotFound";
    case ErrorKind::kPermissionDenied:
      return "PermissionDenied";
    case ErrorKind::kIsADirectory:
      return "IsADirectory";
    case ErrorKind::kNotADirectory:
      return "NotADirectory";
    case ErrorKind::kAlreadyExists:
      return "AlreadyExists";
    case ErrorKind::kRateLimited:
      return "RateLimited";
    case ErrorKind::kIsSameFile:
      return "IsSameFile";
    case ErrorKind::kConditionNotMatch:
      return "ConditionNotMatch";
    case ErrorKind::kRangeNotSatisfied:
      return "RangeNotSatisfied";
  }
  // Reached only by a value outside the enumerators, since each case returns.
  return "Unexpected";
}

std::string_view status_name(ErrorStatus status) {
  switch (status) {
    case ErrorStatus::kPermanent:
      return "permanent";
    case ErrorStatus::kTemporary:
      return "temporary";
    case ErrorStatus::kPersistent:
      return "persistent";
  }
  return "permanent";
}

std::optional<std::string_view> Error::context_value(std::string_view key) const {
  // The first entry with the key wins. The returned view points into this error's own string, so
  // it must not outlive the error or a later change to its context.
  for (const auto& [k, v] : context_) {
    if (k == key) return std::string_view(v);
  }
  return std::nullopt;
}

Error& Error::with_context(std::string key, std::string value) {
  context_.emplace_back(std::move(key), std::move(value));
  return *this;
}

Error& Error::with_context(std::string key, std::uint64_t value) {
  return with_context(std::move(key), std::to_string(value));
}

Error& Error::with_operation(std::string operation) {
  // The outer operation takes over the name and the inner one moves into the context: setting
  // "read" and then "stat" leaves operation_ as "stat" with the entry "called: read".
  if (!operation_.empty()) context_.emplace_back("called", std::move(operation_));
  operation_ = std::move(operation);
  return *this;
}

Error& Error::set_temporary() {
  status_ = ErrorStatus::kTemporary;
  return *this;
}

Error& Error::set_persistent() {
  status_ = ErrorStatus::kPersistent;
  return *this;
}

Error& Error::set_permanent() {
  status_ = ErrorStatus::kPermanent;
  return *this;
}

Error& Error::with_source(std::string source) {
  source_ = std::move(source);
  return *this;
}

// Empty parts are left out together with their punctuation. A not-found error with the operation
// "stat", one context entry and a message reads "NotFound (permanent) at stat, context: { path: a
// } => gone" when its status is permanent.
std::string Error::to_string() const {
  std::string out = fmt::format("{} ({})", kind_name(kind_), status_name(status_));
  if (!operation_.empty()) out += fmt::format(" at {}", operation_);
  if (!context_.empty()) {
    out += ", context: { ";
    for (std::size_t i = 0; i < context_.size(); ++i) {
      if (i > 0) out += ", ";
      out += fmt::format("{}: {}", context_[i].first, context_[i].second);
    }
    out += " }";
  }
  if (!message_.empty()) out += fmt::format(" => {}", message_);
  // The cause stays on the same line, so that a one-line failure text keeps it.
  if (source_) out += fmt::format(", source: {}", *source_);
  return out;
}

Error unsupported_error() { return Error(ErrorKind::kUnsupported, "operation is not supported"); }

}  // namespace vorn::storage

// Errors as values: every fallible operation returns a Result holding either its value
// or the exact text the user sees.
#pragma once

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace vorn {

struct Error {
  std::string message;
};

inline Error make_error(std::string message) { return Error{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  // Both constructors are implicit, so a function can return either a plain value or an Error.
  // They select the alternative by index, 0 for the value and 1 for the error, and ok() reads that
  // index back. T cannot be Error itself, since the two constructors would then have the same
  // signature.
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Requires ok(). Where asserts are compiled out, std::get still checks the index and throws
  // std::bad_variant_access.
  T& value() & {
    assert(ok());
    return std::get<0>(v_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(v_);
  }
  // Hands out a reference into this Result, so move from it before a temporary Result ends.
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(v_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const& {
    assert(!ok());
    return std::get<1>(v_);
  }
  Error&& error() && {
    assert(!ok());
    return std::get<1>(std::move(v_));
  }
  const std::string& message() const { return error().message; }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  // Success is the default state, so `return {};` reports it.
  Result() = default;
  Result(Error error) : err_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const& {
    assert(failed_);
    return err_;
  }
  Error&& error() && {
    assert(failed_);
    return std::move(err_);
  }
  const std::string& message() const { return error().message; }

 private:
  Error err_;
  // Kept apart from the text, so an Error with an empty message still counts as a failure.
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace vorn

// Propagates a failed Result from the enclosing function.
#define VORN_TRY(expr)                                                      \
  do {                                                                      \
    auto&& vorn_try_result_ = (expr);                                       \
    if (!vorn_try_result_.ok()) return std::move(vorn_try_result_).error(); \
  } while (0)

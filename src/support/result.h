// Errors as values. A `Result<T, E>` holds either the value or an error; the default
// error is `Error`, whose text is what a user or a page sees. A module with its own
// error kinds (accounts, transcription) names a variant as `E` and gets the same type.
// Exceptions from libraries are turned into these at the boundary that calls the library
// and never cross a module.
//
// Asking a failure for its value, or a success for its error, is a fault of the caller
// and asserts.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace quorbel {

struct Error {
  std::string text;
};

inline Error error(std::string text) { return Error{std::move(text)}; }

namespace detail {
template <class E>
struct is_variant : std::false_type {};
template <class... A>
struct is_variant<std::variant<A...>> : std::true_type {};

// An error variant also takes any one of its alternatives (`return NotSignedIn{};`).
template <class E, class U, class T>
concept ErrorAlternative = is_variant<E>::value && !std::is_same_v<std::remove_cvref_t<U>, E> &&
                           std::is_constructible_v<E, U> && !std::is_convertible_v<U, T>;
}  // namespace detail

template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(E e) : v_(std::in_place_index<1>, std::move(e)) {}
  template <class U>
  requires detail::ErrorAlternative<E, U, T> Result(U e)
      : v_(std::in_place_index<1>, E(std::move(e))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return *std::get_if<0>(&checked_value()); }
  const T& value() const& { return *std::get_if<0>(&checked_value()); }
  T&& value() && { return std::move(*std::get_if<0>(&checked_value())); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const {
    assert(!ok() && "error() of a success");
    return *std::get_if<1>(&v_);
  }
  // The error's text, for the plain `Error`.
  const std::string& error_text() const requires std::is_same_v<E, Error> { return error().text; }

  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

 private:
  std::variant<T, E>& checked_value() {
    assert(ok() && "value() of a failure");
    return v_;
  }
  const std::variant<T, E>& checked_value() const {
    assert(ok() && "value() of a failure");
    return v_;
  }

  std::variant<T, E> v_;
};

// Success without a value, or the error.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(E e) : err_(std::move(e)) {}
  template <class U>
  requires detail::ErrorAlternative<E, U, void> Result(U e) : err_(E(std::move(e))) {}

  bool ok() const { return !err_.has_value(); }
  explicit operator bool() const { return ok(); }
  const E& error() const {
    assert(!ok() && "error() of a success");
    return *err_;
  }
  const std::string& error_text() const requires std::is_same_v<E, Error> { return error().text; }

 private:
  std::optional<E> err_;
};

using Status = Result<void>;

inline Status ok_status() { return {}; }

}  // namespace quorbel

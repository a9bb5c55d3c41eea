// A value or an error text: how fallible operations answer inside the program.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace pelmora::shell {

template <typename T>
class Result {
 public:
  Result(T value)
      : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  static Result failure(std::string error) { return Result(std::move(error), 0); }

  [[nodiscard]] bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  [[nodiscard]] const std::string& error() const { return std::get<1>(state_); }

 private:
  Result(std::string error, int /*tag*/) : state_(std::in_place_index<1>, std::move(error)) {}
  std::variant<T, std::string> state_;
};

}  // namespace pelmora::shell

#pragma once
// Failure reporting of the library: a value or one error code, never an exception.
#include <cstdint>
#include <optional>
#include <utility>

namespace morv {

enum class ErrorCode : uint32_t {
  READ_FAILED = 1,
  LOOKUP_FAILED = 2,
  UNIMPLEMENTED = 3,
  UNSUPPORTED = 4,
  MALFORMED = 5,
  CONVERSION_FAILED = 6,
  INVALID_STRUCTURE = 10,
  PARSE_FAILED = 11,
  BUILD_FAILED = 12,
};

template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  Result(ErrorCode error) : error_(error) {}     // NOLINT: implicit by design

  bool has_value() const { return value_.has_value(); }
  explicit operator bool() const { return has_value(); }

  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

  ErrorCode error() const { return error_; }

 private:
  std::optional<T> value_;
  ErrorCode error_ = ErrorCode::READ_FAILED;
};

// A Result without a value: success, or one error code.
class Status {
 public:
  Status() = default;
  Status(ErrorCode error) : ok_(false), error_(error) {}  // NOLINT: implicit by design

  static Status success() { return {}; }

  bool has_value() const { return ok_; }
  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  ErrorCode error() const { return error_; }

 private:
  bool ok_ = true;
  ErrorCode error_ = ErrorCode::READ_FAILED;
};

}  // namespace morv

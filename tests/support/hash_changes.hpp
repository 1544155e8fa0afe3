#pragma once
// Tables of one-member changes for the structural-hash tests: each change either must or must
// not change the object's hash_object value.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "core/hash.hpp"

namespace morv::test {

// The value one hasher alone folds for an object.
template <class Hasher>
uint32_t value_of(const Object& object) {
  Hasher hasher;
  object.accept(hasher);
  return hasher.value();
}

// Folds integer leaves into a hasher, in order.
inline void fold_into(Hash& h, std::initializer_list<size_t> values) {
  for (size_t v : values) h.process(v);
}

inline Hash folded(std::initializer_list<size_t> values) {
  Hash h;
  fold_into(h, values);
  return h;
}

template <class T>
struct Change {
  const char* field;
  std::function<void(T&)> apply;
};

// Builds a fresh object each time, so classes that cannot be copied are tested alike.
template <class T>
using Maker = std::function<std::unique_ptr<T>()>;

template <class T>
Maker<T> copies_of(const T& value) {
  return [value] { return std::make_unique<T>(value); };
}

// A default-constructed object each time.
template <class T>
Maker<T> fresh() {
  return [] { return std::make_unique<T>(); };
}

// Each change, made to a fresh object, must make it differ from an unchanged one.
template <class T>
void expect_each_change_differs(const Maker<T>& make, const std::vector<Change<T>>& changes) {
  const auto base = make();
  for (const auto& change : changes) {
    auto changed = make();
    ASSERT_TRUE(*changed == *base) << change.field;
    change.apply(*changed);
    EXPECT_NE(hash_object(*changed), hash_object(*base)) << change.field;
    EXPECT_FALSE(*changed == *base) << change.field;
    EXPECT_TRUE(*changed != *base) << change.field;
  }
}

// Each change, made to a fresh object, must leave it equal to an unchanged one.
template <class T>
void expect_each_change_ignored(const Maker<T>& make, const std::vector<Change<T>>& changes) {
  const auto base = make();
  for (const auto& change : changes) {
    auto changed = make();
    change.apply(*changed);
    EXPECT_EQ(hash_object(*changed), hash_object(*base)) << change.field;
    EXPECT_TRUE(*changed == *base) << change.field;
  }
}

}  // namespace morv::test

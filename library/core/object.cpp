#include "core/object.hpp"

#include "core/hash.hpp"

namespace morv {

bool Object::operator==(const Object& other) const {
  if (this == &other) {
    return true;
  }
  return hash_object(*this) == hash_object(other);
}

bool Object::operator!=(const Object& other) const {
  // Goes through the virtual operator== so an override would be honoured.
  return !(*this == other);
}

Object::~Object() = default;

}  // namespace morv

#pragma once
// Common base of every model class: structural equality through the visitor-based hash.

namespace morv {

class Visitor;

class Object {
 public:
  Object() = default;
  // Copying an object copies no identity: derived classes copy their own fields.
  Object(const Object&) = default;
  Object& operator=(const Object&) = default;

  // Two objects are equal when they are the same object or their structural hashes match.
  virtual bool operator==(const Object& other) const;
  virtual bool operator!=(const Object& other) const;
  virtual ~Object();

  // Hands this object to the visit operation of its own class.
  virtual void accept(Visitor& visitor) const = 0;
};

}  // namespace morv

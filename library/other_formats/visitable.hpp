#pragma once
// The accept of a plain model class: hands the object to the visit of its own class.
#include "core/object.hpp"
#include "core/visitor.hpp"

namespace morv {

template <class Derived, class Base = Object>
class Visitable : public Base {
 public:
  void accept(Visitor& visitor) const override { visitor.visit(static_cast<const Derived&>(*this)); }
};

}  // namespace morv

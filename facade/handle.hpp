#pragma once
// The pointer every facade wrapper holds: a library object, and whether the wrapper owns it.
// An owned object is deleted once, when its wrapper goes; a borrowed one stays with the Binary.
// The library classes are only declared here, so a header of the facade never needs a library
// header; the deletion is compiled where the classes are complete (handle.cpp).
#include <memory>

namespace morv {

class Binary;
class DynamicEntry;
class Segment;

template <class T>
struct ReleaseObject {
  bool owned = false;
  void operator()(T* object) const;
};

// Borrowed or owned, by the flag of its deleter.
template <class T>
using Handle = std::unique_ptr<T, ReleaseObject<T>>;

template <class T>
Handle<T> owned_handle(T* object) {
  return Handle<T>(object, ReleaseObject<T>{true});
}

template <class T>
Handle<T> borrowed_handle(T* object) {
  return Handle<T>(object, ReleaseObject<T>{false});
}

// The kinds of object a wrapper can own.
extern template struct ReleaseObject<Binary>;
extern template struct ReleaseObject<DynamicEntry>;
extern template struct ReleaseObject<Segment>;

}  // namespace morv

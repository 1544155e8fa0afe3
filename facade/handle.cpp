#include "facade/handle.hpp"

#include "elf/binary.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/segment.hpp"

namespace morv {

template <class T>
void ReleaseObject<T>::operator()(T* object) const {
  // Through the virtual destructor: an owned DynamicEntry may be any of its kinds.
  if (owned) {
    delete object;
  }
}

template struct ReleaseObject<Binary>;
template struct ReleaseObject<DynamicEntry>;
template struct ReleaseObject<Segment>;

}  // namespace morv

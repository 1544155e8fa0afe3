#pragma once
// A segment: owned when the tool made it, borrowed when it belongs to a Binary.
#include <cstdint>

#include "facade/handle.hpp"

namespace morv {

class ELF_Segment {
 public:
  // A detached segment with every field zero and no content, owned by the caller.
  static ELF_Segment create();

  ELF_Segment(Segment* segment, bool owned)
      : segment_(owned ? owned_handle(segment) : borrowed_handle(segment)) {}

  // p_flags.
  uint32_t flags() const;
  void set_flags(uint32_t flags);
  // p_type.
  void set_type(uint64_t type);
  // p_align.
  void set_alignment(uint64_t alignment);

  Segment* object() const { return segment_.get(); }
  bool owned() const { return segment_.get_deleter().owned; }

 private:
  Handle<Segment> segment_;
};

}  // namespace morv

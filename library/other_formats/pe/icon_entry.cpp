#include "other_formats/pe/icon_entry.hpp"

#include "core/visitor.hpp"

namespace morv::pe {
namespace {

uint16_t le16(const IconEntry::record_t& r, size_t at) {
  return static_cast<uint16_t>(r[at] | (r[at + 1] << 8));
}

}  // namespace

// Offsets of GRPICONDIRENTRY: bWidth 0, bHeight 1, bColorCount 2, bReserved 3, wPlanes 4,
// wBitCount 6, dwBytesInRes 8, nID 12.
IconEntry::IconEntry(const record_t& record)
    : width_(record[0]),
      height_(record[1]),
      color_count_(record[2]),
      reserved_(record[3]),
      planes_(le16(record, 4)),
      bit_count_(le16(record, 6)),
      id_(le16(record, 12)) {}

IconEntry::~IconEntry() = default;

void IconEntry::accept(Visitor& visitor) const { visitor.visit(*this); }

}  // namespace morv::pe

/*
 * Encodes a relocation table into Android's packed "APS2" form, a header followed by groups of
 * signed LEB128 numbers. Relocations are first split into relative ones and others, then each half
 * is sorted and cut into runs that share enough to be written as groups, with leftovers kept
 * apart. A writer then emits relative groups, leftover relatives, r_info groups and remaining
 * relocations, in that order. It carries the last offset and addend from one group to the next, so
 * the order of calls is part of the encoding and its state must match what a decoder holds at the
 * same point.
 */
#include "elf/builder/android_packed_encoder.hpp"

#include <algorithm>
#include <tuple>

#include "core/elf_records.hpp"
#include "core/logger.hpp"
#include "core/output_stream.hpp"
#include "elf/parser/parse_packed_relocations.hpp"

namespace morv {

namespace {

// Bits of the flags number in each group: the r_info is written once for the whole group, one
// offset delta serves the whole group, and each relocation carries an addend delta.
constexpr int64_t GROUPED_BY_INFO = 0x1;
constexpr int64_t GROUPED_BY_OFFSET_DELTA = 0x2;
constexpr int64_t GROUP_HAS_ADDEND = 0x8;

// A run of 8 relative relocations one word apart is cheaper as a group than ungrouped; 3
// relocations of one r_info likewise.
constexpr size_t MIN_RELATIVE_GROUP = 8;
constexpr size_t MIN_INFO_GROUP = 3;

// A relocation with its type and symbol already joined into r_info, so that one comparison tells
// whether two can share a group.
struct Packed {
  uint64_t address;
  uint64_t r_info;
  int64_t addend;
};

using Group = std::span<const Packed>;

// The groups are views, not copies: relative_groups points into relative and info_groups into
// other. Those two vectors must not be sorted or resized once grouping has begun, and a copied
// Plan would still refer to the original's elements.
struct Plan {
  std::vector<Packed> relative;
  std::vector<Group> relative_groups;
  std::vector<Packed> ungrouped_relative;
  std::vector<Packed> other;
  std::vector<Group> info_groups;
  std::vector<Packed> ungrouped_other;
};

bool by_address(const Packed& a, const Packed& b) { return a.address < b.address; }

// Runs of addresses one word apart: long runs become groups, the rest stays ungrouped.
void group_relative(Plan& plan, uint64_t w) {
  std::stable_sort(plan.relative.begin(), plan.relative.end(), by_address);
  const std::vector<Packed>& list = plan.relative;
  for (size_t begin = 0, end = 0; begin < list.size(); begin = end) {
    // With w = 8, the addresses 0x1000, 0x1008 up to 0x1038 and then 0x2000 give end = 8, a group
    // of eight, and 0x2000 starts the next run. A repeated address also ends a run, since its
    // distance is 0.
    for (end = begin + 1; end < list.size() && list[end].address == list[end - 1].address + w; ++end) {
    }
    if (end - begin >= MIN_RELATIVE_GROUP) {
      plan.relative_groups.emplace_back(list.data() + begin, end - begin);
    } else {
      plan.ungrouped_relative.insert(plan.ungrouped_relative.end(), list.begin() + begin, list.begin() + end);
    }
  }
}

// Runs of one r_info (and, with addends, one addend): a group written without addends must
// have addend 0, so in RELA mode only such runs group.
void group_other(Plan& plan, bool rela) {
  // Sorting by r_info and addend first makes equal ones adjacent, which the run search below
  // relies on.
  std::stable_sort(plan.other.begin(), plan.other.end(), [](const Packed& a, const Packed& b) {
    return std::tie(a.r_info, a.addend, a.address) < std::tie(b.r_info, b.addend, b.address);
  });
  const std::vector<Packed>& list = plan.other;
  for (size_t begin = 0, end = 0; begin < list.size(); begin = end) {
    const Packed& first = list[begin];
    for (end = begin + 1; end < list.size() && list[end].r_info == first.r_info &&
                          (!rela || list[end].addend == first.addend);
         ++end) {
    }
    if (end - begin >= MIN_INFO_GROUP && !(rela && first.addend != 0)) {
      plan.info_groups.emplace_back(list.data() + begin, end - begin);
    } else {
      plan.ungrouped_other.insert(plan.ungrouped_other.end(), list.begin() + begin, list.begin() + end);
    }
  }
  // The leftovers arrive in r_info order. Sorting them by address again keeps their offset deltas
  // non-negative and mostly short.
  std::stable_sort(plan.ungrouped_other.begin(), plan.ungrouped_other.end(), by_address);
}

// The writer's running state: deltas count from the offset and addend written last. Every
// difference is taken in unsigned 64-bit arithmetic, as the decoder sums them.
class PackedWriter {
 public:
  // has_addend_ holds the flag bit itself rather than a bool, so it can be combined straight into
  // a group's flags; 0 also turns addend_delta off.
  PackedWriter(bool rela, uint64_t w, uint64_t relative_info)
      : has_addend_(rela ? GROUP_HAS_ADDEND : 0), w_(w), relative_info_(relative_info) {}

  // The second number is the starting offset. It is 0 to agree with offset_, so the first delta
  // written is a full address.
  void header(uint64_t count) {
    out_.write("APS2", 4);
    number(count);
    number(0);
  }
  void relative_group(Group g);
  void ungrouped_relative(const std::vector<Packed>& list);
  void info_group(Group g);
  void ungrouped_other(const std::vector<Packed>& list);
  // After groups written without addends, the decoder's addend is 0.
  void reset_addend() { addend_ = 0; }
  OutputStream& out() { return out_; }

 private:
  // The cast turns a wrapped difference back into a small negative number: going from 0x2000 to
  // 0x1ff8 is written as -8 in one byte.
  void number(uint64_t value) { out_.write_sleb128(static_cast<int64_t>(value)); }
  void offset_delta(uint64_t address) {
    number(address - offset_);
    offset_ = address;
  }
  void addend_delta(int64_t addend) {
    if (has_addend_ != 0) {
      number(static_cast<uint64_t>(addend) - static_cast<uint64_t>(addend_));
      addend_ = addend;
    }
  }

  OutputStream out_;
  int64_t has_addend_;
  uint64_t w_;
  uint64_t relative_info_;
  uint64_t offset_ = 0;
  int64_t addend_ = 0;
};

// Two groups: the first relocation, reached by its own delta, then the rest one word apart.
void PackedWriter::relative_group(Group g) {
  // For eight relocations from 0x1000 with w = 8 and offset_ still 0, this writes a group of 1
  // with delta 0x1000, then a group of 7 with the shared delta 8. The split is needed because the
  // distance to the first address is rarely one word.
  number(1);
  number(GROUPED_BY_INFO | GROUPED_BY_OFFSET_DELTA | has_addend_);
  offset_delta(g.front().address);
  number(relative_info_);
  addend_delta(g.front().addend);
  number(g.size() - 1);
  number(GROUPED_BY_INFO | GROUPED_BY_OFFSET_DELTA | has_addend_);
  number(w_);
  number(relative_info_);
  for (const Packed& p : g.subspan(1)) {
    addend_delta(p.addend);
  }
  // The second group never calls offset_delta, so the offset is brought up to the last address by
  // hand. Without this, the next group's delta would count from the first address.
  offset_ = g.back().address;
}

void PackedWriter::ungrouped_relative(const std::vector<Packed>& list) {
  number(list.size());
  // All relative relocations share one r_info, so it is written once, while each offset gets its
  // own delta.
  number(GROUPED_BY_INFO | has_addend_);
  number(relative_info_);
  for (const Packed& p : list) {
    offset_delta(p.address);
    addend_delta(p.addend);
  }
}

void PackedWriter::info_group(Group g) {
  number(g.size());
  // The addend bit is left out even in RELA mode, which is correct just because group_other admits
  // only runs with addend 0 there.
  number(GROUPED_BY_INFO);
  number(g.front().r_info);
  for (const Packed& p : g) {
    offset_delta(p.address);
  }
}

void PackedWriter::ungrouped_other(const std::vector<Packed>& list) {
  number(list.size());
  number(has_addend_);
  for (const Packed& p : list) {
    offset_delta(p.address);
    // The r_info stands between the offset and the addend because a decoder reads the three in
    // that order.
    number(p.r_info);
    addend_delta(p.addend);
  }
}

}  // namespace

template <class ELF_T>
Result<std::vector<uint8_t>> encode_android_packed(std::span<const RelocationRecord> relocations, bool rela,
                                                   uint32_t e_machine) {
  constexpr uint64_t w = sizeof(typename ELF_T::uint);
  const RelocationType relative_type = relr_relocation_type(e_machine);
  Plan plan;
  for (const RelocationRecord& r : relocations) {
    // On a machine without a known relative type everything goes to the other list, and the
    // relative steps below then write nothing.
    const Packed p{r.address, pack_r_info<ELF_T>(r), r.addend};
    (relative_type != RelocationType::UNKNOWN && r.type == relative_type ? plan.relative : plan.other).push_back(p);
  }
  group_relative(plan, w);
  group_other(plan, rela);

  PackedWriter writer(rela, w, pack_r_info<ELF_T>(RelocationRecord{.type = relative_type}));
  // The count covers all groups together. Each relocation lands in exactly one group or leftover
  // list, so the group sizes add up to it.
  writer.header(relocations.size());
  for (Group g : plan.relative_groups) {
    writer.relative_group(g);
  }
  // Empty leftover lists are skipped, so no group of size 0 is written.
  if (!plan.ungrouped_relative.empty()) {
    writer.ungrouped_relative(plan.ungrouped_relative);
  }
  for (Group g : plan.info_groups) {
    writer.info_group(g);
  }
  if (!plan.info_groups.empty()) {
    // If the last relative addend was 0x500 and the next one is 0x20, the delta must be 0x20 and
    // not -0x4e0.
    writer.reset_addend();
  }
  if (!plan.ungrouped_other.empty()) {
    writer.ungrouped_other(plan.ungrouped_other);
  }
  if (writer.out().failed()) {
    log_error("Can't encode the Android packed table of {} relocations", relocations.size());
    return ErrorCode::BUILD_FAILED;
  }
  return writer.out().take();
}

// The template's body is in this source file, so other files can link against just the two classes
// instantiated here.
template Result<std::vector<uint8_t>> encode_android_packed<ELF32>(std::span<const RelocationRecord>, bool, uint32_t);
template Result<std::vector<uint8_t>> encode_android_packed<ELF64>(std::span<const RelocationRecord>, bool, uint32_t);

}  // namespace morv

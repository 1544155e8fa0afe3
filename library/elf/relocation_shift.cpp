// Moving the relocations behind an insertion point: a large library holds hundreds of
// thousands of them, and the words they store fill thousands of pages that become private
// copies when written. The table is planned in slices on several threads, each relocation
// moving its own address and addend; what is left, the words, is then written in ranges of
// memory on several threads, unless a step must log or take the general path, in which case
// the calling thread acts on every step in the table's order, as one thread would.
#include "elf/relocation_shift.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include <unistd.h>

#include "core/beside_work.hpp"
#include "core/bounds.hpp"
#include "core/byte_buffer.hpp"
#include "core/logger.hpp"
#include "elf/binary.hpp"
#include "elf/data_handler.hpp"
#include "elf/relocation.hpp"
#include "elf/relocation_patchers.hpp"
#include "elf/segment.hpp"

namespace morv {
namespace {

// Below this many relocations a slice, threads cost more than they save.
constexpr size_t SHIFT_SLICE_FROM = 32768;
constexpr size_t MOST_SHIFT_SLICES = 4;

// The relocations the loader applies. Relocation sections that a linked file keeps
// (--emit-relocs) describe the same words again: their addresses move, nothing else.
bool is_loader_relocation(const Relocation& relocation) {
  return relocation.purpose() == RelocationPurpose::DYNAMIC || relocation.purpose() == RelocationPurpose::PLTGOT;
}

struct Shift {
  uint64_t from;
  uint64_t by;
  bool big_endian;
};

// What the shift does to the relocations of one type, found once per type: a large library
// holds hundreds of thousands of relocations of a handful of types.
struct ShiftRule {
  RelocationType type;
  int32_t width;  // of the word it patches; 0: none, -1: a type the patchers do not know
  bool tls;
  bool lazy_binding_slot;
};

// The rules of the types met so far, in a room of fixed size: a slice's thread allocates
// nothing. Types beyond the room are looked up every time.
class ShiftRules {
 public:
  ShiftRules(uint32_t e_machine, ElfClass elf_class) : machine_(e_machine), elf_class_(elf_class) {}

  ShiftRule of(RelocationType type) {
    for (size_t i = 0; i < count_; ++i) {
      if (known_[i].type == type) {
        return known_[i];
      }
    }
    const ShiftRule rule{type, relocation_patch_width(machine_, elf_class_, type), is_tls_relocation(type),
                         is_lazy_binding_slot(type)};
    if (count_ < known_.size()) {
      known_[count_++] = rule;
    }
    return rule;
  }

 private:
  uint32_t machine_;
  ElfClass elf_class_;
  std::array<ShiftRule, 16> known_{};
  size_t count_ = 0;
};

// A negative addend is a difference, not an address.
void shift_addend(Relocation& relocation, const Shift& shift, bool moves_addend) {
  const int64_t addend = relocation.addend();
  if (moves_addend && addend >= 0 && static_cast<uint64_t>(addend) >= shift.from) {
    relocation.set_addend(static_cast<int64_t>(static_cast<uint64_t>(addend) + shift.by));
  }
}

// What is left to do for a relocation once its address and addend moved.
enum class StepKind : uint8_t {
  NONE,          // no word of it holds an address
  UNKNOWN_TYPE,  // a type the machine's patcher reports
  GENERAL,       // its word lies where no segment's bytes reach it: the general path
  WORD,          // its word lies at `position` of a segment's bytes
  FAR_WORD,      // its word lies beyond the positions a segment's words are patched at
};

// Trivial, so that a large table's steps are first touched by the threads that plan them.
struct WordStep {
  uint32_t position;
  uint16_t segment;
  StepKind kind;
  uint8_t width;
};

// A segment's bytes as the words are patched through them: used directly when its view covers
// all the bytes it reports; a node that runs past the file's bytes leaves its words to the
// general path.
struct SegmentBytes {
  Segment* segment = nullptr;
  std::span<uint8_t> bytes;
  bool opened = false;
  bool usable = false;
  bool written = false;
};

// The words the relocations patch, reached through one view of each segment's bytes. Between
// two consecutive segment bounds every address lies in the same segments, so the segment that
// holds a word and the PT_LOAD that gives its file offset are looked up once per such span,
// not once per relocation; nor are a segment's bytes looked up again for every word.
class TargetWords {
 public:
  explicit TargetWords(Binary& binary);

  // Where the word at the address (a relocation's, after the shift) lies, into the step: false
  // where only the general path reaches it. `cursor` keeps the caller's last span.
  bool locate(uint64_t address, size_t& cursor, WordStep& step) const;

  size_t segment_count() const { return segments_.size(); }
  const SegmentBytes& bytes(uint16_t segment) const { return segments_[segment]; }
  // The segment's bytes, looked up on first use; the lookup logs what the segment logs.
  SegmentBytes& open(uint16_t segment);
  // The first write to a segment's bytes sets its physical size to its node's, as a typed write
  // of the general path does.
  void mark_written(uint16_t segment);

 private:
  static constexpr uint16_t NO_SEGMENT = std::numeric_limits<uint16_t>::max();
  struct Span {
    uint64_t start = 0;
    uint64_t end = 0;
    uint16_t segment = NO_SEGMENT;
    bool has_offset = false;
    uint64_t position_delta = 0;  // position in the segment's bytes - address, modulo 2^64
  };
  uint16_t index_of(Segment* segment, std::unordered_map<Segment*, uint16_t>& known);

  std::vector<Span> spans_;
  std::vector<SegmentBytes> segments_;
};

TargetWords::TargetWords(Binary& binary) {
  std::vector<uint64_t> bounds;
  for (const auto& segment : binary.segments()) {
    const uint64_t start = segment->virtual_address();
    if (segment->virtual_size() > UINT64_MAX - start) {
      return;  // a range that wraps: every word takes the general path
    }
    bounds.push_back(start);
    bounds.push_back(start + segment->virtual_size());
  }
  std::sort(bounds.begin(), bounds.end());
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
  std::unordered_map<Segment*, uint16_t> known;
  for (size_t i = 0; i + 1 < bounds.size(); ++i) {
    Segment* segment = binary.segment_from_virtual_address(bounds[i]);
    Span span{bounds[i], bounds[i + 1], segment == nullptr ? NO_SEGMENT : index_of(segment, known)};
    if (const Result<uint64_t> offset = binary.virtual_address_to_offset(bounds[i]); offset && segment != nullptr) {
      span.has_offset = true;
      span.position_delta = *offset - bounds[i] - segment->file_offset();
    }
    spans_.push_back(span);
  }
}

// More segments than an index holds leave their words to the general path.
uint16_t TargetWords::index_of(Segment* segment, std::unordered_map<Segment*, uint16_t>& known) {
  if (const auto it = known.find(segment); it != known.end()) {
    return it->second;
  }
  if (segments_.size() >= NO_SEGMENT) {
    return NO_SEGMENT;
  }
  const auto index = static_cast<uint16_t>(segments_.size());
  SegmentBytes bytes;
  bytes.segment = segment;
  segments_.push_back(bytes);
  known.emplace(segment, index);
  return index;
}

bool TargetWords::locate(uint64_t address, size_t& cursor, WordStep& step) const {
  const Span* span = nullptr;
  if (cursor < spans_.size() && address >= spans_[cursor].start && address < spans_[cursor].end) {
    span = &spans_[cursor];
  } else {
    auto after = std::upper_bound(spans_.begin(), spans_.end(), address,
                                  [](uint64_t a, const Span& s) { return a < s.start; });
    if (after == spans_.begin() || address >= std::prev(after)->end) {
      return false;
    }
    cursor = static_cast<size_t>(std::prev(after) - spans_.begin());
    span = &spans_[cursor];
  }
  if (span->segment == NO_SEGMENT || !span->has_offset) {
    return false;
  }
  const uint64_t position = address + span->position_delta;
  step.segment = span->segment;
  step.kind = position > UINT32_MAX ? StepKind::FAR_WORD : StepKind::WORD;
  step.position = static_cast<uint32_t>(position);
  return true;
}

SegmentBytes& TargetWords::open(uint16_t segment) {
  SegmentBytes& target = segments_[segment];
  if (!target.opened) {
    target.opened = true;
    target.bytes = target.segment->content();
    const uint64_t size = target.segment->content_size();
    target.usable = size != 0 && target.bytes.size() == size;
  }
  return target;
}

void TargetWords::mark_written(uint16_t segment) {
  SegmentBytes& target = segments_[segment];
  if (!target.written && target.segment->data_handler() != nullptr) {
    target.segment->set_physical_size(target.bytes.size());
  }
  target.written = true;
}

// Shifts the word of the step's width at `at`; an unchanged word is not written, so a page
// holding only such words stays the file's own.
template <class T>
void rewrite(uint8_t* at, const Shift& shift) {
  T stored;
  std::memcpy(&stored, at, sizeof(T));
  const T value = shifted_word(stored, shift.from, shift.by, shift.big_endian);
  if (value != stored) {
    std::memcpy(at, &value, sizeof(T));
  }
}

void rewrite_word(uint8_t* at, uint8_t width, const Shift& shift) {
  if (width == 2) {
    rewrite<uint16_t>(at, shift);
  } else if (width == 4) {
    rewrite<uint32_t>(at, shift);
  } else {
    rewrite<uint64_t>(at, shift);
  }
}

// True when the step's word lies in its segment's file bytes; words in the memory-only tail
// have none to patch.
bool in_file_bytes(const WordStep& step, const SegmentBytes& target) {
  return range_in_bounds(step.position, step.width, target.bytes.size());
}

// Moves the relocation's address and, where it holds an address, its addend, and tells what
// is left to do. Touches nothing but the relocation: slices of the table run side by side.
WordStep plan_step(Relocation& relocation, ShiftRules& rules, const TargetWords& words, size_t& cursor,
                   const Shift& shift) {
  uint64_t address = relocation.address();
  if (address >= shift.from) {
    address += shift.by;
    relocation.set_address(address);
  }
  const ShiftRule rule = rules.of(relocation.type());
  WordStep step{0, 0, StepKind::NONE, 0};
  if (rule.width < 0) {
    step.kind = StepKind::UNKNOWN_TYPE;
    return step;
  }
  if (rule.width == 0 || rule.tls || !is_loader_relocation(relocation)) {
    return step;
  }
  // In S + A the addend is an offset from the symbol, whose value moves by itself, and a REL
  // word holds that offset; only a lazy-binding slot stores an address of this file (its PLT
  // stub) until the loader binds it.
  const bool names_symbol = relocation.info() != 0;
  if (names_symbol && !rule.lazy_binding_slot) {
    return step;
  }
  shift_addend(relocation, shift, !names_symbol);
  step.width = static_cast<uint8_t>(rule.width);
  if (!words.locate(address, cursor, step)) {
    step.kind = StepKind::GENERAL;
  }
  return step;
}

// The rest of a step, on the calling thread in the table's order.
void act(Relocation& relocation, const WordStep& step, TargetWords& words, const Shift& shift,
         const GeneralWordPatch& general) {
  if (step.kind == StepKind::NONE) {
    return;
  }
  if (step.kind == StepKind::UNKNOWN_TYPE) {
    log_warn("Relocation {} not supported!", relocation_type_name(relocation.type()));
    return;
  }
  if (step.kind == StepKind::GENERAL) {
    general(relocation, step.width);
    return;
  }
  SegmentBytes& target = words.open(step.segment);
  if (!target.usable) {
    general(relocation, step.width);
    return;
  }
  if (step.kind == StepKind::WORD && in_file_bytes(step, target)) {
    words.mark_written(step.segment);
    rewrite_word(target.bytes.data() + step.position, step.width, shift);
  }
}

struct Context {
  Binary& binary;
  Binary::relocations_t& list;
  TargetWords& words;
  ShiftRules rules;
  Shift shift;
  const GeneralWordPatch& general;
};

void shift_on_one_thread(Context& context) {
  size_t cursor = 0;
  for (auto& relocation : context.list) {
    const WordStep step = plan_step(*relocation, context.rules, context.words, cursor, context.shift);
    act(*relocation, step, context.words, context.shift, context.general);
  }
}

// What planning a slice found: the first step the calling thread must take in order, and
// whether a word lies off its natural alignment in its segment's bytes.
struct PlannedSlice {
  size_t begin = 0;
  size_t end = 0;
  size_t first_in_order = SIZE_MAX;
  bool misaligned = false;
};

// Where the words of a slice lie in one segment's bytes: first use and positions.
struct SegmentWords {
  size_t first_use = SIZE_MAX;
  uint64_t low = UINT64_MAX;
  uint64_t high = 0;

  void add(size_t i, const WordStep& step) {
    first_use = std::min(first_use, i);
    if (step.kind == StepKind::WORD) {
      low = std::min<uint64_t>(low, step.position);
      high = std::max<uint64_t>(high, uint64_t{step.position} + step.width);
    }
  }
  void add(const SegmentWords& other) {
    first_use = std::min(first_use, other.first_use);
    low = std::min(low, other.low);
    high = std::max(high, other.high);
  }
};

struct Plan {
  std::unique_ptr<WordStep[]> steps;
  size_t count = 0;
  std::vector<PlannedSlice> slices;
  std::vector<SegmentWords> words;  // per slice and segment, then per segment for the table
};

void plan_in_slices(Context& context, Plan& plan, size_t slices) {
  const size_t segments = context.words.segment_count();
  run_in_slices(plan.count, slices, [&](size_t slice, size_t begin, size_t end) {
    ShiftRules rules = context.rules;
    size_t cursor = 0;
    PlannedSlice found{begin, end};
    // Gathered here for the segment at hand and stored when it changes: the slices' records
    // share cache lines.
    SegmentWords* words = plan.words.data() + slice * segments;
    SegmentWords at_hand;
    uint16_t segment = 0;
    for (size_t i = begin; i < end; ++i) {
      const WordStep step = plan_step(*context.list[i], rules, context.words, cursor, context.shift);
      plan.steps[i] = step;
      if (step.kind == StepKind::UNKNOWN_TYPE || step.kind == StepKind::GENERAL) {
        found.first_in_order = std::min(found.first_in_order, i);
      } else if (step.kind == StepKind::WORD || step.kind == StepKind::FAR_WORD) {
        if (step.segment != segment) {
          words[segment].add(at_hand);
          at_hand = SegmentWords{};
          segment = step.segment;
        }
        at_hand.add(i, step);
        found.misaligned = found.misaligned || (step.kind == StepKind::WORD && step.position % step.width != 0);
      }
    }
    if (segments != 0) {
      words[segment].add(at_hand);
    }
    plan.slices[slice] = found;
  });
  SegmentWords* table = plan.words.data() + slices * segments;
  for (size_t slice = 0; slice < slices; ++slice) {
    for (size_t segment = 0; segment < segments; ++segment) {
      table[segment].add(plan.words[slice * segments + segment]);
    }
  }
}

// The words of a slice per segment; past the last slice, those of the whole table.
std::span<const SegmentWords> slice_words(const Plan& plan, size_t slice, size_t segments) {
  return std::span<const SegmentWords>(plan.words).subspan(slice * segments, segments);
}

std::span<const SegmentWords> table_words(const Plan& plan, size_t segments) {
  return slice_words(plan, plan.slices.size(), segments);
}

// Looks the segments' bytes up in the order the table first reaches them, as one thread
// would, before any step that logs: nothing else happened before them. True when no step must
// be taken in order, every segment reached has its bytes at hand and no word can straddle a
// page, so the words can be written by ranges of memory.
bool open_in_table_order(TargetWords& words, const Plan& plan) {
  size_t in_order = SIZE_MAX;
  bool misaligned = false;
  for (const PlannedSlice& slice : plan.slices) {
    in_order = std::min(in_order, slice.first_in_order);
    misaligned = misaligned || slice.misaligned;
  }
  const std::span<const SegmentWords> table = table_words(plan, words.segment_count());
  std::vector<std::pair<size_t, uint16_t>> order;
  for (size_t segment = 0; segment < table.size(); ++segment) {
    if (table[segment].first_use < in_order) {
      order.emplace_back(table[segment].first_use, static_cast<uint16_t>(segment));
    }
  }
  std::sort(order.begin(), order.end());
  bool aligned = !misaligned;
  for (const auto& [first, segment] : order) {
    const SegmentBytes& target = words.open(segment);
    if (!target.usable) {
      return false;
    }
    aligned = aligned && reinterpret_cast<uintptr_t>(target.bytes.data()) % sizeof(uint64_t) == 0;
  }
  return in_order == SIZE_MAX && aligned;
}

uintptr_t word_address(const TargetWords& words, const WordStep& step) {
  return reinterpret_cast<uintptr_t>(words.bytes(step.segment).bytes.data()) + step.position;
}

uintptr_t memory_page() { return static_cast<uintptr_t>(sysconf(_SC_PAGESIZE)); }

// Page bounds that cut the words into about `slices` ranges of memory: where the table holds
// its words in address order, as linkers write them, the ranges hold as many words each.
std::vector<uintptr_t> range_bounds(const TargetWords& words, std::span<const WordStep> steps, size_t slices) {
  const uintptr_t page = memory_page();
  std::vector<uintptr_t> bounds;
  for (size_t slice = 1; slice < slices; ++slice) {
    for (size_t i = steps.size() * slice / slices; i < steps.size(); ++i) {
      if (steps[i].kind == StepKind::WORD) {
        bounds.push_back(word_address(words, steps[i]) / page * page);
        break;
      }
    }
  }
  std::sort(bounds.begin(), bounds.end());
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
  return bounds;
}

// The pages of the mapped input that hold a range's words get their private copies in one go
// before they are written: copied on write one by one, each page would cost every processor
// that runs one of the other ranges a flush. The range's bounds are pages, so no two threads
// ask for the same page, and no thread unmaps a page another one writes.
void make_range_private(ByteBuffer* mapped, const TargetWords& words, std::span<const SegmentWords> table,
                        uintptr_t low, uintptr_t high) {
  if (mapped == nullptr || !mapped->is_mapped()) {
    return;
  }
  const auto start = reinterpret_cast<uintptr_t>(mapped->data());
  const uintptr_t end = start + mapped->size();
  for (size_t segment = 0; segment < table.size(); ++segment) {
    const SegmentBytes& target = words.bytes(static_cast<uint16_t>(segment));
    if (!target.opened || table[segment].low >= table[segment].high) {
      continue;
    }
    const auto base = reinterpret_cast<uintptr_t>(target.bytes.data());
    const uintptr_t first = std::max({low, start, base + table[segment].low});
    const uintptr_t last = std::min({high, end, base + std::min<uint64_t>(table[segment].high, target.bytes.size())});
    if (first < last) {
      mapped->make_private(first - start, last - first);
    }
  }
}

// True when some of the words lie in [low, high) of memory.
bool slice_reaches(const TargetWords& words, std::span<const SegmentWords> slice, uintptr_t low, uintptr_t high) {
  for (size_t segment = 0; segment < slice.size(); ++segment) {
    const SegmentBytes& target = words.bytes(static_cast<uint16_t>(segment));
    if (target.opened && slice[segment].low < slice[segment].high) {
      const auto base = reinterpret_cast<uintptr_t>(target.bytes.data());
      if (base + slice[segment].low < high && base + slice[segment].high > low) {
        return true;
      }
    }
  }
  return false;
}

// Every word lies in one range of memory, words of the same bytes in the same one, and each
// range's thread writes its words in the table's order: the result is one thread's.
void write_in_ranges(TargetWords& words, const Plan& plan, const Shift& shift, ByteBuffer* mapped) {
  const std::span<const WordStep> steps(plan.steps.get(), plan.count);
  const std::vector<uintptr_t> bounds = range_bounds(words, steps, plan.slices.size());
  const size_t ranges = bounds.size() + 1;
  const size_t segments = words.segment_count();
  const std::span<const SegmentWords> table = table_words(plan, segments);
  std::vector<uint8_t> written(ranges * segments, 0);
  run_in_slices(ranges, ranges, [&](size_t range, size_t, size_t) {
    const uintptr_t low = range == 0 ? 0 : bounds[range - 1];
    const uintptr_t high = range == bounds.size() ? UINTPTR_MAX : bounds[range];
    // Private copies only save time: without them the pages are copied as they are written.
    try {
      make_range_private(mapped, words, table, low, high);
    } catch (const std::bad_alloc&) {
    }
    // Noted once per change of segment: the ranges' flags share a cache line.
    uint8_t* wrote = written.data() + range * segments;
    uint16_t last = 0;
    bool any = false;
    for (size_t slice = 0; slice < plan.slices.size(); ++slice) {
      if (!slice_reaches(words, slice_words(plan, slice, segments), low, high)) {
        continue;
      }
      const PlannedSlice& planned = plan.slices[slice];
      for (const WordStep& step : steps.subspan(planned.begin, planned.end - planned.begin)) {
        if (step.kind != StepKind::WORD || !in_file_bytes(step, words.bytes(step.segment))) {
          continue;
        }
        const uintptr_t at = word_address(words, step);
        if (at >= low && at < high) {
          rewrite_word(reinterpret_cast<uint8_t*>(at), step.width, shift);
          if (!any || step.segment != last) {
            wrote[step.segment] = 1;
            last = step.segment;
            any = true;
          }
        }
      }
    }
  });
  for (size_t segment = 0; segment < segments; ++segment) {
    for (size_t range = 0; range < ranges; ++range) {
      if (written[range * segments + segment] != 0) {
        words.mark_written(static_cast<uint16_t>(segment));
        break;
      }
    }
  }
}

void shift_in_slices(Context& context, size_t slices) {
  Plan plan;
  try {
    plan.count = context.list.size();
    plan.steps.reset(new WordStep[plan.count]);
    plan.slices.resize(slices);
    plan.words.resize((slices + 1) * context.words.segment_count());
  } catch (const std::bad_alloc&) {
    shift_on_one_thread(context);
    return;
  }
  plan_in_slices(context, plan, slices);
  if (open_in_table_order(context.words, plan)) {
    write_in_ranges(context.words, plan, context.shift,
                    context.binary.data_handler() != nullptr ? &context.binary.data_handler()->buffer() : nullptr);
    return;
  }
  for (size_t i = 0; i < plan.count; ++i) {
    act(*context.list[i], plan.steps[i], context.words, context.shift, context.general);
  }
}

}  // namespace

void shift_relocation_words(Binary& binary, uint64_t from, uint64_t shift, const GeneralWordPatch& general) {
  const auto machine = static_cast<uint32_t>(binary.header().machine_type());
  TargetWords words(binary);
  Context context{binary, binary.relocations(), words, ShiftRules(machine, binary.elf_class()),
                  Shift{from, shift, binary.is_big_endian()}, general};
  const size_t slices = std::min(MOST_SHIFT_SLICES, context.list.size() / SHIFT_SLICE_FROM);
  if (slices <= 1) {
    shift_on_one_thread(context);
  } else {
    shift_in_slices(context, slices);
  }
}

}  // namespace morv

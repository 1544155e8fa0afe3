// Lookups of the Binary: the first match in list order, or null / -1.
#include "elf/binary.hpp"

#include "elf/dynamic_entry.hpp"
#include "elf/dynamic_entry_library.hpp"
#include "elf/section.hpp"
#include "elf/segment.hpp"
#include "elf/symbol.hpp"
#include "elf/symbol_version_requirement.hpp"

namespace morv {

namespace {

// Linear searches over the sections, segments, dynamic entries, symbols and version requirements
// that a Binary holds. Lookups that return a pointer run a predicate through first_match, except
// get_library, which needs a derived type and has its own loop; lookups that return a position go
// through first_index. Each non-const overload ends in its const twin, so the matching rule exists
// once. Results point at the list's own element, not at a copy, and nothing is cached: a later
// call sees renamed or reordered elements. List items must not be null, since they are
// dereferenced before the test.
template <class List, class Predicate>
auto* first_match(const List& list, Predicate predicate) {
  using element = typename List::value_type::element_type;
  for (const auto& item : list) {
    if (predicate(*item)) {
      // The cast gives both returns the same pointer type, which the deduced auto* requires; a
      // bare nullptr below would not compile.
      return static_cast<element*>(item.get());
    }
  }
  return static_cast<element*>(nullptr);
}

// Positions count from 0 in the current list order, so inserting or removing an earlier element
// makes a stored result stale. With names a, b, b, a search for b gives 1.
template <class List, class Predicate>
int64_t first_index(const List& list, Predicate predicate) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (predicate(*list[i])) {
      return static_cast<int64_t>(i);
    }
  }
  return -1;
}

// Null unless the entry is tagged NEEDED, has the library class and carries exactly this name.
const DynamicEntryLibrary* as_library(const DynamicEntry& entry, const std::string& name) {
  if (entry.tag() != DynamicTag::NEEDED) {
    return nullptr;
  }
  // The tag alone does not prove the object's class, so a NEEDED entry of another class yields
  // null here instead of a bad cast.
  const auto* library = dynamic_cast<const DynamicEntryLibrary*>(&entry);
  return library != nullptr && library->name() == name ? library : nullptr;
}

}  // namespace

const Section* Binary::get_section(const std::string& name) const {
  return first_match(sections_, [&](const Section& s) { return s.name() == name; });
}

Section* Binary::get_section(const std::string& name) {
  // std::as_const selects the const overload; without it this function would call itself without
  // end. Casting const away is sound because this object is not const here.
  return const_cast<Section*>(std::as_const(*this).get_section(name));
}

const Section* Binary::get_section_by_type(SectionType type) const {
  return first_match(sections_, [&](const Section& s) { return s.type() == type; });
}

Section* Binary::get_section_by_type(SectionType type) {
  return const_cast<Section*>(std::as_const(*this).get_section_by_type(type));
}

const Section* Binary::get_dynamic_section() const { return get_section_by_type(SectionType::DYNAMIC); }

Section* Binary::get_dynamic_section() { return get_section_by_type(SectionType::DYNAMIC); }

const Section* Binary::get_symtab_section() const { return get_section_by_type(SectionType::SYMTAB); }

Section* Binary::get_symtab_section() { return get_section_by_type(SectionType::SYMTAB); }

const Segment* Binary::get_segment(SegmentType type) const {
  return first_match(segments_, [&](const Segment& s) { return s.type() == type; });
}

Segment* Binary::get_segment(SegmentType type) {
  return const_cast<Segment*>(std::as_const(*this).get_segment(type));
}

const DynamicEntry* Binary::get_dynamic_entry(DynamicTag tag) const {
  return first_match(dynamic_entries_, [&](const DynamicEntry& e) { return e.tag() == tag; });
}

DynamicEntry* Binary::get_dynamic_entry(DynamicTag tag) {
  return const_cast<DynamicEntry*>(std::as_const(*this).get_dynamic_entry(tag));
}

const DynamicEntryLibrary* Binary::get_library(const std::string& name) const {
  for (const auto& entry : dynamic_entries_) {
    if (const DynamicEntryLibrary* library = as_library(*entry, name)) {
      return library;
    }
  }
  return nullptr;
}

DynamicEntryLibrary* Binary::get_library(const std::string& name) {
  return const_cast<DynamicEntryLibrary*>(std::as_const(*this).get_library(name));
}

const Symbol* Binary::get_dynamic_symbol(const std::string& name) const {
  return first_match(dynamic_symbols_, [&](const Symbol& s) { return s.name() == name; });
}

Symbol* Binary::get_dynamic_symbol(const std::string& name) {
  return const_cast<Symbol*>(std::as_const(*this).get_dynamic_symbol(name));
}

const SymbolVersionRequirement* Binary::find_version_requirement(const std::string& library) const {
  return first_match(version_requirements_,
                     [&](const SymbolVersionRequirement& r) { return r.file_name() == library; });
}

SymbolVersionRequirement* Binary::find_version_requirement(const std::string& library) {
  return const_cast<SymbolVersionRequirement*>(std::as_const(*this).find_version_requirement(library));
}

int64_t Binary::get_dynamic_symbol_index_by_name(const std::string& name) const {
  return first_index(dynamic_symbols_, [&](const Symbol& s) { return s.name() == name; });
}

// Compares addresses, not names: a copy of a listed symbol gives -1, and of two symbols with the
// same name the one passed in is found.
int64_t Binary::get_dynamic_symbol_index(const Symbol& symbol) const {
  return first_index(dynamic_symbols_, [&](const Symbol& s) { return &s == &symbol; });
}

int64_t Binary::get_symtab_symbol_index_by_name(const std::string& name) const {
  return first_index(symtab_symbols_, [&](const Symbol& s) { return s.name() == name; });
}

int64_t Binary::get_symtab_symbol_index(const Symbol& symbol) const {
  return first_index(symtab_symbols_, [&](const Symbol& s) { return &s == &symbol; });
}

}  // namespace morv

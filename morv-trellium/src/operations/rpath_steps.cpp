// Steps 11 to 14: DT_RPATH and DT_RUNPATH. Removal, the check that a file does not hold both,
// the edit with the conversion that runs on every file, and the shrinking to useful directories.
#include <sys/stat.h>

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "facade/dynamic_entries.hpp"
#include "facade/elf_binary.hpp"
#include "operations/steps.hpp"

namespace morv::tool {
namespace {

constexpr uint64_t DT_RPATH = 15;
constexpr uint64_t DT_RUNPATH = 29;

// Every piece between ':' separators, empty ones and an empty last one included.
std::vector<std::string> split_at_colons(std::string_view text) {
  std::vector<std::string> pieces;
  size_t start = 0;
  // The loop ends when no colon is left, and the tail is stored even if empty, so the result has
  // one piece at least: "/a::/b" gives "/a", "" and "/b", "/a:" gives "/a" and "", and "" gives a
  // single empty piece.
  while (true) {
    const size_t colon = text.find(':', start);
    if (colon == std::string_view::npos) {
      pieces.emplace_back(text.substr(start));
      return pieces;
    }
    pieces.emplace_back(text.substr(start, colon - start));
    start = colon + 1;
  }
}

std::string join_with_colons(const std::vector<std::string>& pieces) {
  std::string joined;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i != 0) {
      joined += ':';
    }
    joined += pieces[i];
  }
  return joined;
}

// The search path of a DT_RPATH or DT_RUNPATH entry, read or replaced the same way for both.
class SearchPathEntry {
 public:
  // Accepts an entry of whatever kind. Except for is_search_path(), the methods need one of the
  // two search path kinds, since they dereference runpath() as soon as rpath() is null. Callers
  // therefore test is_search_path() first or construct the entry from a known kind.
  explicit SearchPathEntry(DynamicEntries kind) : kind_(std::move(kind)) {}
  bool is_search_path() const { return rpath() != nullptr || runpath() != nullptr; }
  std::string list() const { return rpath() ? rpath()->rpath() : runpath()->runpath(); }
  void set_list(std::string list) {
    if (auto* entry = rpath()) {
      entry->set_rpath(std::move(list));
    } else {
      runpath()->set_runpath(std::move(list));
    }
  }
  void append(std::string directory) {
    if (auto* entry = rpath()) {
      entry->append(std::move(directory));
    } else {
      runpath()->append(std::move(directory));
    }
  }
  const ELF_DynamicEntry& entry() const {
    return rpath() ? static_cast<const ELF_DynamicEntry&>(*rpath()) : *runpath();
  }

 private:
  ELF_DynamicEntryRpath* rpath() const { return std::get_if<ELF_DynamicEntryRpath>(&kind_); }
  ELF_DynamicEntryRunPath* runpath() const { return std::get_if<ELF_DynamicEntryRunPath>(&kind_); }
  // Mutable so that the const accessors can hand out non-const pointers into the variant, through
  // which set_list() and append() edit the entry.
  mutable DynamicEntries kind_;
};

std::optional<SearchPathEntry> first_search_path(const ELF_Binary& binary, uint64_t tag) {
  std::optional<ELF_DynamicEntry> entry = binary.get_dynamic_entry(tag);
  if (!entry) {
    return std::nullopt;
  }
  SearchPathEntry path(classify_dynamic_entry(std::move(*entry)));
  // An entry with the right tag that is classified as some other kind counts as absent, so callers
  // can use list() on whatever they get back.
  if (!path.is_search_path()) {
    return std::nullopt;
  }
  return path;
}

SearchPathEntry new_search_path(bool force_rpath, std::string list) {
  if (force_rpath) {
    return SearchPathEntry(ELF_DynamicEntryRpath::create(std::move(list)));
  }
  return SearchPathEntry(ELF_DynamicEntryRunPath::create(std::move(list)));
}

// Replaces every entry of one kind by one entry of the other kind holding the first list.
void convert_search_path(PerFileContext& context, bool force_rpath) {
  // The kind to get rid of is the one not asked for: DT_RPATH normally, DT_RUNPATH under
  // --force-rpath. A file that already has the wanted kind, or neither, leaves at the check below
  // without being marked modified.
  const uint64_t from = force_rpath ? DT_RUNPATH : DT_RPATH;
  std::optional<SearchPathEntry> first = first_search_path(*context.binary, from);
  if (!first) {
    return;
  }
  // The list is copied out before the removal, because the new entry is made from it after all
  // entries of the old kind are gone. Lists of further entries of that kind are not carried over.
  std::string list = first->list();
  context.modified = true;
  context.binary->remove_dynamic_entries(from);
  context.binary->add_dynamic_entry(new_search_path(force_rpath, std::move(list)).entry());
}

bool path_has_status(const std::string& path) {
  struct stat status {};
  // stat follows symbolic links and accepts any kind of file, so a directory of that name counts
  // too. Any failure, a permission error included, reads as "not there".
  return ::stat(path.c_str(), &status) == 0;
}

std::string candidate_path(const std::string& directory, const std::string& library) {
  // A library named by an absolute path is tested at that path, whatever the directory. Otherwise
  // one '/' joins the two: "/opt" and "/opt/" both give "/opt/libm.so.6". An empty directory
  // leaves the bare name, which stat resolves against the working directory.
  if (!library.empty() && library.front() == '/') {
    return library;
  }
  if (directory.empty() || directory.back() == '/') {
    return directory + library;
  }
  return directory + '/' + library;
}

// A DT_NEEDED name and whether an earlier directory already provided it. The same records are
// passed along for all directories, so the order of the search lists decides which directory gets
// the credit.
struct NeededLibrary {
  std::string name;
  bool found = false;
};

// Whether a directory is kept without looking into it: the loader itself rewrites '@' and '$'
// directories ($ORIGIN, $LIB, $PLATFORM, ${...}), so what they name cannot be tested here.
bool kept_untested(const std::string& directory) {
  return (!directory.empty() && directory.front() == '@') || directory.find('$') != std::string::npos;
}

bool has_allowed_prefix(const std::string& directory, const std::vector<std::string>& prefixes) {
  if (prefixes.empty()) {
    return true;
  }
  for (const std::string& prefix : prefixes) {
    // A plain text comparison, not one by path component: the prefix "/usr/lib" admits
    // "/usr/lib64" as well. An empty prefix, as from a stray ':' in the option, admits every
    // directory.
    if (directory.compare(0, prefix.size(), prefix) == 0) {
      return true;
    }
  }
  return false;
}

// Tries every library not found yet in the directory; true when one of them is there.
bool serves_a_library(const std::string& directory, std::vector<NeededLibrary>& needed) {
  bool useful = false;
  // The loop does not stop at the first hit, since one directory may provide several libraries and
  // each must be marked. A later directory holding nothing but libraries already marked returns
  // false and is dropped.
  for (NeededLibrary& library : needed) {
    if (!library.found && path_has_status(candidate_path(directory, library.name))) {
      library.found = true;
      useful = true;
    }
  }
  return useful;
}

}  // namespace

RunStatus step_remove_rpath(PerFileContext& context) {
  // As this runs before the check in step 12, a file holding both kinds can still be handled with
  // --remove-rpath: the counts there are then zero.
  if (!context.args.flag("remove-rpath")) {
    return std::nullopt;
  }
  context.modified = true;
  context.binary->remove_dynamic_entries(DT_RPATH);
  context.binary->remove_dynamic_entries(DT_RUNPATH);
  return std::nullopt;
}

RunStatus step_check_rpath_runpath_mix(PerFileContext& context) {
  size_t rpaths = 0;
  size_t runpaths = 0;
  ELF_DynamicEntryIterator entries = context.binary->dynamic_entries();
  while (std::optional<ELF_DynamicEntry> entry = entries.next()) {
    rpaths += entry->tag() == DT_RPATH ? 1 : 0;
    runpaths += entry->tag() == DT_RUNPATH ? 1 : 0;
  }
  if (rpaths != 0 && runpaths != 0) {
    return ToolError::mixing_rpath_runpath();
  }
  return std::nullopt;
}

RunStatus step_edit_rpath(PerFileContext& context) {
  const bool force_rpath = context.args.flag("force-rpath");
  // Step 12 has already rejected a file with both kinds, so at most one of the two lookups finds
  // something. The entry found is edited in place, while a new one stays detached until it is
  // added below.
  std::optional<SearchPathEntry> target = first_search_path(*context.binary, DT_RUNPATH);
  if (!target) {
    target = first_search_path(*context.binary, DT_RPATH);
  }
  const bool is_new = !target;
  if (is_new) {
    target = new_search_path(force_rpath, "");
  }
  const std::vector<std::string> added = context.args.values("add-rpath");
  // --add-rpath takes precedence: when it has values, --set-rpath is not looked at.
  if (!added.empty()) {
    context.modified = true;
    for (const std::string& directory : added) {
      target->append(directory);
    }
  } else if (std::optional<std::string> list = context.args.value("set-rpath")) {
    context.modified = true;
    target->set_list(std::move(*list));
  }
  // A new entry is added only once it holds something, so a file without a search path gains no
  // empty entry from a run that uses neither option.
  if (is_new && !target->list().empty()) {
    context.modified = true;
    context.binary->add_dynamic_entry(target->entry());
  }
  // Runs even when no option touched the path: a file with DT_RPATH "/a" comes out with DT_RUNPATH
  // "/a" unless --force-rpath is given. An entry created above already has the wanted kind, so
  // nothing happens to it here.
  convert_search_path(context, force_rpath);
  return std::nullopt;
}

RunStatus step_shrink_rpath(PerFileContext& context) {
  if (!context.args.flag("shrink-rpath")) {
    return std::nullopt;
  }
  std::vector<std::string> prefixes;
  for (const std::string& value : context.args.values("allowed-rpath-prefixes")) {
    for (std::string& prefix : split_at_colons(value)) {
      prefixes.push_back(std::move(prefix));
    }
  }
  std::vector<NeededLibrary> needed;
  std::vector<std::string> search_lists;
  // A first pass only collects, because a DT_NEEDED entry may stand after the search path, and
  // directories can be judged only against the full set of libraries.
  ELF_DynamicEntryIterator entries = context.binary->dynamic_entries();
  while (std::optional<ELF_DynamicEntry> entry = entries.next()) {
    DynamicEntries kind = classify_dynamic_entry(std::move(*entry));
    if (const auto* library = std::get_if<ELF_DynamicEntryLibrary>(&kind)) {
      needed.push_back({library->name()});
      continue;
    }
    SearchPathEntry path(std::move(kind));
    if (path.is_search_path()) {
      search_lists.push_back(path.list());
    }
  }
  std::vector<std::string> kept;
  for (const std::string& list : search_lists) {
    for (std::string& directory : split_at_colons(list)) {
      if (kept_untested(directory)) {
        kept.push_back(std::move(directory));
      } else if (has_allowed_prefix(directory, prefixes) && serves_a_library(directory, needed)) {
        kept.push_back(std::move(directory));
      }
    }
  }
  const std::string joined = join_with_colons(kept);
  ELF_DynamicEntryIterator again = context.binary->dynamic_entries();
  while (std::optional<ELF_DynamicEntry> entry = again.next()) {
    SearchPathEntry path(classify_dynamic_entry(std::move(*entry)));
    if (path.is_search_path()) {
      // Each search path entry gets the same joined list. When no directory was kept, the entry
      // stays in the file with an empty list.
      path.set_list(joined);
      context.modified = true;
    }
  }
  return std::nullopt;
}

}  // namespace morv::tool

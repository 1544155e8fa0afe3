/*
 * Defines the tool's command line as a compile-time table and hands it out as a cli::Command.
 * Small constexpr helpers build the common kinds of argument, and entries that need something
 * unusual adjust a helper's result. build_command copies the table and adds the name, description
 * and library version. Help and manual page walk the arguments in table order, so moving an entry
 * moves it in both.
 */
#include "command_definition.hpp"

#include <array>

#include <fmt/format.h>

#include "facade/facade.hpp"
#include "string_or_file.hpp"

namespace morv::tool {
namespace {

using cli::Action;
using cli::Arg;
using cli::ValueRule;

// The line breaks in these texts matter. Terminal help prints them as written, while the manual
// page refills the lines and keeps only empty ones, as paragraph breaks. The final break is
// dropped by help_lines.
constexpr const char* kSetOsAbiLong =
    "Changes the OS ABI of the executable (EI_OSABI field of an ELF file).\n"
    "\n"
    "The ABI parameter is pretty flexible. For example, you can specify it\n"
    "as a \"Linux\", \"linux\", or even \"lInUx\" - all those names will set `EI_OSABI`\n"
    "field of the ELF header to the value \"3\", which corresponds to Linux OS ABI.\n"
    "The same applies to other ABI names - System V, FreeBSD, Solaris, etc.\n";

constexpr const char* kShrinkRpathLong =
    "Remove from the DT_RUNPATH or DT_RPATH all directories that do not contain a\n"
    "library referenced by DT_NEEDED fields of the executable or library.\n"
    "\n"
    "For instance, if an executable references one library libfoo.so, has\n"
    "an RPATH `/lib:/usr/lib:/foo/lib`, and `libfoo.so` can only be found\n"
    "in `/foo/lib`, then the new RPATH will be `/foo/lib`.\n";

constexpr const char* kAllowedRpathPrefixesLong =
    "Combined with the `--shrink-rpath` option, this can be used for\n"
    "further rpath tuning. For instance, if an executable has an RPATH\n"
    "`/tmp/build-foo/.libs:/foo/lib`, it is probably desirable to keep\n"
    "the `/foo/lib` reference instead of the `/tmp` entry.\n";

// Passed as the ordinary help, because text_pair takes no separate long text.
constexpr const char* kRemoveNeededVersionHelp =
    "Removes VERSION_SYMBOL from LIBRARY in .gnu.version_r and resets entries referenced\n"
    "the version in .gnu.version, could be used to remove symbol versioning. LIBRARY and\n"
    "VERSION_SYMBOL can be retrieved from the output of `readelf -V`.\n";

constexpr const char* kNoSortLong =
    "Do not sort program headers or section headers. This is useful when debugging\n"
    "trellium, because it makes it easier to read diffs of the output of `readelf -a`.\n";

constexpr const char* kNoClobberOldSectionsLong =
    "Do not clobber old section values.\n"
    "\n"
    "trellium defaults to overwriting replaced header sections with garbage to ensure they are not\n"
    "used accidentally. This option allows to opt out of that behavior, so that binaries that attempt\n"
    "to read their own headers from a fixed offset (e.g. Firefox) continue working.\n"
    "\n"
    "Use sparingly and with caution.\n";

constexpr const char* kAddDebugTagLong =
    "Adds DT_DEBUG tag to the `.dynamic` section if not yet present in an ELF\n"
    "object. A shared library (-shared) by default does not receive DT_DEBUG tag.\n"
    "This means that when a shared library has an entry point (so that it\n"
    "can be run as an executable), the debugger does not connect to it correctly and\n"
    "symbols are not resolved.\n";

constexpr const char* kRenameDynamicSymbolsLong =
    "Renames dynamic symbols. The name map file should contain lines\n"
    "with the old and the new name separated by spaces like this:\n"
    "\n"
    "old_name new_name\n"
    "\n"
    "Symbol names do not contain version specifier that are also shown in the output of\n"
    "the nm -D command from binutils.\n"
    "So instead of the name `write@GLIBC_2.2.5` it is just `write`.\n";

// The id equals the long name, so results for such a flag are looked up by its spelling without
// the dashes. Fields not named here keep the defaults of Arg.
constexpr Arg flag(const char* name, const char* help, const char* long_help = "") {
  return Arg{.id = name, .long_name = name, .help = help, .long_help = long_help};
}

// An option with one text value, which is passed to parse_string_or_file for conversion. The
// options whose help says they can be given multiple times use Action::APPEND. An empty
// `value_name` leaves both name slots empty, as for set-os-abi.
constexpr Arg text(const char* name, const char* value_name, Action action, const char* help,
                   const char* long_help = "") {
  return Arg{.id = name,
             .long_name = name,
             .value_names = {value_name, ""},
             .values = 1,
             .action = action,
             .rule = ValueRule::TEXT,
             .help = help,
             .long_help = long_help,
             .convert_text = parse_string_or_file};
}

// Starts from text, so it keeps the TEXT rule and the string-or-file conversion, then widens the
// option to two values. ParsedArgs::values returns one flat list without pair boundaries: "a b"
// followed by "c d" reads as a, b, c, d, so a reader has to step through it two at a time.
constexpr Arg text_pair(const char* name, const char* first, const char* second, const char* help) {
  Arg arg = text(name, first, Action::APPEND, help);
  arg.value_names = {first, second};
  arg.values = 2;
  return arg;
}

// Takes the id and the long name separately because they can differ, as with generator and
// --generate. No text conversion is set, unlike in text, and the help stays empty unless the
// caller fills it in.
constexpr Arg path(const char* id, const char* name) {
  return Arg{.id = id, .long_name = name, .values = 1, .action = Action::SET, .rule = ValueRule::PATH};
}

constexpr Arg set_interpreter() {
  Arg arg = text("set-interpreter", "INTERPRETER", Action::SET,
                 "Change the dynamic loader ('ELF interpreter') of executable given to INTERPRETER.");
  // Replaces the id that text took from the long name. Results must be looked up as "interpreter";
  // "set-interpreter" finds nothing.
  arg.id = "interpreter";
  arg.alias = "interpreter";
  return arg;
}

// A numeric option, so it sets a check on the parsed number instead of a text conversion.
constexpr Arg page_size() {
  return Arg{.id = "page-size",
             .long_name = "page-size",
             .value_names = {"SIZE", ""},
             .values = 1,
             .action = Action::SET,
             .rule = ValueRule::U64,
             .help = "Uses the given page size instead of the default",
             .check_number = check_page_size};
}

// The size must follow the entries: too many fail to compile, while too few leave default-made
// arguments at the end. Everything here is evaluated at compile time, including the lambdas, which
// are called on the spot to set fields the helpers do not cover. Adjacent literals join without a
// separator, so a space or line break between them has to be written out. The last entry has no
// long name and collects the input files. One-line help such as that of force-rpath, about 120
// characters, exceeds the renderer's 100-byte line, so the short help also puts option help
// underneath.
constexpr std::array<Arg, 33> kArgs{{
    set_interpreter(),
    page_size(),
    flag("print-interpreter",
         "Prints the ELF interpreter of the executable. (e.g. `/lib64/ld-linux-x86-64.so.2`)"),
    flag("print-os-abi", "Prints the OS ABI of the executable (`EI_OSABI` field of an ELF file)."),
    text("set-os-abi", "", Action::SET,
         "Changes the OS ABI of the executable (`EI_OSABI` field of an ELF file).", kSetOsAbiLong),
    flag("print-soname",
         "Prints DT_SONAME entry of .dynamic section.\nRaises an error if DT_SONAME doesn't exist.\n"),
    text("set-soname", "SONAME", Action::SET, "Sets DT_SONAME entry of a library to SONAME."),
    flag("print-rpath", "Prints the DT_RUNPATH or DT_RPATH for an executable or library."),
    text("set-rpath", "RUNPATH", Action::SET,
         "Change the `DT_RUNPATH` of the executable or library to RUNPATH."),
    text("add-rpath", "RUNPATH", Action::APPEND,
         "Add RUNPATH to the existing DT_RUNPATH of the executable or library."),
    flag("shrink-rpath",
         "Remove from the DT_RUNPATH or DT_RPATH all directories that do not contain a\n"
         "library referenced by DT_NEEDED fields of the executable or library.\n",
         kShrinkRpathLong),
    flag("remove-rpath", "Removes the DT_RPATH or DT_RUNPATH entry of the executable or library."),
    text("allowed-rpath-prefixes", "PREFIXES", Action::APPEND, "", kAllowedRpathPrefixesLong),
    flag("force-rpath",
         "Forces the use of the obsolete DT_RPATH in the file instead of DT_RUNPATH By default "
         "DT_RPATH is converted to DT_RUNPATH."),
    flag("print-needed", "Prints all DT_NEEDED entries of the executable."),
    text("add-needed", "LIBRARY", Action::APPEND,
         "Adds a declared dependency on a dynamic library (DT_NEEDED). This option can be given "
         "multiple times."),
    text("remove-needed", "LIBRARY", Action::APPEND,
         "Removes a declared dependency on LIBRARY (DT_NEEDED entry). This option can be given "
         "multiple times."),
    text_pair("replace-needed", "LIB_ORIG", "LIB_NEW",
              "Replaces a declared dependency on a dynamic library with another one (DT_NEEDED)."
              "This option can be given multiple times."),
    text("clear-symbol-version", "", Action::APPEND,
         "Clear the symbol version requirement for the given symbol name. This option can be\n"
         "given multiple times.\n"),
    text_pair("remove-needed-version", "LIBRARY", "VERSION_SYMBOL", kRemoveNeededVersionHelp),
    flag("print-execstack",
         "Prints the state of the executable flag of the GNU_STACK program header, if present."),
    flag("clear-execstack",
         "Clears the executable flag of the GNU_STACK program header, or adds a new header."),
    flag("set-execstack",
         "Sets the executable flag of the GNU_STACK program header, or adds a new header."),
    [] {
      // The only entry with a short name, which path cannot set itself.
      Arg arg = path("output", "output");
      arg.short_name = 'o';
      return arg;
    }(),
    flag("no-sort", "", kNoSortLong),
    flag("debug", "Prints details of the changes made to the input file."),
    flag("no-default-lib",
         "Marks the object so that the search for dependencies of this object will ignore any "
         "default library search paths."),
    flag("no-clobber-old-sections", "", kNoClobberOldSectionsLong),
    flag("add-debug-tag", "Adds DT_DEBUG tag to the `.dynamic` section", kAddDebugTagLong),
    [] {
      // Unlike the text options, this keeps the PATH rule, and its help is added here because path
      // sets none.
      Arg arg = path("rename-dynamic-symbols", "rename-dynamic-symbols");
      arg.help = "Renames dynamic symbols";
      arg.long_help = kRenameDynamicSymbolsLong;
      return arg;
    }(),
    [] {
      // Written --generate on the command line but stored under the id "generator". The SHELL rule
      // replaces the PATH rule that path sets. Being hidden keeps it out of the help, the usage
      // line and the manual page, though it remains in the argument list.
      Arg arg = path("generator", "generate");
      arg.rule = ValueRule::SHELL;
      arg.hidden = true;
      return arg;
    }(),
    [] {
      // Hidden in the same way, but its value remains a path.
      Arg arg = path("generate-manpage", "generate-manpage");
      arg.hidden = true;
      return arg;
    }(),
    Arg{.id = "filenames", .values = cli::kOneOrMore, .action = Action::SET, .rule = ValueRule::PATH},
}};

}  // namespace

// Returns the error text for a bad value and null for an acceptable one; the string is a literal,
// so nobody has to free it.
const char* check_page_size(uint64_t value) {
  // Subtracting one flips the lowest set bit and all bits below it, so the AND is zero only if at
  // most one bit was set. 4096 & 4095 is 0 and passes; 12 & 11 is 8 and is refused. For 0 the
  // unsigned subtraction wraps to all ones, and the AND is still 0, so 0 passes without a separate
  // test.
  if ((value & (value - 1)) != 0) {
    return "the page size must be 0 or a power of two";
  }
  return nullptr;
}

cli::Command build_command() {
  const LibraryVersion version = ELF_library_version();
  cli::Command command;
  command.name = kProgramName;
  command.about = "Trellium based on MORV";
  command.version = fmt::format("{}.{}.{}.{}", version.major, version.minor, version.patch, version.id);
  command.help_on_no_args = true;
  // The command gets its own copies, so changing its arguments leaves the constant table as it is.
  command.args.assign(kArgs.begin(), kArgs.end());
  return command;
}

}  // namespace morv::tool

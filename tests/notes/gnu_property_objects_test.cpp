// GNU property notes that the compilers write, decoded from the object files and compared with
// what readelf makes of them: x86-64, i386 (4-byte records) and AArch64.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "elf/binary.hpp"
#include "elf/notes/note_gnu_property_type0.hpp"
#include "elf/parser/parser.hpp"
#include "support/fixtures.hpp"
#include "tool/tool_test_support.hpp"

namespace morv::test {
namespace {

// Compiles a trivial program for three targets with control-flow protection flags and compares the
// decoded GNU properties with expected texts. This helper parses an object and returns the printed
// form of each property in note order, also checking the section each note came from; a parse
// failure is reported and yields an empty list. The test first looks for the matching line in
// readelf's output, so the object is known to carry the marking before the library's result is
// judged.
std::vector<std::string> property_texts(const std::string& path) {
  std::unique_ptr<Binary> binary = Parser::parse(path);
  std::vector<std::string> texts;
  if (binary == nullptr) {
    ADD_FAILURE() << "cannot parse " << path;
    return texts;
  }
  for (const auto& note : binary->notes()) {
    if (const auto* list = dynamic_cast<const NoteGnuPropertyType0*>(note.get())) {
      EXPECT_EQ(list->section_name(), ".note.gnu.property");
      for (const auto& property : list->properties()) {
        std::ostringstream os;
        os << *property;
        texts.push_back(os.str());
      }
    }
  }
  return texts;
}

TEST(GnuPropertyObjects, CompilerMarkedObjectsDecodeAsReadelfReadsThem) {
  struct Case {
    std::string compiler;
    std::string flag;
    std::string readelf_line;
    std::vector<std::string> texts;
  };
  // Both x86 rows expect the same text, although the i386 object uses 4-byte records. NONE is the
  // first member of each printed pair.
  const Case cases[] = {
      {"gcc",
       "-fcf-protection=full",
       "Properties: x86 feature: IBT, SHSTK",
       {"x86/x86-64 features: [(NONE, IBT), (NONE, SHSTK)]"}},
      {"i686-linux-gnu-gcc",
       "-fcf-protection=full",
       "Properties: x86 feature: IBT, SHSTK",
       {"x86/x86-64 features: [(NONE, IBT), (NONE, SHSTK)]"}},
      {"aarch64-linux-gnu-gcc",
       "-mbranch-protection=standard",
       "Properties: AArch64 feature: BTI, PAC",
       {"AArch64 feature(s): [BTI, PAC]"}},
  };
  ScratchDir dir("gnu_property_objects");
  const std::string source = dir.write("m.c", "int main(void) { return 0; }\n");
  for (const Case& c : cases) {
    // Naming the object after its compiler keeps the three results apart in one directory.
    const std::string object = dir.file(c.compiler + ".o");
    CommandResult built = run_command({c.compiler, "-c", "-O1", c.flag, "-o", object, source});
    ASSERT_EQ(built.exit_code, 0) << c.compiler << ": " << built.err;
    CommandResult readelf = run_command({"readelf", "-n", object});
    EXPECT_NE(readelf.out.find(c.readelf_line), std::string::npos) << readelf.out;
    // Comparing the whole list also fails on an extra, missing or reordered property.
    EXPECT_EQ(property_texts(object), c.texts) << c.compiler;
  }
}

}  // namespace
}  // namespace morv::test

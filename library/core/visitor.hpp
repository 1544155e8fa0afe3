/*
 * Lets code outside the model classes act on them by class, through double dispatch. A caller
 * passes an Object to visit, which calls the object's accept; accept hands the object back under
 * its own type, and overload resolution then selects the matching visit. The visits return nothing
 * and take const references, so the result of a traversal has to live in the visitor, as Hash
 * keeps its running value. The default bodies descend into nothing, so they never continue a walk
 * to an object's children.
 */
#pragma once
// One visit operation per library class; each does nothing unless a visitor overrides it.
// The order of the declarations is part of the interface and is never changed.

namespace morv {

// Declared by name only, which is enough for const reference parameters. object.hpp declares
// Visitor the same way, so neither header includes the other, and a change inside a model class
// does not force users of this header to rebuild.
class Object;

class AbstractBinary;
class AbstractHeader;
class AbstractSection;
class AbstractSymbol;
class AbstractRelocation;
class Function;
// The ELF classes sit directly in morv, while PE and Mach-O have namespaces of their own. An
// unqualified Binary, Header, Section, Symbol or Relocation in this header is therefore the ELF
// one.
class Binary;
class Header;
class Section;
class Segment;
class DynamicEntry;
class DynamicEntryArray;
class DynamicEntryLibrary;
class DynamicSharedObject;
class DynamicEntryRunPath;
class DynamicEntryRpath;
class DynamicEntryFlags;
class Symbol;
class Relocation;
class SymbolVersion;
class SymbolVersionRequirement;
class SymbolVersionDefinition;
class SymbolVersionAux;
class SymbolVersionAuxRequirement;
class Note;
class NoteAndroidIdent;
class NoteQnxStack;
class NoteGnuAbiTag;
class NoteGnuPropertyType0;
class NoteCorePrpsinfo;
class NoteCorePrstatus;
class NoteCoreAuxv;
class NoteCoreSiginfo;
class NoteCoreFile;
class GnuHash;
class SysvHash;

namespace pe {
// The namespace makes these types distinct from the ELF classes of the same name, so the visits
// can overload on both.
class Binary;
class DosHeader;
class RichHeader;
class RichEntry;
class Header;
class OptionalHeader;
class DataDirectory;
class TLS;
class Section;
class Relocation;
class RelocationEntry;
class Export;
class ExportEntry;
class Debug;
class CodeView;
class CodeViewPDB;
class Import;
class ImportEntry;
class DelayImport;
class DelayImportEntry;
class ResourceNode;
class ResourceNodeData;
class ResourceNodeDirectory;
class ResourceTree;
class VersionResource;
class StringFileInfo;
class VarFileInfo;
class VersionStringTable;
class ResourceAccelerator;
class IconEntry;
class DialogTemplateEx;
class DialogTemplateRegular;
class Signature;
class X509Certificate;
class SignerInfo;
class ContentInfo;
class Attribute;
class ContentTypeAttribute;
class GenericContent;
class SpcIndirectData;
class GenericTypeAttribute;
class MsCounterSignAttribute;
class MsManifestBinaryIdAttribute;
class MsSpcNestedSignatureAttribute;
class MsSpcStatementTypeAttribute;
class SpcRelaxedPeMarkerCheckAttribute;
class Pkcs9CounterSignatureAttribute;
class Pkcs9MessageDigestAttribute;
class Pkcs9SigningTimeAttribute;
class SpcSpOpusInfoAttribute;
class Pkcs9AtSequenceNumberAttribute;
class SigningCertificateV2Attribute;
class LoadConfiguration;
class CodeIntegrity;
class Pogo;
class PogoEntry;
class Repro;
}  // namespace pe

namespace macho {
// A class added to one of these lists also needs a visit in Visitor and an accept that calls it.
// If the only visit that fits the class is the one for Object, an accept calling visit(*this)
// lands there, which calls accept again, without end.
class Binary;
class Header;
class LoadCommand;
class UUIDCommand;
class SymbolCommand;
class SegmentCommand;
class Section;
class MainCommand;
class DynamicSymbolCommand;
class DylinkerCommand;
class DylibCommand;
class CodeSignature;
class SubFramework;
class Symbol;
class Relocation;
class RelocationObject;
class RelocationDyld;
class RelocationFixup;
class BindingInfo;
class DyldBindingInfo;
class ChainedBindingInfo;
class SegmentSplitInfo;
class ExportInfo;
class FunctionStarts;
class VersionMin;
class DataInCode;
class DataCodeEntry;
class Routine;
class BuildVersion;
class TwoLevelHints;
class RPathCommand;
class UnknownCommand;
class DyldEnvironment;
class EncryptionInfo;
class RecordListCommand;
class MachOCommandRecord;
class FilesetEntry;
class DyldChainedFixups;
class RawBlock;
class DyldExportsTrie;
class SingleValueCommand;
}  // namespace macho

// A derived visitor that declares any visit of its own hides all the inherited overloads from
// calls made through the derived type. It needs a using-declaration for Visitor::visit to keep
// them callable there; calls through a Visitor reference, such as those from accept, are not
// affected.
class Visitor {
 public:
  // Defined in visitor.cpp and not inline: as the first such virtual function it makes compilers
  // following the Itanium C++ ABI emit the vtable in that one object file.
  virtual ~Visitor();

  // Dispatches to the visit of the object's own class through its accept.
  virtual void visit(const Object& object);

  // Format-independent bases.
  virtual void visit(const AbstractBinary&) {}
  // Empty bodies instead of pure virtual functions let a visitor override only what it needs. The
  // price is silence: a class whose visit is forgotten contributes nothing and the compiler does
  // not complain.
  virtual void visit(const AbstractHeader&) {}
  virtual void visit(const AbstractSection&) {}
  virtual void visit(const AbstractSymbol&) {}
  virtual void visit(const AbstractRelocation&) {}
  virtual void visit(const Function&) {}

  // ELF model; the note details follow Note.
  virtual void visit(const Binary&) {}
  virtual void visit(const Header&) {}
  virtual void visit(const Section&) {}
  virtual void visit(const Segment&) {}
  virtual void visit(const DynamicEntry&) {}
  virtual void visit(const DynamicEntryArray&) {}
  virtual void visit(const DynamicEntryLibrary&) {}
  virtual void visit(const DynamicSharedObject&) {}
  virtual void visit(const DynamicEntryRunPath&) {}
  virtual void visit(const DynamicEntryRpath&) {}
  virtual void visit(const DynamicEntryFlags&) {}
  virtual void visit(const Symbol&) {}
  virtual void visit(const Relocation&) {}
  virtual void visit(const SymbolVersion&) {}
  virtual void visit(const SymbolVersionRequirement&) {}
  virtual void visit(const SymbolVersionDefinition&) {}
  virtual void visit(const SymbolVersionAux&) {}
  virtual void visit(const SymbolVersionAuxRequirement&) {}
  virtual void visit(const Note&) {}
  // The defaults do not fall back to a more general visit: a visitor that overrides only the one
  // for Note gets nothing from a call to this one.
  virtual void visit(const NoteAndroidIdent&) {}
  virtual void visit(const NoteQnxStack&) {}
  virtual void visit(const NoteGnuAbiTag&) {}
  virtual void visit(const NoteGnuPropertyType0&) {}
  virtual void visit(const NoteCorePrpsinfo&) {}
  virtual void visit(const NoteCorePrstatus&) {}
  virtual void visit(const NoteCoreAuxv&) {}
  virtual void visit(const NoteCoreSiginfo&) {}
  virtual void visit(const NoteCoreFile&) {}
  virtual void visit(const GnuHash&) {}
  virtual void visit(const SysvHash&) {}

  // PE model.
  virtual void visit(const pe::Binary&) {}
  virtual void visit(const pe::DosHeader&) {}
  virtual void visit(const pe::RichHeader&) {}
  virtual void visit(const pe::RichEntry&) {}
  // Inside morv::pe a bare Header means this class, but in morv it means the ELF one. Both match
  // an overload, so the override keyword does not reveal a mix-up; qualify the name when
  // overriding.
  virtual void visit(const pe::Header&) {}
  virtual void visit(const pe::OptionalHeader&) {}
  virtual void visit(const pe::DataDirectory&) {}
  virtual void visit(const pe::TLS&) {}
  virtual void visit(const pe::Section&) {}
  virtual void visit(const pe::Relocation&) {}
  virtual void visit(const pe::RelocationEntry&) {}
  virtual void visit(const pe::Export&) {}
  virtual void visit(const pe::ExportEntry&) {}
  virtual void visit(const pe::Debug&) {}
  virtual void visit(const pe::CodeView&) {}
  virtual void visit(const pe::CodeViewPDB&) {}
  virtual void visit(const pe::Import&) {}
  virtual void visit(const pe::ImportEntry&) {}
  virtual void visit(const pe::DelayImport&) {}
  virtual void visit(const pe::DelayImportEntry&) {}
  // Overloads are chosen from the static type of the argument. A reference typed as ResourceNode
  // selects this visit whatever object is behind it; going through accept is what reaches the
  // visit of the object's actual class.
  virtual void visit(const pe::ResourceNode&) {}
  virtual void visit(const pe::ResourceNodeData&) {}
  virtual void visit(const pe::ResourceNodeDirectory&) {}
  virtual void visit(const pe::ResourceTree&) {}
  virtual void visit(const pe::VersionResource&) {}
  virtual void visit(const pe::StringFileInfo&) {}
  virtual void visit(const pe::VarFileInfo&) {}
  virtual void visit(const pe::VersionStringTable&) {}
  virtual void visit(const pe::ResourceAccelerator&) {}
  virtual void visit(const pe::IconEntry&) {}
  virtual void visit(const pe::DialogTemplateEx&) {}
  virtual void visit(const pe::DialogTemplateRegular&) {}
  virtual void visit(const pe::Signature&) {}
  virtual void visit(const pe::X509Certificate&) {}
  virtual void visit(const pe::SignerInfo&) {}
  virtual void visit(const pe::ContentInfo&) {}
  virtual void visit(const pe::Attribute&) {}
  virtual void visit(const pe::ContentTypeAttribute&) {}
  virtual void visit(const pe::GenericContent&) {}
  virtual void visit(const pe::SpcIndirectData&) {}
  virtual void visit(const pe::GenericTypeAttribute&) {}
  virtual void visit(const pe::MsCounterSignAttribute&) {}
  virtual void visit(const pe::MsManifestBinaryIdAttribute&) {}
  virtual void visit(const pe::MsSpcNestedSignatureAttribute&) {}
  virtual void visit(const pe::MsSpcStatementTypeAttribute&) {}
  virtual void visit(const pe::SpcRelaxedPeMarkerCheckAttribute&) {}
  virtual void visit(const pe::Pkcs9CounterSignatureAttribute&) {}
  virtual void visit(const pe::Pkcs9MessageDigestAttribute&) {}
  virtual void visit(const pe::Pkcs9SigningTimeAttribute&) {}
  virtual void visit(const pe::SpcSpOpusInfoAttribute&) {}
  virtual void visit(const pe::Pkcs9AtSequenceNumberAttribute&) {}
  virtual void visit(const pe::SigningCertificateV2Attribute&) {}
  virtual void visit(const pe::LoadConfiguration&) {}
  virtual void visit(const pe::CodeIntegrity&) {}
  virtual void visit(const pe::Pogo&) {}
  virtual void visit(const pe::PogoEntry&) {}
  virtual void visit(const pe::Repro&) {}

  // Mach-O model.
  virtual void visit(const macho::Binary&) {}
  virtual void visit(const macho::Header&) {}
  virtual void visit(const macho::LoadCommand&) {}
  virtual void visit(const macho::UUIDCommand&) {}
  virtual void visit(const macho::SymbolCommand&) {}
  virtual void visit(const macho::SegmentCommand&) {}
  virtual void visit(const macho::Section&) {}
  virtual void visit(const macho::MainCommand&) {}
  virtual void visit(const macho::DynamicSymbolCommand&) {}
  virtual void visit(const macho::DylinkerCommand&) {}
  virtual void visit(const macho::DylibCommand&) {}
  virtual void visit(const macho::CodeSignature&) {}
  virtual void visit(const macho::SubFramework&) {}
  virtual void visit(const macho::Symbol&) {}
  virtual void visit(const macho::Relocation&) {}
  virtual void visit(const macho::RelocationObject&) {}
  virtual void visit(const macho::RelocationDyld&) {}
  virtual void visit(const macho::RelocationFixup&) {}
  virtual void visit(const macho::BindingInfo&) {}
  virtual void visit(const macho::DyldBindingInfo&) {}
  virtual void visit(const macho::ChainedBindingInfo&) {}
  virtual void visit(const macho::SegmentSplitInfo&) {}
  virtual void visit(const macho::ExportInfo&) {}
  virtual void visit(const macho::FunctionStarts&) {}
  virtual void visit(const macho::VersionMin&) {}
  virtual void visit(const macho::DataInCode&) {}
  virtual void visit(const macho::DataCodeEntry&) {}
  virtual void visit(const macho::Routine&) {}
  virtual void visit(const macho::BuildVersion&) {}
  virtual void visit(const macho::TwoLevelHints&) {}
  virtual void visit(const macho::RPathCommand&) {}
  virtual void visit(const macho::UnknownCommand&) {}
  virtual void visit(const macho::DyldEnvironment&) {}
  virtual void visit(const macho::EncryptionInfo&) {}
  virtual void visit(const macho::RecordListCommand&) {}
  virtual void visit(const macho::MachOCommandRecord&) {}
  virtual void visit(const macho::FilesetEntry&) {}
  virtual void visit(const macho::DyldChainedFixups&) {}
  virtual void visit(const macho::RawBlock&) {}
  virtual void visit(const macho::DyldExportsTrie&) {}
  // Under the Itanium C++ ABI the vtable slots follow the declaration order, so inserting a visit
  // shifts those after it. Even one appended here moves the virtual process overloads that Hash
  // adds behind these slots, so code built against the old layout must be rebuilt.
  virtual void visit(const macho::SingleValueCommand&) {}
};

}  // namespace morv

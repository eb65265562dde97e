// Tests of the ASN.1 compiler orvasnc. Output is held against the metadata
// file layout through datreader, an independent reader written from the
// layout alone: the file fields byte by byte for a small module, then one
// table row per record shape (source text in, expected record dump out),
// the project's SNMP modules, and the coverage of every record kind by the
// toolkit's test modules. Refused sources form a table of their own (file,
// line and message); the command line is run as a real process to check
// that a refused compilation leaves no output file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compiler.h"
#include "datreader.h"

namespace {

namespace fs = std::filesystem;

// Both values come from preprocessor definitions that the build has to supply. The data directory
// holds the .asn sources, and the path names the compiler binary that runOrvasnc starts.
const std::string kDataDir = ORVASNC_DATA_DIR;
const std::string kCompiler = ORVASNC_PATH;

std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A path that cannot be opened gives an empty vector, not an error. Callers find out through
  // size or content checks.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string readText(const std::string& path) {
  auto b = readBytes(path);
  return {b.begin(), b.end()};
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A fresh directory under the system's temporary directory, removed at the end.
class TempDir {
 public:
  // mkdtemp() replaces the XXXXXX in place, so it needs a writable, NUL-terminated buffer; that is
  // why the pattern is copied into a vector<char> and not passed as the string's own data.
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "orvasnc-test-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
  }
  ~TempDir() {
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // Only joins the name to the directory path; it does not create the file.
  std::string file(const std::string& name) const { return (fs::path(path_) / name).string(); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct RunResult {
  int status = -1;
  std::string err;
};

// Runs the compiler binary with `args`, capturing standard error.
RunResult runOrvasnc(const TempDir& dir, const std::string& args) {
  // Runs through the shell with each path in single quotes, and sends standard error to stderr.txt
  // inside `dir`. That file therefore stays in the directory, as the listing in
  // RefusedSourceLeavesNoOutputFile expects.
  std::string errFile = dir.file("stderr.txt");
  std::string cmd = "'" + kCompiler + "' " + args + " 2>'" + errFile + "'";
  int rc = std::system(cmd.c_str());
  RunResult r;
  // A compiler that did not exit normally, for example one killed by a signal, gives status -1,
  // which never matches an expected status.
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.err = readText(errFile);
  return r;
}

std::string wrapModule(const std::string& body, const std::string& header = "T-Mod DEFINITIONS ::= BEGIN") {
  return header + "\n" + body + "\nEND\n";
}

datreader::File decode(const std::vector<uint8_t>& bytes) {
  datreader::File f;
  std::string error;
  // A failure is recorded but does not stop the test. The File is still returned, possibly with
  // only part of the file read.
  EXPECT_TRUE(datreader::readDat(bytes, f, error)) << error;
  return f;
}

const datreader::Module* moduleNamed(const datreader::File& f, const std::string& name) {
  for (const auto& m : f.modules)
    if (datreader::poolString(f, m.name) == name) return &m;
  return nullptr;
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  // The top byte is widened to uint32_t before it is shifted by 24, so the result is built as an
  // unsigned value. The lower bytes fit in an int after their shifts.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

std::vector<std::string> snmpSources() {
  // Compiled together, these two modules let the SNMP module's imports from the SMI module be
  // resolved within one run.
  return {kDataDir + "/rfc1155-smi.asn", kDataDir + "/rfc1157-snmp.asn"};
}

std::vector<std::string> toolkitTestSources() {
  // Six files whose modules together must use every record kind, as
  // TestModulesCoverEveryRecordKind checks.
  std::vector<std::string> out;
  for (const char* f : {"information-framework.asn", "cmip-1.asn", "attribute-table.asn", "kinds.asn",
                        "reexport-base.asn", "reexport-relay.asn"})
    out.push_back(kDataDir + "/test/" + f);
  return out;
}

// ------------------------------------------------------------------ layout

// Every field of a small module's file, read in file order.
TEST(OrvasncLayout, SmallModuleFieldByField) {
  // One module with an export list, one unresolved import, a tagged and constrained type, a value
  // and a SEQUENCE. The header chooses IMPLICIT TAGS so that the module attribute word is not 0.
  const std::string src = wrapModule(
      "EXPORTS Zeta, alpha, Mid;\n"
      "IMPORTS Far FROM Other-Mod;\n"
      "Zeta ::= [APPLICATION 5] INTEGER (0..7)\n"
      "alpha INTEGER ::= -3\n"
      "Mid ::= SEQUENCE { a Far, b BOOLEAN OPTIONAL }\n",
      "Small-Mod DEFINITIONS IMPLICIT TAGS ::= BEGIN");
  auto r = orvasnc::compileTexts({{"small.asn", src}});
  ASSERT_TRUE(r.ok) << r.error;
  const auto& b = r.bytes;

  // version line, then the pool with its size
  const std::string version = "ASN1/BER version 2.22a for UNIX\n";
  // The file must hold at least the version line and the pool size word before the fields are read
  // one by one.
  ASSERT_GT(b.size(), version.size() + 4);
  EXPECT_EQ(std::string(b.begin(), b.begin() + static_cast<long>(version.size())), version);
  size_t pos = version.size();
  uint32_t poolSize = le32(b, pos);
  pos += 4;
  std::string pool(b.begin() + static_cast<long>(pos), b.begin() + static_cast<long>(pos + poolSize));
  pos += poolSize;
  ASSERT_EQ(pool.back(), '\0');
  // Reads a C string from the pool copy, stopping at the first NUL. The ASSERT on the last pool
  // byte ensures every name has a NUL to stop at.
  auto name = [&](uint32_t off) { return std::string(pool.c_str() + off); };

  // module block: metatable
  uint32_t mtSize = le32(b, pos);
  // Everything after the metatable is read straight from `b`. Record fields are then read from the
  // separate copy `mt`, whose offsets start at 0.
  pos += 4;
  std::vector<uint8_t> mt(b.begin() + static_cast<long>(pos), b.begin() + static_cast<long>(pos + mtSize));
  pos += mtSize;
  // symbol index: Mid, Zeta, alpha in strcmp order
  ASSERT_EQ(le32(b, pos), 3u);
  // The index is sorted by byte value, not by source order, so the capitalised names come before
  // "alpha": 'M' < 'Z' < 'a'. The checks after this one rely on symbols[0], symbols[1] and
  // symbols[2] being Mid, Zeta and alpha.
  std::vector<uint32_t> symbols = {le32(b, pos + 4), le32(b, pos + 8), le32(b, pos + 12)};
  pos += 16;
  std::vector<std::string> names;
  for (uint32_t s : symbols) names.push_back(name(le32(mt, s + 4)));
  EXPECT_EQ(names, (std::vector<std::string>{"Mid", "Zeta", "alpha"}));
  EXPECT_EQ(mt[symbols[0]], 2);   // TYPE DEFINITION
  EXPECT_EQ(mt[symbols[1]], 2);
  EXPECT_EQ(mt[symbols[2]], 39);  // VALUE DEFINITION
  // import table: one entry, unresolved
  ASSERT_EQ(le32(b, pos), 1u);
  // Each import entry is four words: the module, the symbol, and two resolution words. The
  // resolution words stay 0 here because Other-Mod is not among the sources.
  uint32_t impModule = le32(b, pos + 4), impSymbol = le32(b, pos + 8);
  EXPECT_EQ(name(impModule), "Other-Mod");
  EXPECT_EQ(name(impSymbol), "Far");
  EXPECT_EQ(le32(b, pos + 12), 0u);
  EXPECT_EQ(le32(b, pos + 16), 0u);
  pos += 4 + 16;
  // export table in EXPORTS order, each pointing at its definition
  ASSERT_EQ(le32(b, pos), 3u);
  // Export entries follow the order of the EXPORTS clause (Zeta, alpha, Mid), not the sorted
  // symbol index. Each entry's offset must still equal that definition's symbol offset.
  EXPECT_EQ(name(le32(b, pos + 4)), "Zeta");
  EXPECT_EQ(le32(b, pos + 8), symbols[1]);
  EXPECT_EQ(name(le32(b, pos + 12)), "alpha");
  EXPECT_EQ(le32(b, pos + 16), symbols[2]);
  EXPECT_EQ(name(le32(b, pos + 20)), "Mid");
  EXPECT_EQ(le32(b, pos + 24), symbols[0]);
  pos += 4 + 24;
  // module name and attribute (IMPLICIT TAGS), then the end of the file
  EXPECT_EQ(name(le32(b, pos)), "Small-Mod");
  // Attribute 1 comes from the IMPLICIT TAGS header. pos + 8 reaching the file size shows that
  // this single module block is the last thing in the file.
  EXPECT_EQ(le32(b, pos + 4), 1u);
  EXPECT_EQ(pos + 8, b.size());

  // Zeta: TYPE DEFINITION, IMPLICIT TAG [APPLICATION 5], INTEGER, SUBTYPE, VALUE RANGE 0..7
  uint32_t z = symbols[1];
  // Records follow each other with no padding. The 8-byte definition header puts the tag at z+8,
  // the 24-byte tag puts INTEGER at z+32, INTEGER's 12-byte header places follows and the SUBTYPE
  // at z+44, the 8-byte SUBTYPE header puts the range at z+52, and the 12-byte range ends the
  // block at z+64. The mode byte and the zero word after the number are compared as written.
  const std::vector<uint32_t> zeta = {
      2, le32(mt, z + 4),                                        // kind 2, name
      0, le32(mt, z + 4), 2, 2, 5, 0,                            // tag: name, class 2, mode byte 2, number 5
      3, le32(mt, z + 4), z + 44,                                // INTEGER, follows at +44
      26, z + 64,                                                // SUBTYPE, block end
      27, 0, 7,                                                  // VALUE RANGE 0..7, no flags
  };
  // Kind bytes and the one-byte mode field are read with mt[], and every other field with le32, so
  // that the two vectors line up field by field.
  const std::vector<uint32_t> got = {
      mt[z], le32(mt, z + 4),
      mt[z + 8], le32(mt, z + 12), le32(mt, z + 16), mt[z + 20], le32(mt, z + 24), le32(mt, z + 28),
      mt[z + 32], le32(mt, z + 36), le32(mt, z + 40),
      mt[z + 44], le32(mt, z + 48),
      mt[z + 52], le32(mt, z + 56), le32(mt, z + 60),
  };
  EXPECT_EQ(got, zeta);
  // byte 1 of the range record is its flags byte, which is the one the dumper prints after 'r'.
  // Plain bounds give 0 here.
  EXPECT_EQ(mt[z + 53], 0);  // range flags byte

  // alpha: VALUE DEFINITION whose value record is a signed number
  uint32_t a = symbols[2];
  // The value definition's word at +8 points at a+12, directly after its own 12 bytes. The kind 32
  // record there holds the signed number at +4.
  EXPECT_EQ(le32(mt, a + 8), a + 12);
  EXPECT_EQ(mt[a + 12], 32);
  EXPECT_EQ(static_cast<int32_t>(le32(mt, a + 16)), -3);

  // Mid's element "a" is an EXTERNAL SYMBOL with the import entry's two name offsets
  uint32_t m = symbols[0];
  // The SEQUENCE's 12-byte header puts the first element at m+20, and the element's 8-byte header
  // puts its type at m+28.
  EXPECT_EQ(mt[m + 8], 11);        // SEQUENCE
  EXPECT_EQ(mt[m + 20], 15);       // mandatory element
  EXPECT_EQ(mt[m + 28], 24);       // EXTERNAL SYMBOL
  EXPECT_EQ(name(le32(mt, m + 32)), "a");
  EXPECT_EQ(le32(mt, m + 36), impModule);
  // The reference reuses the import entry's pool offsets for Other-Mod and Far, so each name is
  // stored only once in the pool.
  EXPECT_EQ(le32(mt, m + 40), impSymbol);
}

TEST(OrvasncLayout, ModulesShareOnePoolAndKeepSourceOrder) {
  // The modules are given in the order Zed, then Alpha, which is against alphabetical order. The
  // checks below show that the block order follows the sources, not the names.
  auto r = orvasnc::compileTexts({{"a.asn", wrapModule("Same ::= INTEGER", "Zed DEFINITIONS ::= BEGIN")},
                                  {"b.asn", wrapModule("Same ::= BOOLEAN", "Alpha DEFINITIONS ::= BEGIN")}});
  ASSERT_TRUE(r.ok) << r.error;
  auto f = decode(r.bytes);
  ASSERT_EQ(f.modules.size(), 2u);
  EXPECT_EQ(datreader::poolString(f, f.modules[0].name), "Zed");
  EXPECT_EQ(datreader::poolString(f, f.modules[1].name), "Alpha");
  // "Same" is stored once: both definitions carry the same name offset
  uint32_t n0 = le32(f.modules[0].metatable, f.modules[0].symbols[0] + 4);
  // Reads the name word at +4 of each module's only definition. Equal offsets mean that both
  // definitions point at a single pool string.
  uint32_t n1 = le32(f.modules[1].metatable, f.modules[1].symbols[0] + 4);
  EXPECT_EQ(n0, n1);
  // find and rfind agree only when "Same" occurs once in the pool.
  EXPECT_EQ(f.pool.find("Same"), f.pool.rfind("Same"));
}

TEST(OrvasncLayout, WithoutExportsEveryDefinitionIsExported) {
  // With no EXPORTS clause, every definition is exported in source order, the resolution table
  // included.
  auto r = orvasnc::compileTexts({{"m.asn", wrapModule("B ::= INTEGER\na INTEGER ::= 1\nT ::= RESOLUTION TABLE { 1 : B }")}});
  ASSERT_TRUE(r.ok) << r.error;
  auto f = decode(r.bytes);
  ASSERT_EQ(f.modules.size(), 1u);
  std::vector<std::string> exported;
  for (const auto& e : f.modules[0].exports) exported.push_back(datreader::poolString(f, e[0]));
  EXPECT_EQ(exported, (std::vector<std::string>{"B", "a", "T"}));
}

// ------------------------------------------------------------------ records

struct RecordCase {
  // Used only for SCOPED_TRACE, so that a failing row can be recognised in the output.
  const char* what;
  const char* header;  // module header line, null for the default
  const char* body;
  const char* definition;
  const char* dump;  // notation of datreader.h
};

// Each row is compiled next to the helper module T-Mod2, which the qualified-prefix row reads
// through IMPORTS. Only the named definition is dumped. Nested records carry the member's
// identifier, or the type keyword when there is none, as in 3:INTEGER and 10:OCTET STRING. The
// expected dump strings are compared in full, so any change in field order or in the notation
// changes these rows.
const RecordCase kRecordCases[] = {
    {"plain INTEGER", nullptr, "T ::= INTEGER", "T", "2:T = 3:T"},
    {"named numbers", nullptr, "T ::= INTEGER { a(1), b(-2) }", "T", "2:T = 3:T{a=1,b=-2}"},
    {"named number from a value", nullptr, "v INTEGER ::= 9\nT ::= INTEGER { a(v) }", "T", "2:T = 3:T{a=9}"},
    {"range", nullptr, "T ::= INTEGER (1..10)", "T", "2:T = 3:T (r0:1..10)"},
    {"MIN and MAX", nullptr, "T ::= INTEGER (MIN..MAX)", "T", "2:T = 3:T (r10:-2147483648..2147483647)"},
    {"excluded bounds", nullptr, "T ::= INTEGER (0<..<5)", "T", "2:T = 3:T (r5:0..5)"},
    {"named numbers then range", nullptr, "T ::= INTEGER { a(1) } (a..4)", "T", "2:T = 3:T{a=1} (r0:1..4)"},
    {"single values and a range", nullptr, "T ::= INTEGER (1 | 2 | 7..8)", "T", "2:T = 3:T (n1 | n2 | r0:7..8)"},
    {"BOOLEAN", nullptr, "T ::= BOOLEAN", "T", "2:T = 7:T"},
    {"NULL", nullptr, "T ::= NULL", "T", "2:T = 8:T"},
    {"BIT STRING with named bits", nullptr, "T ::= BIT STRING { a(0), c(2) }", "T", "2:T = 9:T{a=0,c=2}"},
    {"OCTET STRING SIZE", nullptr, "T ::= OCTET STRING (SIZE (4))", "T", "2:T = 10:T (size(n4))"},
    {"OCTET STRING SIZE range", nullptr, "T ::= OCTET STRING (SIZE (0..255))", "T", "2:T = 10:T (size(r0:0..255))"},
    {"OBJECT IDENTIFIER", nullptr, "T ::= OBJECT IDENTIFIER", "T", "2:T = 20:T"},
    {"REAL", nullptr, "T ::= REAL", "T", "2:T = 21:T"},
    {"ENUMERATED", nullptr, "T ::= ENUMERATED { up(1), down(2) }", "T", "2:T = 22:T{up=1,down=2}"},
    {"PrintableString", nullptr, "T ::= PrintableString", "T", "2:T = 25:T/19"},
    {"ISO646String is VisibleString", nullptr, "T ::= ISO646String", "T", "2:T = 25:T/26"},
    {"GeneralizedTime", nullptr, "T ::= GeneralizedTime", "T", "2:T = 25:T/24"},
    {"ANY", nullptr, "T ::= ANY", "T", "2:T = 19:T"},
    {"context tag, explicit by default", nullptr, "T ::= [3] INTEGER", "T", "2:T = 1:T[ctx 3/1] 3:T"},
    {"IMPLICIT TAGS module", "T-Mod DEFINITIONS IMPLICIT TAGS ::= BEGIN", "T ::= [3] INTEGER", "T",
     "2:T = 0:T[ctx 3/2] 3:T"},
    {"EXPLICIT in an IMPLICIT TAGS module", "T-Mod DEFINITIONS IMPLICIT TAGS ::= BEGIN", "T ::= [3] EXPLICIT INTEGER",
     "T", "2:T = 1:T[ctx 3/1] 3:T"},
    {"tag on a CHOICE stays explicit", "T-Mod DEFINITIONS IMPLICIT TAGS ::= BEGIN",
     "C ::= CHOICE { a INTEGER }\nT ::= [1] C", "T", "2:T = 1:T[ctx 1/1] 23:T->C"},
    {"tag classes", nullptr,
     "T ::= SEQUENCE { a [APPLICATION 1] IMPLICIT INTEGER, b [PRIVATE 2] IMPLICIT INTEGER, "
     "c [UNIVERSAL 3] IMPLICIT INTEGER }",
     "T", "2:T = 11:T{15 0:a[app 1/2] 3:a; 15 0:b[prv 2/2] 3:b; 15 0:c[uni 3/2] 3:c}"},
    {"unnamed tag is IMPLICIT", nullptr, "T ::= SEQUENCE OF [0] IMPLICIT INTEGER", "T",
     "2:T = 12:T of 0:IMPLICIT[ctx 0/2] 3:INTEGER"},
    {"SEQUENCE with OPTIONAL", nullptr, "T ::= SEQUENCE { a INTEGER, b BOOLEAN OPTIONAL }", "T",
     "2:T = 11:T{15 3:a; 16 7:b}"},
    {"empty SEQUENCE", nullptr, "T ::= SEQUENCE { }", "T", "2:T = 11:T{}"},
    {"SET with DEFAULT", nullptr, "T ::= SET { a [0] INTEGER DEFAULT 5, b [1] NULL }", "T",
     "2:T = 13:T{17=n5 1:a[ctx 0/1] 3:a; 15 1:b[ctx 1/1] 8:b}"},
    {"DEFAULT by named number", nullptr, "T ::= SEQUENCE { a INTEGER { x(4) } DEFAULT x }", "T",
     "2:T = 11:T{17=n4 3:a{x=4}}"},
    {"DEFAULT values of every kind", nullptr,
     "T ::= SEQUENCE { a BOOLEAN DEFAULT FALSE, b [0] NULL DEFAULT NULL, c OCTET STRING DEFAULT 'ABC'H, "
     "d BIT STRING DEFAULT '1'B, e IA5String DEFAULT \"x\", f OBJECT IDENTIFIER DEFAULT { 2 1 } }",
     "T",
     "2:T = 11:T{17=b0 7:a; 17=null 1:b[ctx 0/1] 8:b; 17=h0:ABC0 10:c; 17=bits7:80 9:d; 17=c1'x' 25:e/22; "
     "17=oid:51 20:f}"},
    {"DEFAULT named bits", nullptr, "T ::= SEQUENCE { a BIT STRING { r(0), w(1), x(9) } DEFAULT { w, x } }", "T",
     "2:T = 11:T{17=bits6:4040 9:a{r=0,w=1,x=9}}"},
    {"SEQUENCE OF a reference", nullptr, "E ::= INTEGER\nT ::= SEQUENCE OF E", "T", "2:T = 12:T of 23:E->E"},
    {"SEQUENCE SIZE OF", nullptr, "T ::= SEQUENCE SIZE (1..3) OF INTEGER", "T",
     "2:T = 12:T size(r0:1..3) of 3:INTEGER"},
    {"SET (SIZE) OF", nullptr, "T ::= SET (SIZE (2)) OF OCTET STRING", "T", "2:T = 14:T size(n2) of 10:OCTET STRING"},
    {"constraint after OF binds to the element", nullptr, "T ::= SEQUENCE OF INTEGER (0..9)", "T",
     "2:T = 12:T of 3:INTEGER (r0:0..9)"},
    {"CHOICE", nullptr, "T ::= CHOICE { a INTEGER, b [0] IMPLICIT NULL }", "T",
     "2:T = 4:T{3:a; 0:b[ctx 0/2] 8:b}"},
    {"forward reference", nullptr, "T ::= SEQUENCE { x Later }\nLater ::= NULL", "T", "2:T = 11:T{15 23:x->Later}"},
    {"constrained reference", nullptr, "B ::= OCTET STRING\nT ::= B (SIZE (1..2))", "T",
     "2:T = 23:T->B (size(r0:1..2))"},
    {"imported reference", nullptr, "IMPORTS X FROM Elsewhere;\nT ::= SEQUENCE { a X }", "T",
     "2:T = 11:T{15 24:a->Elsewhere.X}"},
    {"qualified reference", nullptr, "T ::= Elsewhere.X", "T", "2:T = 24:T->Elsewhere.X"},
    {"selection type", nullptr, "C ::= CHOICE { a INTEGER, b NULL }\nT ::= SEQUENCE { s b < C }", "T",
     "2:T = 11:T{15 40:s->b}"},
    {"ANY DEFINED BY integer", nullptr,
     "A ::= INTEGER\nTb ::= RESOLUTION TABLE { 1 : A }\nT ::= SEQUENCE { k INTEGER, v ANY DEFINED BY k RESOLVED BY Tb }",
     "T", "2:T = 11:T{15 3:k; 15 29:v by k 23:Tb->Tb}"},
    {"ANY DEFINED BY in a SET, member after it", nullptr,
     "A ::= INTEGER\nTb ::= RESOLUTION TABLE { 1 : A }\n"
     "T ::= SET { v [1] ANY DEFINED BY k RESOLVED BY Tb, k [0] INTEGER }",
     "T", "2:T = 13:T{15 1:v[ctx 1/1] 29:v by k 23:Tb->Tb; 15 1:k[ctx 0/1] 3:k}"},
    {"ANY DEFINED BY, imported table", nullptr,
     "IMPORTS Tb FROM Elsewhere;\nT ::= SEQUENCE { k OBJECT IDENTIFIER, v ANY DEFINED BY k RESOLVED BY Tb }", "T",
     "2:T = 11:T{15 20:k; 15 29:v by k 24:Tb->Elsewhere.Tb}"},
    {"table keys of every form", nullptr,
     "A ::= INTEGER\nsix INTEGER ::= 6\nTb ::= RESOLUTION TABLE { -1 : A, six : A, up(7) : A, 8 : Other.B }", "Tb",
     "30:Tb{n-1 => 23:A->A; n6 => 23:A->A; nm:up=7 => 23:A->A; n8 => 24:B->Other.B}"},
    {"table with object identifier keys", nullptr,
     "A ::= INTEGER\nk OBJECT IDENTIFIER ::= { 1 3 }\nTb ::= RESOLUTION TABLE { k : A, { 1 3 6 } : A }", "Tb",
     "30:Tb{oid:2B => 23:A->A; oid:2B06 => 23:A->A}"},
    {"object identifier value", nullptr, "v OBJECT IDENTIFIER ::= { iso org(3) dod(6) 1 }", "v", "39:v = oid:2B0601"},
    {"object identifier from a defined prefix", nullptr,
     "a OBJECT IDENTIFIER ::= { 1 3 6 1 }\nv OBJECT IDENTIFIER ::= { a 4 1 200 }", "v",
     "39:v = oid:2B060104018148"},
    {"object identifier, large arcs", nullptr, "v OBJECT IDENTIFIER ::= { joint-iso-ccitt 100 4294967295 }", "v",
     "39:v = oid:81348FFFFFFF7F"},
    {"object identifier from a qualified prefix", nullptr,
     "IMPORTS base FROM T-Mod2;\nv OBJECT IDENTIFIER ::= { T-Mod2.base 9 }", "v", "39:v = oid:2B09"},
    {"object identifier, number from a value", nullptr, "n INTEGER ::= 5\nv OBJECT IDENTIFIER ::= { 1 2 n }", "v",
     "39:v = oid:2A05"},
    {"value of a referenced type", nullptr, "C ::= [1] INTEGER { k(3) }\nv C ::= k", "v", "39:v = n3"},
    {"value referring to a value", nullptr, "a INTEGER ::= 12\nv INTEGER ::= a", "v", "39:v = n12"},
    {"boolean value", nullptr, "v BOOLEAN ::= TRUE", "v", "39:v = b1"},
    {"null value", nullptr, "v NULL ::= NULL", "v", "39:v = null"},
    {"hex value of odd length", nullptr, "v OCTET STRING ::= 'F'H", "v", "39:v = h0:F0"},
    {"bit string value as hex", nullptr, "v BIT STRING ::= 'A5'H", "v", "39:v = h0:A5"},
    {"bit string value", nullptr, "v BIT STRING ::= '0000000011'B", "v", "39:v = bits6:00C0"},
    {"empty bit string value", nullptr, "v BIT STRING ::= ''B", "v", "39:v = bits0:"},
    {"character string value with a quote", nullptr, "v VisibleString ::= \"a\"\"b\"", "v", "39:v = c3'a\"b'"},
    {"constraint values of packed kinds come last", nullptr,
     "T ::= OCTET STRING ('01'H | SIZE (3) | '0203'H)", "T", "2:T = 10:T (size(n3) | h0:01 | h0:0203)"},
    {"object identifier constraint", nullptr, "T ::= OBJECT IDENTIFIER ({ 1 3 } | { 1 4 })", "T",
     "2:T = 20:T (oid:2B | oid:2C)"},
    {"character string constraint", nullptr, "T ::= PrintableString (\"ab\" | SIZE (1))", "T",
     "2:T = 25:T/19 (c2'ab' | size(n1))"},
    {"boolean and null constraints", nullptr, "T ::= SEQUENCE { a BOOLEAN (FALSE), b NULL (NULL) }", "T",
     "2:T = 11:T{15 7:a (b0); 15 8:b (null)}"},
    {"comments and a module identifier", "T-Mod { iso 3 } -- a comment -- DEFINITIONS ::= BEGIN",
     "T ::= INTEGER -- trailing comment\n-- whole line", "T", "2:T = 3:T"},
};

TEST(OrvasncRecords, EachShapeMatchesTheLayout) {
  // ASSERT_* inside the loop returns from the whole test, so a row that fails to compile hides
  // every row after it.
  for (const auto& c : kRecordCases) {
    SCOPED_TRACE(c.what);
    std::string header = c.header ? c.header : "T-Mod DEFINITIONS ::= BEGIN";
    const std::string helper = wrapModule("base OBJECT IDENTIFIER ::= { 1 3 }", "T-Mod2 DEFINITIONS ::= BEGIN");
    // The case file is given first, and modules keep source order, so f.modules[0] below is the
    // row's module and not the helper.
    auto r = orvasnc::compileTexts({{"case.asn", wrapModule(c.body, header)}, {"helper.asn", helper}});
    ASSERT_TRUE(r.ok) << r.error;
    auto f = decode(r.bytes);
    ASSERT_EQ(f.modules.size(), 2u);
    datreader::RecordDumper dumper(f, f.modules[0]);
    std::string dump;
    // A layout fault is turned into a failure of this row. `dump` then stays empty, the EXPECT_EQ
    // below fails too, and the loop goes on with the next row.
    try {
      dump = dumper.dumpDefinition(dumper.find(c.definition));
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    EXPECT_EQ(dump, std::string(c.dump));
  }
}

// ------------------------------------------------------------------ refusals

struct BadCase {
  const char* what;
  const char* source;  // whole file
  int line;
  // Matched as a substring anywhere in the error text, while the file:line prefix is compared
  // exactly in the test below.
  const char* message;  // a part of the message
};

#define MOD(body) "M DEFINITIONS ::= BEGIN\n" body "\nEND\n"

const BadCase kBadCases[] = {
    {"empty file", "", 1, "no module definition"},
    {"unexpected character", MOD("T ::= INTEGER !"), 2, "unexpected character '!'"},
    {"unterminated string", MOD("v IA5String ::= \"abc\nT ::= NULL"), 2, "unterminated character string"},
    {"bad hex digit", MOD("v OCTET STRING ::= 'GG'H"), 2, "not allowed in a 'H' string"},
    {"word ends with hyphen", MOD("T ::= SEQUENCE { a- INTEGER }"), 2, "ends with a hyphen"},
    {"missing END", "M DEFINITIONS ::= BEGIN\nT ::= NULL\n", 3, "has no END"},
    {"missing assignment sign", MOD("T INTEGER"), 2, "expected '::='"},
    {"missing closing brace", MOD("T ::= SEQUENCE { a INTEGER\nU ::= NULL"), 3, "expected ',' or '}'"},
    {"reserved word as a name", MOD("INTEGER ::= NULL"), 2, "reserved word"},
    {"undefined type", MOD("T ::= SEQUENCE {\n  a Missing }"), 3, "undefined type 'Missing'"},
    {"type defined twice", MOD("T ::= NULL\nT ::= INTEGER"), 3, "'T' is defined twice"},
    {"value used as a type", MOD("v INTEGER ::= 1\nT ::= SEQUENCE { a v2 }"), 3, "expected a type"},
    {"undefined value", MOD("v INTEGER ::= nothing"), 2, "undefined value 'nothing'"},
    {"value of the wrong kind", MOD("a BOOLEAN ::= TRUE\nv INTEGER ::= a"), 3, "is a BOOLEAN value, not an INTEGER"},
    {"circular values", MOD("a INTEGER ::= b\nb INTEGER ::= a"), 2, "defined in terms of itself"},
    {"circular types", MOD("A ::= B\nB ::= A\nv A ::= 1"), 4, "defined in terms of itself"},
    {"value too large", MOD("v INTEGER ::= 2147483648"), 2, "does not fit in 32 bits"},
    {"number too long", MOD("v INTEGER ::= 1234567890123456"), 2, "too large"},
    {"range bound too large", MOD("T ::= INTEGER (0..4294967295)"), 2, "does not fit in 32 bits"},
    {"empty range", MOD("T ::= INTEGER (5..1)"), 2, "contains no value"},
    {"empty open range", MOD("T ::= INTEGER (1<..<2)"), 2, "contains no value"},
    {"range on a string", MOD("T ::= OCTET STRING (1..5)"), 2, "applies to INTEGER types only"},
    {"SIZE on an INTEGER", MOD("T ::= INTEGER (SIZE (4))"), 2, "SIZE constraint applies to strings"},
    {"negative size", MOD("T ::= OCTET STRING (SIZE (-1))"), 2, "a size must be a number of 0 or more"},
    {"value in a SIZE", MOD("T ::= OCTET STRING (SIZE ('00'H))"), 2, "a size must be a number"},
    {"constraint on a SEQUENCE", MOD("T ::= SEQUENCE { a NULL } (SIZE (1))"), 2, "constraints on SEQUENCE types"},
    {"constraint on REAL", MOD("T ::= REAL (0)"), 2, "constraints on REAL"},
    {"two constraints", MOD("T ::= INTEGER (0..5) (1..2)"), 2, "only one constraint"},
    {"FROM constraint", MOD("T ::= IA5String (FROM (\"a\"))"), 2, "FROM constraints are not supported"},
    {"value of the wrong type in a constraint", MOD("T ::= BOOLEAN (5)"), 2, "expected TRUE or FALSE"},
    {"object identifier with one arc", MOD("v OBJECT IDENTIFIER ::= { 1 }"), 2, "at least two components"},
    {"object identifier first arc 3", MOD("v OBJECT IDENTIFIER ::= { 3 1 }"), 2, "must be 0, 1 or 2"},
    {"object identifier second arc 40", MOD("v OBJECT IDENTIFIER ::= { 1 40 }"), 2, "below 40"},
    {"unknown object identifier name", MOD("v OBJECT IDENTIFIER ::= { iso dod 6 }"), 2,
     "unknown object identifier component 'dod'"},
    {"object identifier with commas", MOD("v OBJECT IDENTIFIER ::= { 1, 3 }"), 2, "separated by blanks"},
    {"REAL value", MOD("v REAL ::= 0"), 2, "REAL values are not supported"},
    {"ENUMERATED value by number", MOD("E ::= ENUMERATED { a(1) }\nv E ::= 1"), 3, "written by name"},
    {"unknown enumeration", MOD("E ::= ENUMERATED { a(1) }\nv E ::= b"), 3, "undefined value 'b'"},
    {"SEQUENCE value", MOD("S ::= SEQUENCE { a INTEGER }\nv S ::= { a 1 }"), 3, "values of SEQUENCE types"},
    {"DEFAULT of the wrong kind", MOD("T ::= SEQUENCE { a BOOLEAN DEFAULT 3 }"), 2, "expected TRUE or FALSE"},
    {"unknown named bit", MOD("T ::= SEQUENCE { a BIT STRING { r(0) } DEFAULT { w } }"), 2, "not a named bit"},
    {"negative bit number", MOD("T ::= BIT STRING { a(-1) }"), 2, "bit numbers cannot be negative"},
    {"named number twice", MOD("T ::= INTEGER { a(1), a(2) }"), 2, "'a' is named twice"},
    {"number named twice", MOD("T ::= ENUMERATED { a(1), b(1) }"), 2, "the number 1 is named twice"},
    {"character string too long",
     MOD("v IA5String ::= \"0123456789012345678901234567890123456789012345678901234567890123456789"
         "0123456789012345678901234567890123456789012345678901234567890123456789"
         "0123456789012345678901234567890123456789012345678901234567890123456789"
         "0123456789012345678901234567890123456789012345678901234567890123456789\""),
     2, "limited to 255 characters"},
    {"IMPLICIT on a CHOICE", MOD("C ::= CHOICE { a NULL }\nT ::= [0] IMPLICIT C"), 3, "IMPLICIT cannot tag a CHOICE"},
    {"IMPLICIT on ANY", MOD("T ::= SEQUENCE { a [0] IMPLICIT ANY }"), 2, "IMPLICIT cannot tag a CHOICE or ANY"},
    {"tag clash in a CHOICE", MOD("T ::= CHOICE {\n  a INTEGER,\n  b INTEGER (0..5) }"), 4,
     "'b' and 'a' cannot be told apart in this CHOICE (tag [UNIVERSAL 2])"},
    {"clash through a nested CHOICE", MOD("C ::= CHOICE { x [1] NULL }\nT ::= CHOICE { a C, b [1] INTEGER }"), 3,
     "(tag [1])"},
    {"clash with an untagged ANY", MOD("T ::= CHOICE { a ANY, b NULL }"), 2, "an untagged ANY"},
    {"tag clash in a SET", MOD("T ::= SET { a [0] INTEGER, b [0] BOOLEAN }"), 2, "cannot be told apart in this SET"},
    {"OPTIONAL element clashes with the next", MOD("T ::= SEQUENCE { a INTEGER OPTIONAL, b INTEGER }"), 2,
     "cannot be told apart in this SEQUENCE"},
    {"duplicate alternative names", MOD("T ::= CHOICE { a [0] NULL, a [1] NULL }"), 2,
     "two components are called 'a'"},
    {"unnamed alternatives of one type", MOD("T ::= CHOICE { [0] INTEGER, [1] INTEGER }"), 2,
     "give them identifiers"},
    {"ANY DEFINED BY without table", MOD("T ::= SEQUENCE { k INTEGER, v ANY DEFINED BY k }"), 2,
     "needs its resolution table"},
    {"ANY DEFINED BY, no such member",
     MOD("A ::= NULL\nTb ::= RESOLUTION TABLE { 1 : A }\nT ::= SEQUENCE { v ANY DEFINED BY k RESOLVED BY Tb }"), 4,
     "no member 'k'"},
    {"ANY DEFINED BY before its member",
     MOD("A ::= NULL\nTb ::= RESOLUTION TABLE { 1 : A }\n"
         "T ::= SEQUENCE { v [0] ANY DEFINED BY k RESOLVED BY Tb, k INTEGER }"),
     4, "must come before"},
    {"ANY DEFINED BY a BOOLEAN",
     MOD("A ::= NULL\nTb ::= RESOLUTION TABLE { 1 : A }\nT ::= SEQUENCE { k BOOLEAN, v ANY DEFINED BY k RESOLVED BY Tb }"),
     4, "must be an INTEGER or OBJECT IDENTIFIER"},
    {"ANY DEFINED BY outside a SEQUENCE",
     MOD("A ::= NULL\nTb ::= RESOLUTION TABLE { 1 : A }\nT ::= ANY DEFINED BY k RESOLVED BY Tb"), 4,
     "must be a member of a SEQUENCE or SET"},
    {"table keys do not fit the member",
     MOD("A ::= NULL\nTb ::= RESOLUTION TABLE { 1 : A }\n"
         "T ::= SEQUENCE { k OBJECT IDENTIFIER, v ANY DEFINED BY k RESOLVED BY Tb }"),
     4, "has integer keys but member 'k' is an OBJECT IDENTIFIER"},
    {"resolved by a type", MOD("A ::= NULL\nT ::= SEQUENCE { k INTEGER, v ANY DEFINED BY k RESOLVED BY A }"), 3,
     "'A' is not a resolution table"},
    {"table with mixed keys", MOD("A ::= NULL\nTb ::= RESOLUTION TABLE {\n 1 : A,\n { 1 3 } : A }"), 5,
     "cannot mix integer and object identifier keys"},
    {"table key twice", MOD("A ::= NULL\nTb ::= RESOLUTION TABLE { 1 : A,\n x(1) : A }"), 4, "appears twice"},
    {"table object identifier key twice",
     MOD("A ::= NULL\nTb ::= RESOLUTION TABLE { { 1 3 } : A,\n { 1 3 6 } : A,\n { 1 3 } : A }"), 5, "appears twice"},
    {"table entry of an undefined type", MOD("Tb ::= RESOLUTION TABLE { 1 : Nowhere }"), 2, "undefined type 'Nowhere'"},
    {"table key of another kind", MOD("A ::= NULL\nTb ::= RESOLUTION TABLE { \"x\" : A }"), 3,
     "a resolution table key must be"},
    {"selection of a missing alternative", MOD("C ::= CHOICE { a NULL }\nT ::= SEQUENCE { s b < C }"), 3,
     "has no alternative 'b'"},
    {"selection from a SEQUENCE", MOD("S ::= SEQUENCE { a NULL }\nT ::= SEQUENCE { s a < S }"), 3,
     "does not select from a CHOICE"},
    {"selection from an imported CHOICE", MOD("IMPORTS C FROM Other;\nT ::= SEQUENCE { s a < C }"), 3,
     "CHOICE defined in this module"},
    {"constraint on a selection", MOD("C ::= CHOICE { a INTEGER }\nT ::= a < C (1..2)"), 3,
     "constraints on selection types"},
    {"macro", MOD("OBJECT-TYPE MACRO ::= BEGIN END"), 2, "macro definitions are not supported"},
    {"COMPONENTS OF", MOD("S ::= SEQUENCE { a NULL }\nT ::= SEQUENCE { COMPONENTS OF S }"), 3,
     "COMPONENTS OF is not supported"},
    {"extension marker", MOD("T ::= SEQUENCE { a NULL, ... }"), 2, "extension markers"},
    {"T61String", MOD("T ::= T61String"), 2, "T61String is not supported"},
    {"EXTERNAL", MOD("T ::= EXTERNAL"), 2, "EXTERNAL is not supported"},
    {"tag number too large", MOD("T ::= [2147483648] NULL"), 2, "tag number 2147483648 is too large"},
    {"import from itself", MOD("IMPORTS X FROM M;"), 2, "imports from itself"},
    {"imported twice", MOD("IMPORTS X FROM A\n X FROM B;"), 3, "'X' is imported twice"},
    {"imported and defined", MOD("IMPORTS X FROM A;\nX ::= NULL"), 2, "both imported and defined"},
    {"exported but undefined", MOD("EXPORTS Ghost;\nT ::= NULL"), 2, "'Ghost' is neither defined nor imported"},
    {"value from a module outside the sources", MOD("IMPORTS v FROM Far;\nw INTEGER ::= v"), 3,
     "module Far, which is not among the sources"},
};

TEST(OrvasncRefusals, EachBadSourceNamesFileLineAndFault) {
  for (const auto& c : kBadCases) {
    SCOPED_TRACE(c.what);
    auto r = orvasnc::compileTexts({{"bad.asn", c.source}});
    EXPECT_FALSE(r.ok);
    // A refused compilation must also return no bytes, so a caller cannot write half a file.
    EXPECT_TRUE(r.bytes.empty());
    // Built as "bad.asn:2: error: " for a row whose line is 2. It is compared against the start of
    // the message exactly.
    std::string prefix = "bad.asn:" + std::to_string(c.line) + ": error: ";
    EXPECT_EQ(r.error.substr(0, prefix.size()), prefix) << r.error;
    EXPECT_NE(r.error.find(c.message), std::string::npos) << r.error;
  }
}

// Faults that involve two modules are reported in the file that holds them.
TEST(OrvasncRefusals, FaultsBetweenModulesNameTheImportingFile) {
  // Lib exports only Open, so each row can contrast an exported symbol with Closed, which is
  // defined but not exported.
  const std::string lib = "Lib DEFINITIONS ::= BEGIN\nEXPORTS Open;\nOpen ::= NULL\nClosed ::= NULL\nEND\n";
  struct Row {
    const char* user;
    int line;
    const char* message;
  };
  const Row rows[] = {
      {"User DEFINITIONS ::= BEGIN\nIMPORTS\n Closed FROM Lib;\nEND\n", 3, "module Lib does not export 'Closed'"},
      {"User DEFINITIONS ::= BEGIN\nIMPORTS Gone FROM Lib;\nEND\n", 2, "module Lib does not define or import 'Gone'"},
      {"User DEFINITIONS ::= BEGIN\nT ::= Lib.Gone\nEND\n", 2, "module Lib does not define 'Gone'"},
      {"User DEFINITIONS ::= BEGIN\nT ::= SEQUENCE {\n a Lib.Closed }\nEND\n", 3, "module Lib does not export 'Closed'"},
      {"Lib DEFINITIONS ::= BEGIN\nEND\n", 1, "module Lib is defined twice"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.user);
    auto r = orvasnc::compileTexts({{"lib.asn", lib}, {"user.asn", row.user}});
    ASSERT_FALSE(r.ok);
    std::string prefix = "user.asn:" + std::to_string(row.line) + ": error: ";
    EXPECT_EQ(r.error.substr(0, prefix.size()), prefix) << r.error;
    EXPECT_NE(r.error.find(row.message), std::string::npos) << r.error;
  }
  // two modules that import the same symbol from each other
  auto cycle = orvasnc::compileTexts({{"a.asn", "A DEFINITIONS ::= BEGIN\nIMPORTS X FROM B;\nEND\n"},
                                      {"b.asn", "B DEFINITIONS ::= BEGIN\nIMPORTS X FROM A;\nEND\n"}});
  // Neither A nor B defines X, so following the imports leads back to where it began. The refusal
  // has to name X even though neither file states the problem on a line of its own.
  EXPECT_FALSE(cycle.ok);
  EXPECT_NE(cycle.error.find("the imports of 'X' form a circle"), std::string::npos) << cycle.error;
  // the same import is accepted when the symbol is exported or the module is absent
  EXPECT_TRUE(orvasnc::compileTexts({{"lib.asn", lib}, {"u.asn", "U DEFINITIONS ::= BEGIN\nIMPORTS Open FROM Lib;\nEND\n"}}).ok);
  // With Lib absent from the sources, importing Closed is not checked and is accepted. This
  // matches the unresolved import in SmallModuleFieldByField.
  EXPECT_TRUE(orvasnc::compileTexts({{"u.asn", "U DEFINITIONS ::= BEGIN\nIMPORTS Closed FROM Lib;\nEND\n"}}).ok);
}

// ------------------------------------------------------------------ the program

TEST(OrvasncCommand, SameSourcesGiveTheSameBytes) {
  // Runs the real binary twice with the same sources and different output paths. The two files
  // must then be equal byte for byte.
  TempDir dir;
  std::string args;
  for (const auto& s : snmpSources()) args += " '" + s + "'";
  ASSERT_EQ(runOrvasnc(dir, "-o '" + dir.file("one.dat") + "'" + args).status, 0);
  ASSERT_EQ(runOrvasnc(dir, "-o '" + dir.file("two.dat") + "'" + args).status, 0);
  auto one = readBytes(dir.file("one.dat"));
  // Rules out two equal but nearly empty outputs, such as two files that were never written and so
  // read back as empty.
  EXPECT_GT(one.size(), 100u);
  EXPECT_EQ(one, readBytes(dir.file("two.dat")));
  // and in process, for the larger set of test modules
  auto a = orvasnc::compileFiles(toolkitTestSources());
  // Repeats the comparison through the library entry point with the larger toolkit set, without
  // starting a process.
  auto b = orvasnc::compileFiles(toolkitTestSources());
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.bytes, b.bytes);
}

TEST(OrvasncCommand, RefusedSourceLeavesNoOutputFile) {
  TempDir dir;
  writeText(dir.file("good.asn"), MOD("T ::= NULL"));
  writeText(dir.file("bad.asn"), "N DEFINITIONS ::= BEGIN\nT ::= SEQUENCE {\n  a Undefined }\nEND\n");
  const std::string out = dir.file("out.dat");

  // a good compilation writes the file and leaves nothing else behind
  RunResult ok = runOrvasnc(dir, "-o '" + out + "' '" + dir.file("good.asn") + "'");
  EXPECT_EQ(ok.status, 0) << ok.err;
  // The file must exist before the refused run, so that the next check shows it is removed and not
  // merely never created.
  EXPECT_TRUE(fs::exists(out));

  // a refused one reports file:line and removes the stale output
  RunResult bad = runOrvasnc(dir, "-o '" + out + "' '" + dir.file("good.asn") + "' '" + dir.file("bad.asn") + "'");
  EXPECT_EQ(bad.status, 1);
  // The message carries the path exactly as it was given on the command line, followed by the line
  // number.
  EXPECT_NE(bad.err.find(dir.file("bad.asn") + ":3: error: undefined type 'Undefined'"), std::string::npos) << bad.err;
  EXPECT_FALSE(fs::exists(out));

  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  // Only the two sources and the stderr capture of runOrvasnc may remain. Any other file, such as
  // a leftover partial output, would show up in this list.
  EXPECT_EQ(left, (std::vector<std::string>{"bad.asn", "good.asn", "stderr.txt"}));
}

TEST(OrvasncCommand, UsageAndFileErrors) {
  TempDir dir;
  writeText(dir.file("good.asn"), MOD("T ::= NULL"));
  struct Row {
    std::string args;
    int status;
    std::string message;
  };
  // A wrong command line or an output that cannot be written exits with status 2, while an input
  // that cannot be read exits with 1. Each message is matched as a substring of standard error.
  const Row rows[] = {
      {"", 2, "usage: orvasnc -o <out.dat> <module.asn>..."},
      {"-o '" + dir.file("x.dat") + "'", 2, "usage:"},
      {"'" + dir.file("good.asn") + "'", 2, "usage:"},
      {"-q -o '" + dir.file("x.dat") + "' '" + dir.file("good.asn") + "'", 2, "unknown option -q"},
      {"-o '" + dir.file("x.dat") + "' '" + dir.file("missing.asn") + "'", 1,
       "error: cannot read " + dir.file("missing.asn") + ": No such file or directory"},
      {"-o '" + dir.file("no/such/dir/x.dat") + "' '" + dir.file("good.asn") + "'", 2, "error: cannot write"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args);
    RunResult r = runOrvasnc(dir, row.args);
    EXPECT_EQ(r.status, row.status);
    EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
  }
  // None of the rows may leave x.dat behind, including the rows that name it as the output path.
  EXPECT_FALSE(fs::exists(dir.file("x.dat")));
}

// ------------------------------------------------------------------ project modules

// The shapes that the SNMP library's message texts rely on.
TEST(OrvasncProjectModules, SnmpMessageShape) {
  // Each row is dumped with a RecordDumper for the module that holds it. A CHOICE nested in a
  // SEQUENCE appears inline as 4:data{...} within the dump of its parent.
  auto r = orvasnc::compileFiles(snmpSources());
  ASSERT_TRUE(r.ok) << r.error;
  auto f = decode(r.bytes);
  const auto* smi = moduleNamed(f, "RFC1155-SMI");
  const auto* snmp = moduleNamed(f, "RFC1157-SNMP");
  ASSERT_TRUE(smi && snmp);
  struct Row {
    const datreader::Module* module;
    const char* definition;
    const char* dump;
  };
  const Row rows[] = {
      {snmp, "MessageV1",
       "2:MessageV1 = 11:MessageV1{15 3:version{version-1=0}; 15 10:community; 15 4:data{"
       "0:get-request[ctx 0/2] 23:get-request->PDU; 0:get-next-request[ctx 1/2] 23:get-next-request->PDU; "
       "0:get-response[ctx 2/2] 23:get-response->PDU; 0:set-request[ctx 3/2] 23:set-request->PDU; "
       "0:trap[ctx 4/2] 23:trap->Trap-PDU}}"},
      {snmp, "PDU",
       "2:PDU = 11:PDU{15 3:request-id; 15 3:error-status{noError=0,tooBig=1,noSuchName=2,badValue=3,readOnly=4,"
       "genErr=5}; 15 3:error-index; 15 23:variable-bindings->VarBindList}"},
      {snmp, "Trap-PDU",
       "2:Trap-PDU = 11:Trap-PDU{15 20:enterprise; 15 24:agent-addr->RFC1155-SMI.IpAddress; 15 3:generic-trap{"
       "coldStart=0,warmStart=1,linkDown=2,linkUp=3,authenticationFailure=4,egpNeighborLoss=5,enterpriseSpecific=6}; "
       "15 3:specific-trap; 15 24:time-stamp->RFC1155-SMI.TimeTicks; 15 23:variable-bindings->VarBindList}"},
      {snmp, "VarBindList", "2:VarBindList = 12:VarBindList of 23:VarBind->VarBind"},
      {snmp, "VarBind",
       "2:VarBind = 11:VarBind{15 24:name->RFC1155-SMI.ObjectName; 15 4:content{24:value->RFC1155-SMI.ObjectSyntax; "
       "8:unSpecified}}"},
      {smi, "ObjectSyntax",
       "2:ObjectSyntax = 4:ObjectSyntax{3:integer; 10:string; 20:objectID; 23:ipAddress->IpAddress; "
       "23:counter->Counter; 23:gauge->Gauge; 23:timeticks->TimeTicks; 23:arbitrary->Opaque}"},
      {smi, "ObjectName", "2:ObjectName = 20:ObjectName"},
      {smi, "IpAddress", "2:IpAddress = 0:IpAddress[app 0/2] 10:IpAddress (size(n4))"},
      {smi, "Counter", "2:Counter = 0:Counter[app 1/2] 3:Counter"},
      {smi, "Gauge", "2:Gauge = 0:Gauge[app 2/2] 3:Gauge"},
      {smi, "TimeTicks", "2:TimeTicks = 0:TimeTicks[app 3/2] 3:TimeTicks"},
      {smi, "Opaque", "2:Opaque = 0:Opaque[app 4/2] 10:Opaque"},
      {smi, "internet", "39:internet = oid:2B0601"},
      {smi, "enterprises", "39:enterprises = oid:2B06010401"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.definition);
    datreader::RecordDumper d(f, *row.module);
    // Unlike the record cases, a layout fault here is not caught, so it ends the test with an
    // exception.
    EXPECT_EQ(d.dumpDefinition(d.find(row.definition)), row.dump);
  }
  std::vector<std::string> imports;
  for (const auto& i : snmp->imports)
    imports.push_back(datreader::poolString(f, i[0]) + "." + datreader::poolString(f, i[1]));
  // The imports must appear in source order, each as module.symbol read through its two pool
  // offsets.
  EXPECT_EQ(imports, (std::vector<std::string>{"RFC1155-SMI.ObjectName", "RFC1155-SMI.ObjectSyntax",
                                               "RFC1155-SMI.IpAddress", "RFC1155-SMI.TimeTicks"}));
}

// Together the toolkit's test modules use every record kind it reads, and
// every definition in them reads back without a layout fault.
TEST(OrvasncProjectModules, TestModulesCoverEveryRecordKind) {
  // The six files must yield the seven module names checked below, so at least one file defines
  // more than one module.
  auto r = orvasnc::compileFiles(toolkitTestSources());
  ASSERT_TRUE(r.ok) << r.error;
  auto f = decode(r.bytes);
  std::set<int> seen;
  for (const auto& m : f.modules) {
    datreader::RecordDumper d(f, m);
    for (uint32_t off : m.symbols) {
      try {
        // A layout fault is reported with the module's name and the loop goes on, so every faulty
        // definition is listed in one run.
        d.dumpDefinition(off);
      } catch (const std::exception& e) {
        ADD_FAILURE() << datreader::poolString(f, m.name) << ": " << e.what();
      }
    }
    // kindsSeen() gathers the kinds from every dump made by this one dumper, so merging once per
    // module covers all of its definitions.
    seen.insert(d.kindsSeen().begin(), d.kindsSeen().end());
  }
  std::set<int> all;
  // Requires every kind from 0 to 41 to appear, with none missing and none outside that range.
  for (int k = 0; k <= 41; ++k) all.insert(k);
  EXPECT_EQ(seen, all);
  for (const char* name : {"InformationFramework", "CMIP-1", "AttributeTableMod", "ParlaneTest-Kinds",
                           "ParlaneTest-Base", "ParlaneTest-Relay", "ParlaneTest-User"})
    EXPECT_TRUE(moduleNamed(f, name)) << name;
}

}  // namespace

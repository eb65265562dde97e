// datdump: prints a syntax metadata file in the notation of datreader.h,
// one line per top-level definition, with each module's imports and exports.
// A maintenance aid for looking at what orvasnc wrote; not installed.
// Usage: datdump <file.dat>
#include <fstream>
#include <iostream>
#include <iterator>

#include "datreader.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: datdump <file.dat>\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  datreader::File f;
  std::string error;
  if (!datreader::readDat(bytes, f, error)) {
    std::cerr << argv[1] << ": " << error << "\n";
    return 1;
  }
  std::cout << "version: " << f.version << "\npool: " << f.pool.size() << " bytes\n";
  try {
    for (const auto& m : f.modules) {
      std::cout << "\nmodule " << datreader::poolString(f, m.name) << " (attribute " << m.attribute << ", "
                << m.metatable.size() << " bytes)\n";
      for (const auto& i : m.imports)
        std::cout << "  import " << datreader::poolString(f, i[0]) << "." << datreader::poolString(f, i[1]) << "\n";
      for (const auto& e : m.exports)
        std::cout << "  export " << datreader::poolString(f, e[0]) << " @" << e[1] << "\n";
      datreader::RecordDumper d(f, m);
      for (uint32_t off : m.symbols) std::cout << "  @" << off << " " << d.dumpDefinition(off) << "\n";
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}

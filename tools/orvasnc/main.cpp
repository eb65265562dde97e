// orvasnc: the offline ASN.1 compiler of the build. It turns module source
// text into the syntax metadata file that the ASN.1 toolkit loads with
// readdatfile. All work is in compiler.cpp; this only passes the arguments.
// Usage: orvasnc -o <out.dat> <module.asn>...
#include <iostream>
#include <string>
#include <vector>

#include "compiler.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return orvasnc::runCompiler(args, std::cerr);
}

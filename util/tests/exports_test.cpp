// Checks that liborv.so exports every function and variable of its interface under
// its plain C name, as a program loading it by name would look them up.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

namespace {

const char* const kExports[] = {
    // arrays
    "sdacreat", "sdadest", "sdawrit", "sdaread", "sdynarray_fgets", "dnacreat", "dnadest",
    "dareset", "dnawrit", "dnaapp", "dnaread", "dynarray_dup", "dacursor_init_offset", "dacdel",
    "dacinb", "dcaina", "dacmove", "dcacomp", "dcacont", "dcaswap", "daccopy",
    // hash tables
    "h_create", "hash_set_option", "hash_test_option", "h_add", "h_delete", "h_search", "h_itkey",
    "hash_iterate_delete", "h_iterat", "h_peekmi", "h_delmin", "h_empty", "h_length", "h_resze",
    "hash_reset", "h_destro", "hash_dup", "hash_equal", "h_statis", "hash_errno",
    "hash_default_option_flags",
    // heaps
    "hp_create", "hp_destroy", "heap_reset", "heap_set_option", "heap_test_option", "hp_add",
    "hp_peek_min", "hp_delmin", "hp_search", "hp_delete", "hp_itkey", "hp_itd", "hp_iterate",
    "hp_empty", "hp_length", "heap_dup", "heap_equal", "heap_dump", "heapsrch_errno",
    "heap_default_option_flags",
    // conversions
    "XXXXCOVA", "XXXXCOVB", "XXXXCOVC", "BinaryField2CharString", "CharField2BinaryField",
    "Char2BinaryByte", "HexCharField2Long", "DecCharField2Long", "Long2DecCharString",
    "CharField2CharString", "UpperCaseChar", "UpperCaseField", "XXXXCOCB", "XXXXCOCA",
};

TEST(Exports, EveryInterfaceNameResolves) {
  void* library = dlopen(PARLANE_RUN_DIR "/liborv.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const char* name : kExports) EXPECT_NE(dlsym(library, name), nullptr) << name;
  // internal helpers stay private
  EXPECT_EQ(dlsym(library, "_ZN3orv9growToFitERPcRjm"), nullptr);
  dlclose(library);
}

}  // namespace

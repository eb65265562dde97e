# Helpers that keep each target a single line in the subsystem CMakeLists.
#
#   parlane_library(NAME SOURCES... [LIBS ...] [PUBLIC_INCLUDE dir])
#       a shared library lib<NAME>.so in the runtime directory
#   parlane_static(NAME SOURCES... [LIBS ...])
#       a static library
#   parlane_program(NAME SOURCES... [LIBS ...])
#       a program in the runtime directory
#   parlane_droplet(NAME SOURCES... [LIBS ...] [TEST])
#       a droplet <NAME>.dll in Droplets/ (TEST: in the test droplet directory)
#   parlane_test(NAME SOURCES... [LIBS ...] [LABEL unit|integration|browser|fuzz-smoke])
#       a GoogleTest program registered with CTest (built by default only when
#       its name matches PARLANE_TEST_FILTER, where that is set)
#   parlane_runtime_file(SRC DEST)
#       copy a data file into the runtime directory at build time

include(CMakeParseArguments)

set(PARLANE_TEST_DROPLET_DIR ${CMAKE_BINARY_DIR}/test-droplets)

function(parlane_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${A_SOURCES} ${A_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PUBLIC ${A_LIBS})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${PARLANE_RUN_DIR}
    BUILD_RPATH "$ORIGIN")
endfunction()

function(parlane_static name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES} ${A_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PUBLIC ${A_LIBS})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

function(parlane_program name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES} ${A_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${PARLANE_RUN_DIR}
    BUILD_RPATH "$ORIGIN")
endfunction()

function(parlane_droplet name)
  cmake_parse_arguments(A "TEST" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${A_SOURCES} ${A_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  if(A_TEST)
    set(out ${PARLANE_TEST_DROPLET_DIR})
  else()
    set(out ${PARLANE_DROPLET_DIR})
  endif()
  # Only the entry point "JumpProc__Fv" is exported: droplets are opened with
  # global binding, and hidden symbols keep one droplet's functions from
  # binding to another's. Without unique symbols a closed droplet really
  # leaves the process, so a replaced file is loaded afresh.
  target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX ".dll"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${out}
    BUILD_RPATH "$ORIGIN/..:${PARLANE_RUN_DIR}")
endfunction()

function(parlane_test name)
  cmake_parse_arguments(A "" "LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT A_LABEL)
    set(A_LABEL unit)
  endif()
  # A tree that runs only some tests (PARLANE_TEST_FILTER) leaves the others
  # out of its default build; they stay known to CTest.
  set(exclude "")
  if(PARLANE_TEST_FILTER AND NOT name MATCHES "${PARLANE_TEST_FILTER}")
    set(exclude EXCLUDE_FROM_ALL)
  endif()
  add_executable(${name} ${exclude} ${A_SOURCES} ${A_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  # The tests' own code may be compiled with other options than the code under
  # test (PARLANE_TEST_OPT, e.g. -O0 in the instrumented trees, where it halves
  # their compile time).
  if(PARLANE_TEST_OPT)
    target_compile_options(${name} PRIVATE ${PARLANE_TEST_OPT})
  endif()
  target_compile_definitions(${name} PRIVATE
    PARLANE_RUN_DIR="${PARLANE_RUN_DIR}"
    PARLANE_TEST_DROPLET_DIR="${PARLANE_TEST_DROPLET_DIR}"
    PARLANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    PARLANE_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set_target_properties(${name} PROPERTIES BUILD_RPATH "${PARLANE_RUN_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  # Tests that start processes take longest; a parallel run starts them first
  # so that none of them is left to run alone at the end.
  set(cost 1)
  if(A_LABEL STREQUAL "integration" OR A_LABEL STREQUAL "browser")
    set(cost 30)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS ${A_LABEL} TIMEOUT 600 COST ${cost})
endfunction()

function(parlane_runtime_file src dest)
  get_filename_component(abs ${src} ABSOLUTE)
  set(out ${PARLANE_RUN_DIR}/${dest})
  string(MAKE_C_IDENTIFIER "rt_${dest}" tgt)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E copy ${abs} ${out}
    DEPENDS ${abs} COMMENT "runtime: ${dest}")
  add_custom_target(${tgt} ALL DEPENDS ${out})
endfunction()

#   parlane_asn1_compile(NAME OUTPUT file SOURCES a.asn b.asn ...)
#       compile ASN.1 module sources into one syntax metadata file with the
#       offline compiler `orvasnc` (tools/orvasnc); NAME is the custom target.
#       A relative OUTPUT is taken inside the runtime directory.
function(parlane_asn1_compile name)
  cmake_parse_arguments(A "" "OUTPUT" "SOURCES" ${ARGN})
  if(IS_ABSOLUTE ${A_OUTPUT})
    set(out ${A_OUTPUT})
  else()
    set(out ${PARLANE_RUN_DIR}/${A_OUTPUT})
  endif()
  set(srcs)
  foreach(s ${A_SOURCES})
    get_filename_component(abs ${s} ABSOLUTE)
    list(APPEND srcs ${abs})
  endforeach()
  add_custom_command(OUTPUT ${out}
    COMMAND orvasnc -o ${out} ${srcs}
    DEPENDS orvasnc ${srcs}
    COMMENT "orvasnc: ${out}")
  add_custom_target(${name} ALL DEPENDS ${out})
endfunction()

find_package(GTest REQUIRED)
include(GoogleTest)

# nitwitzer_test(NAME SOURCES a.cpp ... LIBS lib ... [LABELS l ...])
# One GoogleTest executable; every test in it becomes a CTest test. The label
# "tsan" marks tests that also run under ThreadSanitizer.
function(nitwitzer_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE
    NITWITZER_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    NITWITZER_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # A hang guard, far above the slowest test (about 30 s): a test stuck on a
  # display server fails, and gets its second run, instead of holding the run.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300 LABELS "${ARG_LABELS}")
endfunction()

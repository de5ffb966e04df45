# Shared compile settings and the one helper every test uses.

# Warnings for the project's own C++ code (not for SQLite's amalgamation).
# GCC and clang only: the sources use their attributes and pragmas.
add_library(quintera_warnings INTERFACE)
target_compile_options(quintera_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
  -Wconversion -Wsign-conversion -Wold-style-cast)
# GCC 12 reports -Wrestrict inside libstdc++'s std::basic_string
# concatenation at -O2 and above, a known false positive.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND
   CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(quintera_warnings INTERFACE -Wno-restrict)
endif()
if(QUINTERA_WERROR)
  target_compile_options(quintera_warnings INTERFACE -Werror)
endif()

# Sanitizers apply to C++ only: the amalgamation stays optimized and plain so
# it is built once per toolchain and costs the tests no time.
if(QUINTERA_SANITIZE)
  add_compile_options(
    "$<$<COMPILE_LANGUAGE:CXX>:-fsanitize=address,undefined,float-cast-overflow;-fno-omit-frame-pointer;-fno-sanitize-recover=all>")
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()

# ThreadSanitizer, for the thread tests (scripts/tsan.sh); like the other
# sanitizers, on the C++ code only.
if(QUINTERA_TSAN)
  add_compile_options(
    "$<$<COMPILE_LANGUAGE:CXX>:-fsanitize=thread;-fno-omit-frame-pointer>")
  add_link_options(-fsanitize=thread)
endif()

# The fuzz harnesses (fuzz/): the project's C++ code carries libFuzzer's
# coverage instrumentation; the harnesses link the fuzzer's main.
if(QUINTERA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QUINTERA_FUZZ needs clang (libFuzzer); use the fuzz preset")
  endif()
  add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:-fsanitize=fuzzer-no-link>")
endif()

# Every GoogleTest executable is one CTest test: its cases share a process
# (a case that changes process-wide state puts it back; the engine binding
# has a reset for that, tests/support/folder_loader.h), which under Wine
# saves a Wine start per case. QUINTERA_TEST_PER_CASE=ON registers one CTest
# test per case instead, to run or time one case alone (in cross builds the
# cases are listed when CTest starts, a Wine run per executable).
option(QUINTERA_TEST_PER_CASE
       "One CTest test per GoogleTest case (else one per executable)" OFF)

# The fixture every test under Wine requires: the prefix complete and set up
# the way the tests expect, and one Wine session for the run
# (cmake/wine_prefix.sh). A test that runs a Wine
# program without it may start while the prefix is still being made; the
# test wine.fixture fails the run when one does.
function(_quintera_wine_prefix_fixture)
  get_property(defined GLOBAL PROPERTY _QUINTERA_WINE_FIXTURE)
  if(defined)
    return()
  endif()
  set_property(GLOBAL PROPERTY _QUINTERA_WINE_FIXTURE ON)
  find_program(QUINTERA_BASH bash REQUIRED)
  add_test(NAME wine.prefix
           COMMAND ${QUINTERA_BASH} ${PROJECT_SOURCE_DIR}/cmake/wine_prefix.sh
                   begin ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_tests_properties(wine.prefix PROPERTIES FIXTURES_SETUP wine_prefix
                       TIMEOUT 600)
  add_test(NAME wine.session_end
           COMMAND ${QUINTERA_BASH} ${PROJECT_SOURCE_DIR}/cmake/wine_prefix.sh
                   end ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_tests_properties(wine.session_end PROPERTIES
                       FIXTURES_CLEANUP wine_prefix TIMEOUT 120)
  # Every test that names the prefix requires the fixture.
  add_test(NAME wine.fixture
           COMMAND ${CMAKE_COMMAND} -DCTEST=${CMAKE_CTEST_COMMAND}
                   -DBUILD_DIR=${CMAKE_BINARY_DIR}
                   -DPREFIX=${QUINTERA_WINEPREFIX}
                   -P ${PROJECT_SOURCE_DIR}/cmake/check_wine_fixture.cmake)
endfunction()

# quintera_wine_test(TEST...): tests that run a program under Wine (other
# than through quintera_add_test, which does this itself) require the
# prefix fixture. Nothing in other builds.
function(quintera_wine_test)
  if(WIN32 AND CMAKE_HOST_UNIX AND CMAKE_CROSSCOMPILING_EMULATOR)
    _quintera_wine_prefix_fixture()
    foreach(test IN LISTS ARGN)
      set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED wine_prefix)
    endforeach()
  endif()
endfunction()

# quintera_add_test(NAME SOURCES... [LIBS libs...])
# A GoogleTest executable and its CTest test (see QUINTERA_TEST_PER_CASE).
function(quintera_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE quintera_core quintera_warnings
                        GTest::gtest_main GTest::gmock ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  set(tmp "${CMAKE_BINARY_DIR}/tmp")
  set(fixture "")
  if(WIN32 AND CMAKE_HOST_UNIX AND CMAKE_CROSSCOMPILING_EMULATOR)
    # Wine maps the Unix root to drive Z:.
    set(tmp "Z:${tmp}")
    _quintera_wine_prefix_fixture()
    set(fixture FIXTURES_REQUIRED wine_prefix)
  endif()
  if(QUINTERA_TEST_PER_CASE)
    if(CMAKE_CROSSCOMPILING)
      # The first listing may create the Wine prefix (10-20 s).
      set(discovery DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 180)
    else()
      set(discovery DISCOVERY_TIMEOUT 60)
    endif()
    gtest_discover_tests(${name} ${discovery}
                         PROPERTIES ENVIRONMENT "QUINTERA_TEST_TMP=${tmp}" ${fixture})
  else()
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES TIMEOUT 600
                         ENVIRONMENT "QUINTERA_TEST_TMP=${tmp}" ${fixture})
  endif()
endfunction()

# quintera_split_debug_info(TARGET...)
# Optimized builds of shipped Windows DLLs: after linking, the debug
# information moves into <file>.debug beside the DLL (objcopy
# --only-keep-debug) and the DLL is stripped, keeping a .gnu_debuglink that
# names the file, so a debugger pointed at the build finds the symbols while
# what ships carries none. Debug builds keep their debug information inline.
function(quintera_split_debug_info)
  if(NOT WIN32 OR NOT CMAKE_OBJCOPY OR CMAKE_BUILD_TYPE STREQUAL "Debug" OR
     CMAKE_BUILD_TYPE STREQUAL "")
    return()
  endif()
  foreach(target IN LISTS ARGN)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE_NAME:${target}>
              $<TARGET_FILE_NAME:${target}>.debug
      COMMAND ${CMAKE_OBJCOPY} --strip-all
              --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug
              $<TARGET_FILE_NAME:${target}>
      WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
      COMMENT "Debug information of ${target} into $<TARGET_FILE_NAME:${target}>.debug"
      VERBATIM)
  endforeach()
endfunction()

# Shared compile settings and the one helper every test uses.

# Warnings for the project's own C++ code (not for SQLite's amalgamation).
add_library(quintera_warnings INTERFACE)
if(MSVC)
  target_compile_options(quintera_warnings INTERFACE /W4)
else()
  target_compile_options(quintera_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
  if(QUINTERA_WERROR)
    target_compile_options(quintera_warnings INTERFACE -Werror)
  endif()
endif()

# Sanitizers apply to C++ only: the amalgamation stays optimized and plain so
# it is built once per toolchain and costs the tests no time.
if(QUINTERA_SANITIZE)
  add_compile_options(
    "$<$<COMPILE_LANGUAGE:CXX>:-fsanitize=address,undefined;-fno-omit-frame-pointer;-fno-sanitize-recover=all>")
  add_link_options(-fsanitize=address,undefined)
endif()

# quintera_add_test(NAME SOURCES... [LIBS libs...])
# A GoogleTest executable whose cases CTest runs one process each, so that
# process-wide state (the engine binding cache) starts fresh in every case.
# In a cross build the tests run under an emulator (Wine), where a process
# start costs seconds: there the executable is one CTest test running all
# its cases.
function(quintera_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE quintera_core quintera_warnings
                        GTest::gtest_main GTest::gmock ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(CMAKE_CROSSCOMPILING)
    # Wine maps the Unix root to drive Z:.
    set(tmp "${CMAKE_BINARY_DIR}/tmp")
    if(WIN32 AND CMAKE_HOST_UNIX)
      set(tmp "Z:${tmp}")
    endif()
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES TIMEOUT 600
                         ENVIRONMENT "QUINTERA_TEST_TMP=${tmp}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "QUINTERA_TEST_TMP=${CMAKE_BINARY_DIR}/tmp")
  endif()
endfunction()

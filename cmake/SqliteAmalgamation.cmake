# SQLite compiled from the 3.53.2 amalgamation, once per build tree.
#
# Defines:
#   QUINTERA_SQLITE_DIR       cache path: folder holding sqlite3.c and sqlite3.h
#                             (default: $ENV{QUINTERA_SQLITE_DIR}, else
#                             ${XDG_CACHE_HOME:-$HOME/.cache}/quintera/sqlite-3.53.2);
#                             scripts/fetch-sqlite.sh fills it when the files
#                             are absent.
#   QUINTERA_SQLITE_OPTIONS   the compile-time options of our SQLite build
#                             (global property of the same name as well).
#   QUINTERA_SQLITE_RENAMES   the four SQLite names that collide with the
#                             engine library's exports, renamed.
#   quintera_sqlite_library(<name> [RENAMED] [OPTIONS <defs>...])
#                             a static library of the amalgamation, C only, -O2
#                             in every build type, hidden visibility. RENAMED
#                             adds QUINTERA_SQLITE_RENAMES. The definitions are
#                             PUBLIC so code including sqlite3.h sees the same
#                             configuration (and the same renames).
#   quintera_sqlite_engine    the amalgamation with QUINTERA_SQLITE_OPTIONS,
#                             renamed: what the engine library links.
#   sqlite3_raw               (QUINTERA_BENCHMARKS only) the same build with
#                             SQLite's own names, for benchmarks of the raw C
#                             API.

set(_quintera_sqlite_version 3.53.2)
if(DEFINED ENV{QUINTERA_SQLITE_DIR} AND NOT "$ENV{QUINTERA_SQLITE_DIR}" STREQUAL "")
  set(_quintera_sqlite_default "$ENV{QUINTERA_SQLITE_DIR}")
elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(_quintera_sqlite_default "$ENV{XDG_CACHE_HOME}/quintera/sqlite-${_quintera_sqlite_version}")
else()
  set(_quintera_sqlite_default "$ENV{HOME}/.cache/quintera/sqlite-${_quintera_sqlite_version}")
endif()
set(QUINTERA_SQLITE_DIR "${_quintera_sqlite_default}" CACHE PATH
    "Folder holding the SQLite ${_quintera_sqlite_version} amalgamation (sqlite3.c, sqlite3.h)")

if(NOT EXISTS "${QUINTERA_SQLITE_DIR}/sqlite3.c" OR NOT EXISTS "${QUINTERA_SQLITE_DIR}/sqlite3.h")
  message(STATUS "Fetching the SQLite ${_quintera_sqlite_version} amalgamation into ${QUINTERA_SQLITE_DIR}")
  find_program(QUINTERA_SH sh REQUIRED)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "QUINTERA_SQLITE_DIR=${QUINTERA_SQLITE_DIR}"
            ${QUINTERA_SH} "${PROJECT_SOURCE_DIR}/scripts/fetch-sqlite.sh"
    RESULT_VARIABLE _quintera_sqlite_fetch)
  if(NOT _quintera_sqlite_fetch EQUAL 0)
    message(FATAL_ERROR "scripts/fetch-sqlite.sh failed (${_quintera_sqlite_fetch}); "
                        "place sqlite3.c and sqlite3.h in QUINTERA_SQLITE_DIR by hand")
  endif()
endif()

# Chosen by bench/sqlite_build (figures in sqlite3vb/README.md). Double-quoted
# string literals stay enabled: client SQL written for older engines uses them.
set(QUINTERA_SQLITE_OPTIONS
  SQLITE_DEFAULT_MEMSTATUS=0
  SQLITE_THREADSAFE=2
  SQLITE_OMIT_SHARED_CACHE
  SQLITE_USE_URI=0
  SQLITE_OMIT_DEPRECATED
  SQLITE_LIKE_DOESNT_MATCH_BLOBS
  SQLITE_ENABLE_FTS5
  SQLITE_ENABLE_MATH_FUNCTIONS)
set_property(GLOBAL PROPERTY QUINTERA_SQLITE_OPTIONS "${QUINTERA_SQLITE_OPTIONS}")

set(QUINTERA_SQLITE_RENAMES
  sqlite3_open=quintera_sqlite3_open
  sqlite3_close=quintera_sqlite3_close
  sqlite3_last_insert_rowid=quintera_sqlite3_last_insert_rowid
  sqlite3_changes=quintera_sqlite3_changes)

find_package(Threads REQUIRED)

function(quintera_sqlite_library name)
  cmake_parse_arguments(ARG "RENAMED" "" "OPTIONS" ${ARGN})
  add_library(${name} STATIC "${QUINTERA_SQLITE_DIR}/sqlite3.c")
  target_include_directories(${name} SYSTEM PUBLIC "${QUINTERA_SQLITE_DIR}")
  target_compile_definitions(${name} PUBLIC ${ARG_OPTIONS})
  if(ARG_RENAMED)
    target_compile_definitions(${name} PUBLIC ${QUINTERA_SQLITE_RENAMES})
  endif()
  # SQLite's asserts need SQLITE_DEBUG anyway; NDEBUG keeps the build the same
  # in every build type.
  target_compile_definitions(${name} PRIVATE NDEBUG)
  if(UNIX)
    # Without HAVE_USLEEP the busy handler sleeps in whole seconds.
    target_compile_definitions(${name} PRIVATE
      HAVE_USLEEP=1 HAVE_LOCALTIME_R=1 HAVE_GMTIME_R=1)
  endif()
  set_target_properties(${name} PROPERTIES
    C_VISIBILITY_PRESET hidden
    POSITION_INDEPENDENT_CODE ON)
  # Optimized even in debug builds: the amalgamation takes ~35 s to compile and
  # is nobody's code under test. Later flags win, so -O2 overrides -O0/-O3.
  target_compile_options(${name} PRIVATE -O2 -g0 -w)
  target_link_libraries(${name} PUBLIC Threads::Threads ${CMAKE_DL_LIBS})
  if(UNIX)
    target_link_libraries(${name} PUBLIC m)
  endif()
endfunction()

quintera_sqlite_library(quintera_sqlite_engine RENAMED OPTIONS ${QUINTERA_SQLITE_OPTIONS})
if(QUINTERA_BENCHMARKS)
  quintera_sqlite_library(sqlite3_raw OPTIONS ${QUINTERA_SQLITE_OPTIONS})
endif()

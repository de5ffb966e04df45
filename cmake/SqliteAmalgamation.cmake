# SQLite compiled from an amalgamation, once per build tree.
#
# Two sources, each fetched through npm into a cache folder when absent:
#   QUINTERA_SQLITE3MC_DIR    cache path: the SQLite3 Multiple Ciphers 2.4.0
#                             amalgamation (SQLite 3.53.4 with page encryption;
#                             scripts/fetch-sqlite3mc.sh; default:
#                             $ENV{QUINTERA_SQLITE3MC_DIR}, else
#                             ${XDG_CACHE_HOME:-$HOME/.cache}/quintera/sqlite3mc-2.4.0-3.53.4).
#   QUINTERA_SQLITE_DIR       cache path: the official SQLite 3.53.2
#                             amalgamation (scripts/fetch-sqlite.sh; default:
#                             $ENV{QUINTERA_SQLITE_DIR}, else
#                             ${XDG_CACHE_HOME:-$HOME/.cache}/quintera/sqlite-3.53.2).
#                             Fetched only where something compiles it: with
#                             QUINTERA_SQLITE_CIPHERS=OFF, and for the tests on
#                             the host.
#
# Defines:
#   QUINTERA_SQLITE_CIPHERS   option (ON): the engine is compiled from the
#                             cipher amalgamation; OFF compiles it from the
#                             official one (no encrypted files).
#   QUINTERA_SQLITE_ENGINE_DIR  the folder the engine's amalgamation comes from
#                             (for the cipher build: the download with the fixes
#                             of cmake/Sqlite3mcFixes.cmake, in the build tree).
#   QUINTERA_SQLITE_VERSION   the SQLite version the engine is compiled from.
#   QUINTERA_SQLITE_OPTIONS   the compile-time options of our SQLite build
#                             (global property of the same name as well).
#   QUINTERA_SQLITE_CIPHER_OPTIONS  what the cipher amalgamation adds to them.
#   QUINTERA_SQLITE_RENAMES   the four SQLite names that collide with the
#                             engine library's exports, renamed.
#   quintera_sqlite_library(<name> [RENAMED] [OFFICIAL] [FAST_COMPILE]
#                           [OPTIONS <defs>...])
#                             a static library of the engine's amalgamation
#                             (OFFICIAL: of the official one), C only, -O2 in
#                             every build type (FAST_COMPILE: -O0, for a
#                             reference nobody times), hidden visibility.
#                             RENAMED adds QUINTERA_SQLITE_RENAMES. The
#                             definitions are PUBLIC so code including
#                             sqlite3.h sees the same configuration (and the
#                             same renames).
#   quintera_sqlite_engine    the engine's amalgamation with
#                             QUINTERA_SQLITE_OPTIONS, renamed: what the engine
#                             library links.
#   sqlite3_raw               (QUINTERA_BENCHMARKS only) the same build with
#                             SQLite's own names, for benchmarks of the raw C
#                             API.
#   sqlite3_reference         (host tests, not sanitizer builds) the official
#                             amalgamation with the same options and SQLite's
#                             own names, compiled without optimization: what
#                             the engine's plain files are compared with.
#
# The cipher code's cost on plain files is measured against a build tree
# configured with -DQUINTERA_SQLITE_CIPHERS=OFF (sqlite3vb/README.md).

option(QUINTERA_SQLITE_CIPHERS
       "Compile the engine from the SQLite3 Multiple Ciphers amalgamation (encrypted files)" ON)

# _quintera_sqlite_source(VAR FOLDER SCRIPT DOC): the cache path VAR (default
# from the environment variable VAR, else the cache folder named FOLDER),
# filled by scripts/SCRIPT when the two files are absent.
function(_quintera_sqlite_source var folder script doc)
  if(DEFINED ENV{${var}} AND NOT "$ENV{${var}}" STREQUAL "")
    set(default "$ENV{${var}}")
  elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(default "$ENV{XDG_CACHE_HOME}/quintera/${folder}")
  else()
    set(default "$ENV{HOME}/.cache/quintera/${folder}")
  endif()
  set(${var} "${default}" CACHE PATH "${doc}")
  set(dir "${${var}}")
  if(NOT EXISTS "${dir}/sqlite3.c" OR NOT EXISTS "${dir}/sqlite3.h")
    message(STATUS "Fetching the ${folder} amalgamation into ${dir}")
    find_program(QUINTERA_SH sh REQUIRED)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env "${var}=${dir}"
              ${QUINTERA_SH} "${PROJECT_SOURCE_DIR}/scripts/${script}"
      RESULT_VARIABLE fetched)
    if(NOT fetched EQUAL 0)
      message(FATAL_ERROR "scripts/${script} failed (${fetched}); "
                          "place sqlite3.c and sqlite3.h in ${var} by hand")
    endif()
  endif()
endfunction()

# The official amalgamation is compiled by the host's tests (the reference
# the engine's plain files are compared with) and by the engine when the
# cipher build is switched off.
set(_quintera_need_official OFF)
if(NOT QUINTERA_SQLITE_CIPHERS OR
   (QUINTERA_TESTS AND NOT CMAKE_CROSSCOMPILING AND NOT QUINTERA_SANITIZE AND
    NOT QUINTERA_TSAN))
  set(_quintera_need_official ON)
endif()
if(_quintera_need_official)
  _quintera_sqlite_source(QUINTERA_SQLITE_DIR sqlite-3.53.2 fetch-sqlite.sh
    "Folder holding the official SQLite 3.53.2 amalgamation (sqlite3.c, sqlite3.h)")
endif()
if(QUINTERA_SQLITE_CIPHERS)
  _quintera_sqlite_source(QUINTERA_SQLITE3MC_DIR sqlite3mc-2.4.0-3.53.4 fetch-sqlite3mc.sh
    "Folder holding the SQLite3 Multiple Ciphers 2.4.0 amalgamation (sqlite3.c, sqlite3.h)")
  include(Sqlite3mcFixes)
  quintera_sqlite3mc_fixed(QUINTERA_SQLITE_ENGINE_DIR "${QUINTERA_SQLITE3MC_DIR}")
  set(QUINTERA_SQLITE_VERSION 3.53.4)
else()
  set(QUINTERA_SQLITE_ENGINE_DIR "${QUINTERA_SQLITE_DIR}")
  set(QUINTERA_SQLITE_VERSION 3.53.2)
endif()
# In the cache too, for scripts that compile against the engine's SQLite
# (scripts/bench-scripts.sh).
set(QUINTERA_SQLITE_ENGINE_DIR "${QUINTERA_SQLITE_ENGINE_DIR}" CACHE INTERNAL
    "Folder of the amalgamation the engine is compiled from")
# Visible to every folder (the tests check the version the engine reports).
set(QUINTERA_SQLITE_VERSION "${QUINTERA_SQLITE_VERSION}" CACHE INTERNAL
    "SQLite version the engine is compiled from")

# Chosen by bench/sqlite_build (figures and the reasons for each option in
# sqlite3vb/README.md). None of them changes what SQL that ran before does:
# double-quoted string literals stay enabled (client SQL written for older
# engines uses them), foreign keys stay off by default, names stay paths.
set(QUINTERA_SQLITE_OPTIONS
  SQLITE_DEFAULT_MEMSTATUS=0
  SQLITE_THREADSAFE=2
  SQLITE_OMIT_SHARED_CACHE
  SQLITE_USE_URI=0
  SQLITE_OMIT_DEPRECATED
  SQLITE_LIKE_DOESNT_MATCH_BLOBS
  # Modules and functions users expect of a full build.
  SQLITE_ENABLE_FTS3
  SQLITE_ENABLE_FTS3_PARENTHESIS
  SQLITE_ENABLE_FTS4
  SQLITE_ENABLE_FTS5
  SQLITE_ENABLE_RTREE
  SQLITE_ENABLE_GEOPOLY
  SQLITE_ENABLE_DBSTAT_VTAB
  SQLITE_ENABLE_MATH_FUNCTIONS
  SQLITE_ENABLE_PERCENTILE
  SQLITE_SOUNDEX
  SQLITE_ENABLE_STAT4)
set_property(GLOBAL PROPERTY QUINTERA_SQLITE_OPTIONS "${QUINTERA_SQLITE_OPTIONS}")

# The cipher amalgamation: RC4 is broken as a cipher and only reads files of
# a legacy tool, so it is left out; every other scheme stays selectable by
# PRAGMA cipher, with ChaCha20-Poly1305 the default.
set(QUINTERA_SQLITE_CIPHER_OPTIONS HAVE_CIPHER_RC4=0)
# 32-bit x86 GCC cannot compile the AEGIS cipher's AES-NI code (its
# intrinsics headers need types the target lacks); AEGIS then runs its
# portable code, same cipher and same files, only slower.
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^([iI].86|[xX]86)$")
  list(APPEND QUINTERA_SQLITE_CIPHER_OPTIONS AEGIS_OMIT_AES_HARDWARE_SUPPORT)
endif()

set(QUINTERA_SQLITE_RENAMES
  sqlite3_open=quintera_sqlite3_open
  sqlite3_close=quintera_sqlite3_close
  sqlite3_last_insert_rowid=quintera_sqlite3_last_insert_rowid
  sqlite3_changes=quintera_sqlite3_changes)

find_package(Threads REQUIRED)

function(quintera_sqlite_library name)
  cmake_parse_arguments(ARG "RENAMED;OFFICIAL;FAST_COMPILE" "" "OPTIONS" ${ARGN})
  if(ARG_OFFICIAL)
    set(dir "${QUINTERA_SQLITE_DIR}")
  else()
    set(dir "${QUINTERA_SQLITE_ENGINE_DIR}")
  endif()
  add_library(${name} STATIC "${dir}/sqlite3.c")
  target_include_directories(${name} SYSTEM PUBLIC "${dir}")
  target_compile_definitions(${name} PUBLIC ${ARG_OPTIONS})
  if(QUINTERA_SQLITE_CIPHERS AND NOT ARG_OFFICIAL)
    target_compile_definitions(${name} PUBLIC ${QUINTERA_SQLITE_CIPHER_OPTIONS})
  endif()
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
  # Optimized even in debug builds: the amalgamation takes ~45 s to compile and
  # is nobody's code under test. Later flags win, so -O2 overrides -O0/-O3.
  if(ARG_FAST_COMPILE)
    target_compile_options(${name} PRIVATE -O0 -g0 -w)
  else()
    target_compile_options(${name} PRIVATE -O2 -g0 -w)
  endif()
  target_link_libraries(${name} PUBLIC Threads::Threads ${CMAKE_DL_LIBS})
  if(UNIX)
    target_link_libraries(${name} PUBLIC m)
  endif()
endfunction()

quintera_sqlite_library(quintera_sqlite_engine RENAMED OPTIONS ${QUINTERA_SQLITE_OPTIONS})
if(QUINTERA_TESTS AND NOT CMAKE_CROSSCOMPILING AND NOT QUINTERA_SANITIZE AND
   NOT QUINTERA_TSAN)
  quintera_sqlite_library(sqlite3_reference OFFICIAL FAST_COMPILE
                          OPTIONS ${QUINTERA_SQLITE_OPTIONS})
endif()
if(QUINTERA_BENCHMARKS)
  quintera_sqlite_library(sqlite3_raw OPTIONS ${QUINTERA_SQLITE_OPTIONS})
endif()

# cmake -DLIBRARY=<file> -DTOOL=<nm or objdump> -DFORMAT=elf|pe -P check_exports.cmake
# Fails unless the library exports exactly the seven ABI functions.
set(expected
  number_of_rows_from_last_call
  sqlite3_changes
  sqlite3_close
  sqlite3_last_insert_rowid
  sqlite3_open
  sqlite_get_table
  sqlite_libversion)

set(names)
if(FORMAT STREQUAL "pe")
  execute_process(COMMAND ${TOOL} -p ${LIBRARY} OUTPUT_VARIABLE out
                  RESULT_VARIABLE rc)
  # Rows of the export name table: "\t[   0] +base[   1] name".
  string(REGEX MATCHALL "\\[ *[0-9]+\\] \\+base\\[ *[0-9]+\\] [^\n]+" rows "${out}")
  foreach(row IN LISTS rows)
    string(REGEX REPLACE ".*\\] " "" name "${row}")
    list(APPEND names "${name}")
  endforeach()
else()
  execute_process(COMMAND ${TOOL} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE out
                  RESULT_VARIABLE rc)
  string(REPLACE "\n" ";" lines "${out}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] ([^ ]+)$")
      list(APPEND names "${CMAKE_MATCH_1}")
    endif()
  endforeach()
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${TOOL} failed on ${LIBRARY}: ${rc}")
endif()
list(SORT names)
if(NOT names STREQUAL expected)
  string(REPLACE ";" " " got "${names}")
  message(FATAL_ERROR "exports of ${LIBRARY}: ${got}")
endif()
message(STATUS "exports: ${names}")

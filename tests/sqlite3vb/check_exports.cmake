# cmake -DLIBRARY=<file> -DTOOL=<nm or objdump> -DFORMAT=elf|pe -P check_exports.cmake
# Fails unless the library exports exactly the seven specified functions and the
# prepared-statement extension with its reader.
cmake_minimum_required(VERSION 3.25)
set(expected
  number_of_rows_from_last_call
  sqlite3_changes
  sqlite3_close
  sqlite3_last_insert_rowid
  sqlite3_open
  sqlite3vb_autocommit
  sqlite3vb_bind_blob
  sqlite3vb_bind_double
  sqlite3vb_bind_int64
  sqlite3vb_bind_null
  sqlite3vb_bind_text
  sqlite3vb_bind_values
  sqlite3vb_changes64
  sqlite3vb_clear_bindings
  sqlite3vb_column_count
  sqlite3vb_column_decltype
  sqlite3vb_column_name
  sqlite3vb_execute
  sqlite3vb_execute16
  sqlite3vb_execute_rows
  sqlite3vb_finalize
  sqlite3vb_last_insert_rowid64
  sqlite3vb_parameter_count
  sqlite3vb_parameter_name
  sqlite3vb_prepare
  sqlite3vb_reset
  sqlite3vb_run
  sqlite3vb_step
  sqlite_get_table
  sqlite_libversion)

set(names)
if(FORMAT STREQUAL "pe")
  execute_process(COMMAND ${TOOL} -p ${LIBRARY} OUTPUT_VARIABLE out
                  RESULT_VARIABLE rc)
  # The export name table: "[Ordinal/Name Pointer] Table" followed by rows
  # "\t[   0] name" (older binutils: "\t[   0] +base[   1] name"), up to a
  # blank line.
  string(FIND "${out}" "[Ordinal/Name Pointer] Table" start)
  if(start LESS 0)
    message(FATAL_ERROR "no export table in ${LIBRARY}")
  endif()
  string(SUBSTRING "${out}" ${start} 8000 out)
  string(REPLACE "\n" ";" lines "${out}")
  list(POP_FRONT lines)
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^\t\\[ *[0-9]+\\] ")
      break()
    endif()
    string(REGEX REPLACE "^.*\\] " "" name "${line}")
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

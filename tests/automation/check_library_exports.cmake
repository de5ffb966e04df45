# cmake -DLIBRARY=path -DNM=nm -DOBJDUMP=objdump -DSONAME=libquintera.so.N
#       -P check_library_exports.cmake
# libquintera exports its public C++ API and nothing else: every defined
# dynamic symbol belongs to a class or function of the installed headers
# (members, vtables, type information), none to an internal of the core,
# the C++ runtime or a standard-library template; the few the API cannot do
# without are there; the SONAME carries the ABI generation.
cmake_minimum_required(VERSION 3.25)

# The public API: the classes and free functions the installed headers
# declare with QUINTERA_API.
set(public_classes database resultset command ResultTarget CellTable Object
    Variant VariantArray RaisedError Database Statement Rows Row Cell
    Transaction Savepoint Error)
set(public_functions IsNumeric ToLong ToText Widen Utf16ToUtf8 Utf8ToUtf16
    IsWellFormedUtf8
    UpperCaseChar UpperCase TrimSpaces Version "operator==")
# What a program cannot do without: the road of a query, catching a
# RaisedError thrown inside the library, the version.
set(required
  "quintera::Version()"
  "quintera::database::database()"
  "quintera::database::Execute("
  "quintera::resultset::Value(quintera::Variant const&) const"
  "quintera::ToText[abi:cxx11](quintera::Variant const&)"
  "quintera::Utf8ToUtf16[abi:cxx11]("
  "typeinfo for quintera::RaisedError"
  "vtable for quintera::resultset")

execute_process(COMMAND ${NM} -D -C --defined-only ${LIBRARY}
                OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REPLACE ";" "\\;" dump "${dump}")
string(REPLACE "\n" ";" lines "${dump}")

list(JOIN public_classes "|" classes)
list(JOIN public_functions "|" functions)
set(kind "(typeinfo for |typeinfo name for |vtable for |non-virtual thunk to |virtual thunk to )?")
set(public_class "^${kind}quintera::(${classes})(::|$)")
set(public_function "^quintera::(${functions})(\\(|\\[abi:)")

set(count 0)
set(foreign "")
set(names "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^[0-9a-fA-F]+ [A-Za-z] (.+)$")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  math(EXPR count "${count} + 1")
  string(APPEND names "${name}\n")
  if(NOT name MATCHES "${public_class}" AND NOT name MATCHES "${public_function}")
    string(APPEND foreign "  ${name}\n")
  endif()
endforeach()
if(NOT foreign STREQUAL "")
  message(FATAL_ERROR "${LIBRARY} exports beyond the public API:\n${foreign}")
endif()
foreach(name IN LISTS required)
  string(FIND "${names}" "${name}" at)
  if(at LESS 0)
    message(FATAL_ERROR "${LIBRARY} does not export ${name}")
  endif()
endforeach()

execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE headers
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT headers MATCHES "SONAME +([^\n]+)")
  message(FATAL_ERROR "no SONAME in ${LIBRARY}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL SONAME)
  message(FATAL_ERROR "SONAME of ${LIBRARY}: ${CMAKE_MATCH_1}, expected ${SONAME}")
endif()
message(STATUS "${count} exported symbols, all public; SONAME ${SONAME}")

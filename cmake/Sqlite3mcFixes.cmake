# Fixes to the cipher amalgamation, applied at configure time to a copy in
# the build tree (the cached download stays as verified).
#
# Each fix mends an allocation whose failure the cipher code did not check:
#   1. registering a cipher at the first sqlite3_initialize: a parameter name
#      copied into a null block (a crash when memory runs out while the
#      library starts); the registration is now undone and the
#      initialization fails with SQLITE_NOMEM, to be retried by the next call;
#   2. a failed initialization left its registrations behind, so each retry
#      registered the ciphers again until the table was full;
#   3. copying the parameter table for a new connection: the first of its two
#      blocks used unchecked (a crash in sqlite3_open);
#   4. attaching that copy to the connection: when that failed, SQLite freed
#      the copy and the connection went on to use it (use after free); the
#      open now fails with SQLITE_NOMEM.
#
# quintera_sqlite3mc_fixed(<out-var> <source-dir>): writes
# ${CMAKE_BINARY_DIR}/sqlite3mc/sqlite3.c and sqlite3.h, once per source
# and version of this file, and sets <out-var> to that folder. Fails the
# configuration when a fix no longer applies exactly once.

function(_quintera_sqlite3mc_replace var old new what)
  string(FIND "${${var}}" "${old}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "cipher amalgamation: fix '${what}' does not apply")
  endif()
  string(LENGTH "${old}" length)
  math(EXPR after "${at} + ${length}")
  string(SUBSTRING "${${var}}" ${after} -1 rest)
  string(FIND "${rest}" "${old}" again)
  if(NOT again EQUAL -1)
    message(FATAL_ERROR "cipher amalgamation: fix '${what}' matches twice")
  endif()
  string(SUBSTRING "${${var}}" 0 ${at} head)
  set(${var} "${head}${new}${rest}" PARENT_SCOPE)
endfunction()

function(quintera_sqlite3mc_fixed out source_dir)
  set(dest "${CMAKE_BINARY_DIR}/sqlite3mc")
  file(SHA256 "${source_dir}/sqlite3.c" source_hash)
  file(SHA256 "${CMAKE_CURRENT_FUNCTION_LIST_FILE}" fixes_hash)
  set(stamp "${source_hash} ${fixes_hash}")
  set(stamp_file "${dest}/fixes.stamp")
  if(EXISTS "${stamp_file}" AND EXISTS "${dest}/sqlite3.c" AND EXISTS "${dest}/sqlite3.h")
    file(READ "${stamp_file}" old_stamp)
    if(old_stamp STREQUAL stamp)
      set(${out} "${dest}" PARENT_SCOPE)
      return()
    endif()
  endif()

  file(READ "${source_dir}/sqlite3.c" text)

  _quintera_sqlite3mc_replace(text
"      char* paramName = (char*) sqlite3_malloc((int)strlen(params[n].m_name) + 1);
      strcpy(paramName, params[n].m_name);"
"      char* paramName = (char*) sqlite3_malloc((int)strlen(params[n].m_name) + 1);
      if (paramName == NULL)
      {
        /* Out of memory: undo this registration. */
        while (n > 0) sqlite3_free((char*) cipherParams[--n].m_name);
        sqlite3_free(cipherParams);
        globalCodecParameterTable[globalCipherCount] = globalSentinelParams;
        globalCodecDescriptorTable[globalCipherCount - 1] = mcSentinelDescriptor;
        cipherName[0] = 0;
        --globalCipherCount;
        return SQLITE_NOMEM;
      }
      strcpy(paramName, params[n].m_name);"
    "parameter name of a cipher")

  _quintera_sqlite3mc_replace(text
"      rc = sqlite3mc_vfs_create(NULL, 1);
    }
  }
  return rc;
}"
"      rc = sqlite3mc_vfs_create(NULL, 1);
    }
  }
  if (rc != SQLITE_OK)
  {
    /* Leave nothing registered, so the next initialization starts afresh. */
    sqlite3mcTermCipherTables();
  }
  return rc;
}"
    "failed initialization")

  _quintera_sqlite3mc_replace(text
"  if (cloneCodecParams != NULL)
  {
    int offset = 0;"
"  if (cloneCodecParams != NULL && cloneCipherParams != NULL)
  {
    int offset = 0;"
    "copy of the parameter table")
  _quintera_sqlite3mc_replace(text
"  else
  {
    sqlite3_free(cloneCipherParams);
  }
  return cloneCodecParams;"
"  else
  {
    sqlite3_free(cloneCipherParams);
    sqlite3_free(cloneCodecParams);
    cloneCodecParams = NULL;
  }
  return cloneCodecParams;"
    "copy of the parameter table, failure")

  _quintera_sqlite3mc_replace(text
"    sqlite3_set_clientdata(db, globalConfigTableName, codecParameterTable, sqlite3mcFreeCodecParameterTable);
  }

  rc = (codecParameterTable != NULL) ? SQLITE_OK : SQLITE_NOMEM;"
"    /* On failure SQLite has already freed the table. */
    rc = sqlite3_set_clientdata(db, globalConfigTableName, codecParameterTable, sqlite3mcFreeCodecParameterTable);
  }"
    "parameter table attached to the connection")

  file(MAKE_DIRECTORY "${dest}")
  file(WRITE "${dest}/sqlite3.c.partial" "${text}")
  file(RENAME "${dest}/sqlite3.c.partial" "${dest}/sqlite3.c")
  file(COPY_FILE "${source_dir}/sqlite3.h" "${dest}/sqlite3.h")
  file(WRITE "${stamp_file}" "${stamp}")
  set(${out} "${dest}" PARENT_SCOPE)
endfunction()

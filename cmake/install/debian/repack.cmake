# CPack's post-build step for the Debian packages: repack.sh over every
# package file this run made.
execute_process(
  COMMAND sh ${CPACK_QUINTERA_REPACK} ${CPACK_QUINTERA_SOURCE_DIR} ${CPACK_PACKAGE_FILES}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "repack.sh failed (${status})")
endif()

# Run by cpack once the archive is written (CPACK_POST_BUILD_SCRIPTS): CPack takes the entries in the
# order the file system lists them and with the builder's owner and the time of packing, so the
# archive is rewritten in a fixed form (kvn_normalise_archive.py).
if(NOT CPACK_KVN_PYTHON)
  message(FATAL_ERROR "packing needs python3, which was not found when the build was configured")
endif()
foreach(kvn_archive IN LISTS CPACK_PACKAGE_FILES)
  execute_process(
    COMMAND "${CPACK_KVN_PYTHON}" "${CPACK_KVN_NORMALISER}"
            "${kvn_archive}" "$ENV{SOURCE_DATE_EPOCH}"
    RESULT_VARIABLE kvn_status)
  if(NOT kvn_status EQUAL 0)
    message(FATAL_ERROR "could not put ${kvn_archive} in its fixed form")
  endif()
endforeach()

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
# Then the checksums of the archives, published beside them (CPack puts them in the build folder) in
# SHA256SUMS, the form `sha256sum -c SHA256SUMS` checks: what a host compares the archive it received
# with. Lines of other archives still there (a signed and an unsigned one) are kept; byte order.
set(kvn_sums_file "${CPACK_KVN_PUBLISH_DIR}/SHA256SUMS")
set(kvn_lines "")
if(EXISTS "${kvn_sums_file}")
  file(STRINGS "${kvn_sums_file}" kvn_lines)
endif()
set(kvn_kept "")
foreach(kvn_line IN LISTS kvn_lines)
  string(SUBSTRING "${kvn_line}" 66 -1 kvn_name)
  if(EXISTS "${CPACK_KVN_PUBLISH_DIR}/${kvn_name}")
    list(APPEND kvn_kept "${kvn_line}")
  endif()
endforeach()
foreach(kvn_archive IN LISTS CPACK_PACKAGE_FILES)
  file(SHA256 "${kvn_archive}" kvn_hash)
  get_filename_component(kvn_name "${kvn_archive}" NAME)
  list(FILTER kvn_kept EXCLUDE REGEX "^[0-9a-f]+  ${kvn_name}$")
  list(APPEND kvn_kept "${kvn_hash}  ${kvn_name}")
endforeach()
list(SORT kvn_kept COMPARE STRING)
list(JOIN kvn_kept "\n" kvn_sums)
file(WRITE "${kvn_sums_file}" "${kvn_sums}\n")

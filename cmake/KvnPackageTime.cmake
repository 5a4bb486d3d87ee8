# Read by cpack when it packs (CPACK_PROJECT_CONFIG_FILE). Every entry of the archive bears one time,
# SOURCE_DATE_EPOCH: taken from the environment when it is set, otherwise the time of the commit
# being packed, so two builds of one commit give the same archive. A source tree outside git falls
# back to 1980-01-01, the earliest time a zip file can hold.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(kvn_epoch 315532800)
  find_program(kvn_git git)
  if(kvn_git)
    execute_process(COMMAND "${kvn_git}" -C "${CPACK_KVN_SOURCE_DIR}" log -1 --format=%ct
                    OUTPUT_VARIABLE kvn_commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE kvn_git_status ERROR_QUIET)
    if(kvn_git_status EQUAL 0 AND kvn_commit_time MATCHES "^[0-9]+$")
      set(kvn_epoch "${kvn_commit_time}")
    endif()
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${kvn_epoch}")
endif()

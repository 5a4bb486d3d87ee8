# The per-target build policy: one place for the language level, warnings and platform flags.
function(kvn_apply_policy target)
  target_compile_features(${target} PUBLIC cxx_std_20)
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /utf-8)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wpedantic)
    # GCC 12 misreads std::string internals in optimised builds: assignments (its bug 105651, a
    # warning that says nothing about our code) and strings inside aggregates in a table of cases
    # ("may be used uninitialized"), which stays a warning there but does not fail the build.
    target_compile_options(${target} PRIVATE
      "$<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict;-Wno-error=maybe-uninitialized>")
  endif()
  if(KVN_WARNINGS_AS_ERRORS)
    # Only the project's own targets: GoogleTest built from source keeps its own flags.
    set_target_properties(${target} PROPERTIES COMPILE_WARNING_AS_ERROR ON)
  endif()
  if(WIN32)
    # Wide Win32 APIs at the boundary; the program itself speaks UTF-8.
    target_compile_definitions(${target} PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
  endif()
endfunction()

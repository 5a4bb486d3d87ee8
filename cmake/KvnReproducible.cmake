# Two clean builds of one commit give the same executable, whatever folder they are built in.
#
# No build path reaches an optimised binary: every path under the source or the build folder is
# written as if the folders were "." and "build" (file names in assertions, debug information,
# macros). The build folder is mapped after the source folder because it usually lies inside it, and
# the compiler uses the last mapping that matches. Debug builds keep the real paths, so a debugger
# finds the sources from any folder.
add_compile_options(
  "$<$<NOT:$<CONFIG:Debug>>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>"
  "$<$<NOT:$<CONFIG:Debug>>:-ffile-prefix-map=${PROJECT_BINARY_DIR}=build>")

if(MINGW)
  # The PE header's time stamp: mingw's linker writes the time of linking unless told not to; the
  # field then holds 0, as Windows does not need it. windres writes no time into the resources.
  add_link_options(-Wl,--no-insert-timestamp)
endif()

# Each library sees only its own headers and those of the libraries it links: a library's include
# root holds one link, named by the folder's path under source/, to that folder alone. So every
# header is spelled from its layer ("base/error.h", "tui/core/canvas.h"), and including a header
# of a layer that is not a dependency fails to compile.
function(kvn_expose_headers target folder)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/source/${folder} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()

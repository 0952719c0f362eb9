# The program's folders are layers; each may include only its own headers and
# those of the folders it links. Every folder gets an include root of its own,
# build/layers/<folder>, holding one link, <folder>, to the folder itself: a
# target sees "views/..." only when it links korvane_views, so an include that
# runs against the layers does not build. (The source tree itself is never on
# a layer's include path.)
set(KORVANE_LAYER_ROOTS ${CMAKE_BINARY_DIR}/layers)

# korvane_folder_root(folder out_var): makes the folder's include root.
function(korvane_folder_root folder out_var)
  set(root ${KORVANE_LAYER_ROOTS}/${folder})
  file(MAKE_DIRECTORY ${root})
  if(NOT IS_SYMLINK ${root}/${folder})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  set(${out_var} ${root} PARENT_SCOPE)
endfunction()

# korvane_layer(folder [PUBLIC lib...] [PRIVATE lib...]): the folder's sources
# as the static library korvane_<folder>. PUBLIC: what its headers include;
# PRIVATE: what only its sources do.
function(korvane_layer folder)
  cmake_parse_arguments(ARG "" "" "PUBLIC;PRIVATE" ${ARGN})
  korvane_folder_root(${folder} root)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  add_library(korvane_${folder} STATIC ${sources})
  target_include_directories(korvane_${folder} PUBLIC ${root})
  target_link_libraries(korvane_${folder} PUBLIC ${ARG_PUBLIC} korvane_warnings PRIVATE ${ARG_PRIVATE})
endfunction()

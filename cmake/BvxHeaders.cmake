# bvx_public_headers(<target> <folder> [HEADERS <headers...>])
# Gives <target> a public include folder of its own that holds only
# <folder>/: a link to the target's source folder, or with HEADERS links to
# just those headers. Users write #include "<folder>/Name.h" and reach the
# headers of the libraries they link, and nothing else.
function(bvx_public_headers target folder)
  cmake_parse_arguments(H "" "" "HEADERS" ${ARGN})
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${root})
  if(H_HEADERS)
    foreach(header ${H_HEADERS})
      get_filename_component(dir ${root}/${folder}/${header} DIRECTORY)
      file(MAKE_DIRECTORY ${dir})
      file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${root}/${folder}/${header} SYMBOLIC)
    endforeach()
  else()
    get_filename_component(dir ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()

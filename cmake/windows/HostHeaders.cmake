# The header-only libraries installed for the build machine, seen by the
# cross compiler through a directory of their own: /usr/include itself
# would put the build machine's C library in front of MinGW's.
set(VELTRANA_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
foreach(dir nlohmann CLI)
  if(NOT EXISTS ${VELTRANA_HOST_HEADERS}/${dir})
    file(MAKE_DIRECTORY ${VELTRANA_HOST_HEADERS})
    file(CREATE_LINK /usr/include/${dir} ${VELTRANA_HOST_HEADERS}/${dir} SYMBOLIC)
  endif()
endforeach()

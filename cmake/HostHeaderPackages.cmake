# Debian's packages of headers only (CLI11, nlohmann-json) serve the Windows
# build as they are. Their own config files would put /usr/include, with the
# Linux C library in it, on the cross-compiler's include path; these stand-ins
# give it only the packages' own folders.
set(_host_headers ${CMAKE_BINARY_DIR}/host-headers)
foreach(_package IN ITEMS "CLI11;CLI11::CLI11;CLI" "nlohmann_json;nlohmann_json::nlohmann_json;nlohmann")
  list(GET _package 0 _name)
  list(GET _package 1 _target)
  list(GET _package 2 _folder)
  file(MAKE_DIRECTORY ${_host_headers}/include ${_host_headers}/${_name})
  if(NOT EXISTS ${_host_headers}/include/${_folder})
    file(CREATE_LINK /usr/include/${_folder} ${_host_headers}/include/${_folder} SYMBOLIC)
  endif()
  file(WRITE ${_host_headers}/${_name}/${_name}Config.cmake
       "if(NOT TARGET ${_target})\n"
       "  add_library(${_target} INTERFACE IMPORTED)\n"
       "  set_target_properties(${_target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_host_headers}/include)\n"
       "endif()\n")
  set(${_name}_DIR ${_host_headers}/${_name} CACHE PATH "" FORCE)
endforeach()

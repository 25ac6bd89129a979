# The resources of the Windows files: a version resource for each (product,
# version from project(), description), and the program icon made from
# packaging/linewright.svg at build time (rsvg-convert of librsvg2-bin for
# the sizes, icotool of icoutils for the .ico; scripts/setup.sh installs both).

find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(ICOTOOL icotool REQUIRED)

# linewright_version_resource(TARGET DESCRIPTION): the file's version resource.
function(linewright_version_resource target description)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    set(LINEWRIGHT_FILE_TYPE VFT_DLL)
    set(suffix .dll)
  else()
    set(LINEWRIGHT_FILE_TYPE VFT_APP)
    set(suffix .exe)
  endif()
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  set(LINEWRIGHT_DESCRIPTION "${description}")
  set(LINEWRIGHT_INTERNAL_NAME "${name}")
  set(LINEWRIGHT_ORIGINAL_NAME "${name}${suffix}")
  set(LINEWRIGHT_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

# The program icon in the sizes Windows asks for, 16 to 256 pixels (the
# largest stored as PNG, as Windows keeps it):
# ${PROJECT_BINARY_DIR}/icon/linewright.ico, target linewright_icon.
set(LINEWRIGHT_ICON ${PROJECT_BINARY_DIR}/icon/linewright.ico)
set(svg ${PROJECT_SOURCE_DIR}/packaging/linewright.svg)
set(pngs)
foreach(size 16 20 24 32 40 48 64 96 128 256)
  set(png ${PROJECT_BINARY_DIR}/icon/linewright-${size}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/icon
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${svg}
    DEPENDS ${svg} VERBATIM)
  if(size EQUAL 256)
    list(APPEND pngs --raw=${png})
  else()
    list(APPEND pngs ${png})
  endif()
  list(APPEND png_files ${png})
endforeach()
add_custom_command(OUTPUT ${LINEWRIGHT_ICON}
  COMMAND ${ICOTOOL} -c -o ${LINEWRIGHT_ICON} ${pngs}
  DEPENDS ${png_files} VERBATIM)
add_custom_target(linewright_icon DEPENDS ${LINEWRIGHT_ICON})

# The library half of Dropsize, installed for other programs: the static libraries of
# platform/ and Classes/, the headers of Classes/ with every header of ours that they include
# (so that includes read as they do in this tree), a CMake package and a pkg-config file.
include(CMakePackageConfigHelpers)

set(DROPSIZE_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/dropsize)
set(DROPSIZE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Dropsize)

set_target_properties(dropsize_platform PROPERTIES OUTPUT_NAME dropsize-platform EXPORT_NAME Platform)
set_target_properties(dropsize_classes PROPERTIES OUTPUT_NAME dropsize EXPORT_NAME Classes)
target_include_directories(dropsize_platform PUBLIC $<INSTALL_INTERFACE:${DROPSIZE_INCLUDE_DIR}>)
add_library(dropsize_library INTERFACE)
set_target_properties(dropsize_library PROPERTIES EXPORT_NAME Dropsize)
target_link_libraries(dropsize_library INTERFACE dropsize_classes)
add_library(Dropsize::Dropsize ALIAS dropsize_library)

# The public headers: those of Classes/ and what they include, less the private ones.
# Headers named ...Private.h, the formats' own headers and the module interfaces stay here;
# DropsizeLibrary.InstalledHeadersIncludeNoInternalOne checks that no public header needs one.
function(dropsize_public_headers out)
  file(GLOB pending RELATIVE ${CMAKE_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/Classes/*.h)
  list(FILTER pending EXCLUDE REGEX "Private\\.h$")
  set(found)
  while(pending)
    list(POP_FRONT pending header)
    if(header IN_LIST found OR NOT EXISTS ${CMAKE_SOURCE_DIR}/${header})
      continue()
    endif()
    list(APPEND found ${header})
    file(STRINGS ${CMAKE_SOURCE_DIR}/${header} lines REGEX "^#include \"")
    foreach(line ${lines})
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
      list(APPEND pending ${included})
    endforeach()
  endwhile()
  list(SORT found)
  set(${out} ${found} PARENT_SCOPE)
endfunction()
dropsize_public_headers(DROPSIZE_PUBLIC_HEADERS)
foreach(header ${DROPSIZE_PUBLIC_HEADERS})
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${header} DESTINATION ${DROPSIZE_INCLUDE_DIR}/${folder} COMPONENT dev)
endforeach()
string(REPLACE ";" "\n" DROPSIZE_PUBLIC_HEADER_LIST "${DROPSIZE_PUBLIC_HEADERS}")
file(WRITE ${CMAKE_BINARY_DIR}/public-headers.txt "${DROPSIZE_PUBLIC_HEADER_LIST}\n")

install(TARGETS dropsize_platform dropsize_classes dropsize_library EXPORT DropsizeTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
install(EXPORT DropsizeTargets NAMESPACE Dropsize:: DESTINATION ${DROPSIZE_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/DropsizeConfig.cmake.in
  ${CMAKE_BINARY_DIR}/DropsizeConfig.cmake INSTALL_DESTINATION ${DROPSIZE_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/DropsizeConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/DropsizeConfig.cmake ${CMAKE_BINARY_DIR}/DropsizeConfigVersion.cmake
  DESTINATION ${DROPSIZE_CMAKE_DIR} COMPONENT dev)

# pkg-config gets the same: the libraries in link order, the symbols that pull in the
# representation kinds, and the packages they stand on.
string(REPLACE ";" " " DROPSIZE_PC_REQUIRES "Qt6Core;Qt6Gui;Qt6Widgets;Qt6Network;Qt6DBus;${DROPSIZE_DEPS_MODULES}")
# Relative to the file itself, so that a tree installed elsewhere with --prefix still answers.
file(RELATIVE_PATH DROPSIZE_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
configure_file(${CMAKE_SOURCE_DIR}/cmake/dropsize.pc.in ${CMAKE_BINARY_DIR}/dropsize.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/dropsize.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

# The API reference of the installed headers (not part of the default build).
find_program(DOXYGEN doxygen)
if(DOXYGEN)
  string(REPLACE ";" " " DROPSIZE_DOC_INPUT "${DROPSIZE_PUBLIC_HEADERS}")
  configure_file(${CMAKE_SOURCE_DIR}/cmake/Doxyfile.in ${CMAKE_BINARY_DIR}/Doxyfile @ONLY)
  add_custom_target(docs COMMAND ${DOXYGEN} ${CMAKE_BINARY_DIR}/Doxyfile
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} COMMENT "API reference in ${CMAKE_BINARY_DIR}/docs/html/index.html"
    VERBATIM)
endif()


# Installed documents and the packages CPack makes from the install:
#   cpack -G DEB   (any Linux build folder)  d88cut (with the sample image)
#                                            and d88cut-dev
#   cpack -G ZIP   (a Windows build folder)  the programs, manual, README,
#                                            LICENSE and the sample image

set(D88_PAGES d88cut d88list d88put d88split)
if(WIN32)
  # Windows has no man: the pages go in as plain text, rendered on the build
  # host, beside the programs and the README. -Kutf8: the pages are UTF-8
  # (d88cut's Japanese message), whatever the build host's locale.
  find_program(D88_GROFF groff)
  if(D88_GROFF)
    foreach(page ${D88_PAGES})
      add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/manual/${page}.txt
                         COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/manual
                         COMMAND ${D88_GROFF} -Kutf8 -t -mandoc -Tutf8 -P-cbou
                                 ${PROJECT_SOURCE_DIR}/man/${page}.1
                                 > ${CMAKE_BINARY_DIR}/manual/${page}.txt
                         DEPENDS ${PROJECT_SOURCE_DIR}/man/${page}.1 VERBATIM)
      list(APPEND D88_MANUAL ${CMAKE_BINARY_DIR}/manual/${page}.txt)
    endforeach()
    add_custom_target(manual ALL DEPENDS ${D88_MANUAL})
    install(FILES ${D88_MANUAL} DESTINATION manual COMPONENT programs)
  else()
    message(STATUS "groff not found: the Windows package holds no manual")
  endif()
  # The sample, made by the build (under the emulator), to try d88cut on.
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
                ${CMAKE_BINARY_DIR}/sample.d88
          DESTINATION . COMPONENT programs)
else()
  # Manual pages and changelogs compressed as Debian wants them: gzip -9n.
  find_program(D88_GZIP gzip REQUIRED)
  foreach(page ${D88_PAGES})
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.1.gz
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
                       COMMAND ${D88_GZIP} -9nc ${PROJECT_SOURCE_DIR}/man/${page}.1
                               > ${CMAKE_BINARY_DIR}/man/${page}.1.gz
                       DEPENDS ${PROJECT_SOURCE_DIR}/man/${page}.1 VERBATIM)
    list(APPEND D88_MANUAL ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
  endforeach()
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
                     COMMAND ${D88_GZIP} -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog
                             > ${CMAKE_BINARY_DIR}/changelog.gz
                     DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog VERBATIM)
  add_custom_target(manual ALL DEPENDS ${D88_MANUAL} ${CMAKE_BINARY_DIR}/changelog.gz)
  install(FILES ${D88_MANUAL} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
  foreach(component_package programs:d88cut dev:d88cut-dev)
    string(REPLACE ":" ";" pair ${component_package})
    list(GET pair 0 component)
    list(GET pair 1 package)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/d88cut
          RENAME README COMPONENT programs)
  # The sample the README's examples cut, where Debian keeps examples.
  install(FILES ${CMAKE_BINARY_DIR}/sample.d88
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/d88cut/examples COMPONENT programs)
  install(FILES ${PROJECT_SOURCE_DIR}/examples/consumer/CMakeLists.txt
                ${PROJECT_SOURCE_DIR}/examples/consumer/read_sector.cpp
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/d88cut-dev/examples/consumer COMPONENT dev)
endif()

set(CPACK_PACKAGE_NAME d88cut)
set(CPACK_PACKAGE_VENDOR "The d88cut developers")
set(CPACK_PACKAGE_CONTACT "d88cut developers <d88cut@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "cut, list and put back the blocks of D88 disk images
d88cut cuts nine fixed blocks of 256-byte sectors out of the first disk
image of a D88 file (the image format of Japanese retro-PC emulators) into
raw files; d88list shows what a file holds and what each cut gets; d88put
writes edited blocks back, all or nothing; d88split writes each disk image
of a file as a D88 file of its own.")
set(CPACK_DEBIAN_DEV_DESCRIPTION "D88 floppy-disk image reader (static library)
Opens D88 files, walks their disk images, finds sectors by their stored ID
and reads runs of sectors across tracks, on any file without a crash. This
package holds the headers, the static library, a CMake package
(find_package(D88Image)) and a pkg-config file (d88image).")

# Debian: one package a component; the first line of a description is the
# synopsis.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME d88cut)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME d88cut-dev)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Windows: one zip of the programs, the manual and the README, no library.
if(WIN32)
  set(CPACK_COMPONENTS_ALL programs)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_PACKAGE_FILE_NAME d88cut-${PROJECT_VERSION}-windows-x86_64)
else()
  set(CPACK_COMPONENTS_ALL programs dev)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()
include(CPack)

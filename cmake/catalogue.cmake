# The translations, compiled into the programs: msgfmt checks po/ja.po (its
# formats against the English ones among them) and compiles it, and the
# compiled catalogue becomes an array in the program, on every platform;
# nothing is looked up at run time.
find_program(D88_MSGFMT msgfmt)
if(NOT D88_MSGFMT)
  message(FATAL_ERROR "msgfmt not found: it compiles the translations (Debian: apt-get install gettext)")
endif()
set(D88_CATALOGUE_SOURCE ${CMAKE_BINARY_DIR}/generated/catalogue_ja.cpp)
add_custom_command(OUTPUT ${D88_CATALOGUE_SOURCE}
  COMMAND ${D88_MSGFMT} --check --endianness=little -o ${CMAKE_BINARY_DIR}/generated/ja.mo
          ${PROJECT_SOURCE_DIR}/po/ja.po
  COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_BINARY_DIR}/generated/ja.mo
          -DOUTPUT=${D88_CATALOGUE_SOURCE} -DNAME=kJapaneseCatalogue
          -P ${PROJECT_SOURCE_DIR}/cmake/embed_bytes.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/po/ja.po ${PROJECT_SOURCE_DIR}/cmake/embed_bytes.cmake
  VERBATIM)

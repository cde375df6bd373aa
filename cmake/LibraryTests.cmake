# The installed tree as another program sees it (not in sanitizer builds, whose libraries only
# a sanitized program can link).
if(NOT DROPSIZE_SANITIZE)
  add_test(NAME library.consumer
    COMMAND ${CMAKE_SOURCE_DIR}/tests/library/consumer.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  set_tests_properties(library.consumer PROPERTIES TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(DOXYGEN)
    # Doxygen has nothing to say about the public headers.
    add_test(NAME library.docs COMMAND ${CMAKE_COMMAND} -DDOXYGEN=${DOXYGEN}
      -DDOXYFILE=${CMAKE_BINARY_DIR}/Doxyfile -DWARNINGS=${CMAKE_BINARY_DIR}/docs/warnings.txt
      -DSOURCE=${CMAKE_SOURCE_DIR} -P ${CMAKE_SOURCE_DIR}/cmake/CheckDocs.cmake)
    set_tests_properties(library.docs PROPERTIES TIMEOUT 300)
  endif()
endif()

tavelkorn_add_test(test_portcore
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_portcore.cpp
  LIBS tavelkorn_portcore)

if(NOT WIN32)
  tavelkorn_add_test(test_sysfsinventory
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_sysfsinventory.cpp ${CMAKE_CURRENT_LIST_DIR}/fakesysfs.cpp
    LIBS tavelkorn_serial)
endif()

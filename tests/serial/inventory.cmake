tavelkorn_add_test(test_portcore
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_portcore.cpp
  LIBS tavelkorn_portcore)

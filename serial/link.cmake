target_sources(tavelkorn_serial PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/commportdriver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/portreconnector.cpp
)

# The program's window over a simulated device; lists only that device, never a real port.
add_executable(tavelkorn-demo ${CMAKE_CURRENT_LIST_DIR}/demomain.cpp)
target_link_libraries(tavelkorn-demo PRIVATE tavelkorn_ui tavelkorn_sim tavelkorn_warnings)

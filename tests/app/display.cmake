# The display check, alone and as both programs meet it when started without a display.
tavelkorn_add_test(test_displaycheck
  SOURCES test_displaycheck.cpp
  LIBS tavelkorn_ui
  LABELS unit pty)
target_compile_definitions(test_displaycheck PRIVATE
  TAVELKORN_PROGRAM="$<TARGET_FILE:tavelkorn>"
  TAVELKORN_DEMO="$<TARGET_FILE:tavelkorn-demo>")
add_dependencies(test_displaycheck tavelkorn tavelkorn-demo)

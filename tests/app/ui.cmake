tavelkorn_add_test(test_configfrm
  SOURCES test_configfrm_layout.cpp test_configfrm.cpp
  LIBS tavelkorn_ui tavelkorn_sim
  MAIN tavelkorn_apptestmain)
target_compile_definitions(test_configfrm PRIVATE
  TAVELKORN_SCREENSHOT="${CMAKE_BINARY_DIR}/tavelkorn-window.png")

tavelkorn_add_test(test_application
  SOURCES test_application.cpp
  LIBS tavelkorn_ui)

tavelkorn_add_test(test_readoutlabel
  SOURCES test_readoutlabel.cpp
  LIBS tavelkorn_ui)

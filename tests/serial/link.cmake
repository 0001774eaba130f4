# The serial link and its reconnect watch, against simulated devices on pseudo-terminals.
tavelkorn_add_test(test_commportdriver
  SOURCES test_commportdriver.cpp
  LIBS tavelkorn_serial tavelkorn_sim
  LABELS unit pty)
tavelkorn_add_test(test_portreconnector
  SOURCES test_portreconnector.cpp
  LIBS tavelkorn_serial tavelkorn_sim
  LABELS unit pty)

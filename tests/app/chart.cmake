# The strip chart widget.
tavelkorn_add_test(test_simscope SOURCES test_simscope.cpp LIBS tavelkorn_chart)

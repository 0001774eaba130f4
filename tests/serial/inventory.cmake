# inventory tests

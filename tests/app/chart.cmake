# strip chart tests

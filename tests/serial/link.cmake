# serial link tests

// convert tests

// A front-end header.

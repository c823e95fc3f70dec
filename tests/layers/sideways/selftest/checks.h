// A self-test header.

// A line continued past the end of the file \

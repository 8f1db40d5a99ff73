# The list of data files; each entry names its source and its place in the program folder.

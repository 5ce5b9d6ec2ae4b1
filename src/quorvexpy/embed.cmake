# Turns one Python source into a C++ file that defines `extern const char <SYMBOL>_py_source[]`.
file(READ ${INPUT} content HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${content}")
file(WRITE ${OUTPUT} "extern const char ${SYMBOL}_py_source[];\nconst char ${SYMBOL}_py_source[] = {${bytes}0x00};\n")

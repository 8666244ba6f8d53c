# Writes ${OUT} defining velinor::program_icon_svg() with the bytes of ${ICON}.
file(READ "${ICON}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE "${OUT}.tmp"
  "// Generated from the page's icon at build time.\n"
  "#include \"velinor/program_icon.h\"\n\n"
  "namespace velinor {\n\n"
  "namespace {\nconstexpr char kIcon[] = {${bytes}};\n}  // namespace\n\n"
  "std::string_view program_icon_svg() { return {kIcon, sizeof kIcon}; }\n\n"
  "}  // namespace velinor\n")
file(RENAME "${OUT}.tmp" "${OUT}")

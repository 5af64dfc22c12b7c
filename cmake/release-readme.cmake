# Installs the release zip's README.md: the repository's README.md up to the
# line "<!-- source-only -->". What follows that line is for readers of the
# source tree (its commands, and links to files that the zip does not hold),
# so every link left in the zip's README resolves inside the zip.
# Takes VELMOR_README, the repository's README.md.
file(READ "${VELMOR_README}" readme)
string(FIND "${readme}" "\n<!-- source-only -->\n" cut)
if(cut EQUAL -1)
    message(FATAL_ERROR "${VELMOR_README} has no line <!-- source-only -->")
endif()
math(EXPR cut "${cut} + 1")
string(SUBSTRING "${readme}" 0 ${cut} readme)
string(REGEX REPLACE "\n+$" "\n" readme "${readme}")
set(destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/README.md")
message(STATUS "Installing: ${destination}")
file(WRITE "${destination}" "${readme}")

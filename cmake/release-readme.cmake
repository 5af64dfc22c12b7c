# Installs the release zip's README.md: the repository's README.md up to its
# line "<!-- source-only -->". What follows that line is for readers of the
# source tree (its commands, and links to files that the zip does not hold),
# so every link left in the zip's README resolves inside the zip.
# Takes VELMOR_README, the repository's README.md, with LF or CR LF line ends
# (a Windows checkout may have either).
file(READ "${VELMOR_README}" readme)
string(FIND "${readme}" "\n<!-- source-only -->" cut)
if(cut EQUAL -1)
    message(FATAL_ERROR "${VELMOR_README} has no line <!-- source-only -->")
endif()
string(SUBSTRING "${readme}" 0 ${cut} readme)
# The blank lines before the cut go; the last line ends with a line feed.
string(REGEX REPLACE "[\r\n]+$" "\n" readme "${readme}")
set(destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/README.md")
message(STATUS "Installing: ${destination}")
file(WRITE "${destination}" "${readme}")

# Writes the desktop entry with the installed program's full path in every
# Exec line, so the entry works whether or not the prefix's bin folder is on
# PATH. Runs at install time: SOURCE, BINDIR and DATADIR are passed in,
# CMAKE_INSTALL_PREFIX is the prefix given to `cmake --install`.
set(program "${CMAKE_INSTALL_PREFIX}/${BINDIR}/quorvane")
# Quoted as the desktop entry format asks: inside double quotes, a backslash
# escapes ", `, $ and \ - and every backslash in the file is itself escaped.
# A literal "%" is written "%%", or it would read as a field code.
string(REPLACE "\\" "\\\\" quoted "${program}")
foreach(special "\"" "`" "$")
  string(REPLACE "${special}" "\\${special}" quoted "${quoted}")
endforeach()
string(REPLACE "%" "%%" quoted "${quoted}")
string(REPLACE "\\" "\\\\" quoted "${quoted}")
file(READ "${SOURCE}" entry)
string(REPLACE "\nExec=quorvane" "\nExec=\"${quoted}\"" entry "${entry}")
set(target "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${DATADIR}/applications")
file(MAKE_DIRECTORY "${target}")
file(WRITE "${target}/quorvane.desktop" "${entry}")
message(STATUS "Installing: ${target}/quorvane.desktop")

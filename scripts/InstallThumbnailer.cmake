# Run by `cmake --install`: the thumbnailer entry with Exec and TryExec naming the installed
# program by its full path, since the prefix is known only now and thumbnail factories run the
# entry without a search path. Exec is split as a shell would split it, so a path with other
# characters than these goes between double quotes, the ones that stay special there escaped.
set(program "${CMAKE_INSTALL_PREFIX}/${DROPSIZE_BINDIR}/dropsize")
set(quoted "${program}")
if(NOT program MATCHES "^[A-Za-z0-9/._+-]+$")
  string(REGEX REPLACE "([\\\\\"`$])" "\\\\\\1" quoted "${program}")
  set(quoted "\"${quoted}\"")
endif()
file(READ "${DROPSIZE_SOURCE_DIR}/Resources/dropsize.thumbnailer" entry)
string(REPLACE "\nTryExec=dropsize\n" "\nTryExec=${program}\n" entry "${entry}")
string(REPLACE "\nExec=dropsize " "\nExec=${quoted} " entry "${entry}")
# One file per prefix: installs into several prefixes may run at once.
string(MD5 prefixName "${CMAKE_INSTALL_PREFIX}")
set(made "${DROPSIZE_BINARY_DIR}/thumbnailer/${prefixName}/dropsize.thumbnailer")
file(WRITE "${made}" "${entry}")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${DROPSIZE_DATADIR}/thumbnailers" TYPE FILE FILES "${made}")

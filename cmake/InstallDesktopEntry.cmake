# Run by `cmake --install`: writes the menu entry with the program's installed
# path (ZIBRO_DESKTOP_TEMPLATE -> ZIBRO_DESKTOP_ENTRY) and installs it into
# share/applications.
set(exe "${CMAKE_INSTALL_PREFIX}/bin/zibro")
# A path with blanks or characters the entry's format reserves is quoted,
# its reserved characters escaped, and every backslash doubled once more
# because the whole value is a string.
if(exe MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`]")
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" exe "${exe}")
  string(REPLACE "\\" "\\\\" exe "${exe}")
  set(exe "\"${exe}\"")
endif()
file(READ "${ZIBRO_DESKTOP_TEMPLATE}" entry)
string(REPLACE "@ZIBRO_EXEC@" "${exe}" entry "${entry}")
file(WRITE "${ZIBRO_DESKTOP_ENTRY}" "${entry}")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE FILES "${ZIBRO_DESKTOP_ENTRY}")

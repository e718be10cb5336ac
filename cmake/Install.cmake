# `cmake --install <build> --prefix P` (or `make install PREFIX=P`) lays the
# game out as a Linux game:
#   P/bin/zibro                                 the program
#   P/share/zibro/data/                         its data: the start-up looks
#                                               in ../share/zibro/ beside the
#                                               program
#   P/share/applications/zibro.desktop          the desktop's menu entry
#   P/share/icons/hicolor/NxN/apps/zibro.png    its icon, drawn by the data
#                                               generator
# The folders are fixed: the program finds its data by this layout.
install(TARGETS zibro RUNTIME DESTINATION bin)

if(TARGET data)
  install(DIRECTORY ${CMAKE_BINARY_DIR}/data DESTINATION share/zibro
          PATTERN .zibro_datagen EXCLUDE
          REGEX "/data/icons$" EXCLUDE)
  install(DIRECTORY ${CMAKE_BINARY_DIR}/data/icons DESTINATION share)
endif()

# The menu entry starts the program by its installed path, so the game is
# found whether or not P/bin is on the PATH; the prefix is known only when
# installing (--prefix), so the entry is written then.
install(CODE "
  set(ZIBRO_DESKTOP_TEMPLATE [[${CMAKE_SOURCE_DIR}/tools/zibro.desktop.in]])
  set(ZIBRO_DESKTOP_ENTRY [[${CMAKE_BINARY_DIR}/zibro.desktop]])")
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/InstallDesktopEntry.cmake)

# tests/program installs the build into a folder of its own.
if(TARGET test_program)
  target_compile_definitions(test_program PRIVATE ZIBRO_CMAKE_COMMAND="${CMAKE_COMMAND}")
endif()

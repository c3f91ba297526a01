# cmake --install: the program, its runner, tools and data files together in lib/trelvik/ (the
# program finds all it needs beside its own file, symbolic links resolved), links to them in
# bin/, the plug-in headers with their pkg-config file and the example kernels' sources, a
# desktop entry, an icon, a man page for every program in bin/.
include(GNUInstallDirs)

# Fixed rather than GNUInstallDirs' libdir: the folder holds programs, not libraries for one
# architecture, and the links in bin/ point into it by a relative path.
set(TRELVIK_INSTALL_PROGRAMDIR lib/trelvik)
set(TRELVIK_INSTALL_PKGCONFIGDIR lib/pkgconfig)

set(trelvik_programs)
foreach(program trelvik trelvik-data trelvik-kernel trelvik-measure trelvik-server trelvik-judge)
  if(TARGET ${program})
    list(APPEND trelvik_programs ${program})
  endif()
endforeach()

install(TARGETS ${trelvik_programs} trelvik-runner
  RUNTIME DESTINATION ${TRELVIK_INSTALL_PROGRAMDIR})
if(TRELVIK_DATA AND TARGET trelvik-data-files)
  install(FILES ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/IDCTValidateData.txt
    ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/IDCTBenchmarkData.txt
    DESTINATION ${TRELVIK_INSTALL_PROGRAMDIR})
endif()
# "kernels" beside the program: plug-ins dropped here are found by every user of this install.
install(DIRECTORY DESTINATION ${TRELVIK_INSTALL_PROGRAMDIR}/kernels)

# Symbolic links rather than copies or wrappers: the programs resolve /proc/self/exe, so a link
# behaves exactly as the file in lib/trelvik/ would.
file(RELATIVE_PATH trelvik_link_target /${CMAKE_INSTALL_BINDIR} /${TRELVIK_INSTALL_PROGRAMDIR})
foreach(program IN LISTS trelvik_programs)
  install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\")
    message(STATUS \"Installing: \${link} -> ${trelvik_link_target}/${program}\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(CREATE_LINK \"${trelvik_link_target}/${program}\" \"\${link}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${link}\")
  ")
endforeach()

# What a plug-in builds against: cc $(pkg-config --cflags trelvik-kernel) ...
install(FILES ${PROJECT_SOURCE_DIR}/include/trelvik/kernel.h
  ${PROJECT_SOURCE_DIR}/include/trelvik/idct_arith.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/trelvik)
# The examples a kernel of one's own starts from (README, "Writing a kernel").
install(FILES ${PROJECT_SOURCE_DIR}/examples/kernels/template.c
  ${PROJECT_SOURCE_DIR}/examples/kernels/simd.c
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/trelvik/examples)
configure_file(${PROJECT_SOURCE_DIR}/packaging/trelvik-kernel.pc.in
  ${CMAKE_BINARY_DIR}/packaging/trelvik-kernel.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/trelvik-kernel.pc
  DESTINATION ${TRELVIK_INSTALL_PKGCONFIGDIR})

if(TARGET trelvik)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/trelvik.desktop
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/trelvik.svg
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)
endif()

# Man pages made at build time from each program's --help (cmake/HelpToMan.cmake).
#   program|summary|commands (comma-separated) whose own --help gets a subsection
set(trelvik_man_pages
  "trelvik|validate and benchmark 8x8 inverse-DCT kernels|"
  "trelvik-data|make and check Trelvik's test-data files|"
  "trelvik-kernel|run Trelvik's IDCT kernels on data files|list,run,compare"
  "trelvik-measure|measure Trelvik's kernels and compare machines|accuracy,timing,conformance,report,diff,upload,submit,status"
  "trelvik-server|store uploaded Trelvik run records and serve the leaderboard|"
  "trelvik-judge|judge submissions for a Trelvik server on the organiser's machines|")
# Every page names the others.
set(trelvik_man_see_also)
foreach(entry IN LISTS trelvik_man_pages)
  string(REGEX REPLACE "\\|.*" "" program "${entry}")
  if(TARGET ${program})
    list(APPEND trelvik_man_see_also ${program})
  endif()
endforeach()
string(REPLACE ";" "," trelvik_man_see_also "${trelvik_man_see_also}")
set(trelvik_man_files)
foreach(entry IN LISTS trelvik_man_pages)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 program)
  list(GET fields 1 summary)
  list(GET fields 2 commands)
  if(NOT TARGET ${program})
    continue()
  endif()
  set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DNAME=${program}
      "-DSUMMARY=${summary}" -DVERSION=${PROJECT_VERSION} "-DCOMMANDS=${commands}"
      -DSECTIONS=${PROJECT_SOURCE_DIR}/packaging/man/${program}.sections
      -DSEEALSO=${trelvik_man_see_also}
      -DOUT=${page} -P ${PROJECT_SOURCE_DIR}/cmake/HelpToMan.cmake
    DEPENDS ${program} ${PROJECT_SOURCE_DIR}/cmake/HelpToMan.cmake
      ${PROJECT_SOURCE_DIR}/packaging/man/${program}.sections
    COMMENT "Making the man page ${program}.1 from its --help"
    VERBATIM)
  list(APPEND trelvik_man_files ${page})
endforeach()
if(trelvik_man_files)
  add_custom_target(trelvik-man-pages ALL DEPENDS ${trelvik_man_files})
  install(FILES ${trelvik_man_files} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

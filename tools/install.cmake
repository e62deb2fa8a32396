# What `cmake --install` puts in place and the Debian package holds: the
# programs, their manual pages, and the door files a sysop's door directory
# starts from (share/kelmar/, copied by `kelset --new DIR`).

# The starting KELMAR.CFG and tagline file are the sample's, as mkbbs writes
# them with the door's own record codec.
set(kelmar_share ${CMAKE_BINARY_DIR}/share/kelmar)
set(kelmar_share_files ${kelmar_share}/KELMAR.CFG ${kelmar_share}/TAGLINES.TXT)
add_custom_command(OUTPUT ${kelmar_share_files}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/share-sample
  COMMAND mkbbs ${CMAKE_BINARY_DIR}/share-sample
  COMMAND ${CMAKE_COMMAND} -E make_directory ${kelmar_share}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/share-sample/KELMAR/KELMAR.CFG
                                   ${CMAKE_BINARY_DIR}/share-sample/KELMAR/TAGLINES.TXT ${kelmar_share}/
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/share-sample
  DEPENDS mkbbs
  COMMENT "Writing the installed door files (share/kelmar)")
add_custom_target(kelmar_share_files ALL DEPENDS ${kelmar_share_files})

install(TARGETS kelmar kelconv kelset RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES man/kelmar.1 man/kelconv.1 man/kelset.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET kelbase)
  install(TARGETS kelbase RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES man/kelbase.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES ${kelmar_share_files} DESTINATION ${CMAKE_INSTALL_DATADIR}/kelmar)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# `cmake --build <build> --target package`: kelmar_<version>_<arch>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelmar)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Kelmar sysops <kelmar@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "message door for bulletin-board systems")
set(CPACK_PACKAGE_DESCRIPTION
    "Kelmar is a message door for BBS callers: notes for the next caller, the\n"
    "Hudson message base (read, write, reply, forward), paging and chat with\n"
    "the sysop, Zmodem transfers, on RemoteAccess host files. With kelset\n"
    "(settings), kelconv (1.20 settings to 1.30) and kelbase (message base check).")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link (libc, libstdc++, libncursesw, libtinfo),
# with the versions dpkg-shlibdeps reads from the binaries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})
include(CPack)

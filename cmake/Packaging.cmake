# What `cmake --install` puts in place and what `cpack` packs: on Linux the
# program in bin/, its manual page and the automation server header; on Windows a ZIP holding the static
# executable and a short README.txt.
if(WIN32)
  install(TARGETS brackenwold RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(package_system windows-${CMAKE_SYSTEM_PROCESSOR})
else()
  include(GNUInstallDirs)
  install(TARGETS brackenwold RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  configure_file(${PROJECT_SOURCE_DIR}/man/brackenwold.1
                 ${PROJECT_BINARY_DIR}/brackenwold.1 @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/brackenwold.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # A mail server on Linux builds its automation library against this.
  install(FILES ${PROJECT_SOURCE_DIR}/include/brackenwold/automation_server.h
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/brackenwold)
  set(CPACK_GENERATOR TGZ)
  set(package_system linux-${CMAKE_SYSTEM_PROCESSOR})
endif()

set(CPACK_PACKAGE_NAME brackenwold)
set(CPACK_PACKAGE_VENDOR "Brackenwold developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Repairs the names of files in a mail store")
set(CPACK_PACKAGE_FILE_NAME brackenwold-${PROJECT_VERSION}-${package_system})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)

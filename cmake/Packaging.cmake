# What `cmake --install` puts in place and what `cpack` packs: on Linux the
# program in bin/, its manual page, the automation server header, the
# copyright file and the changelog, as a .tar.gz and, with `cpack -G DEB` or
# `cpack -G RPM`, as a .deb or .rpm below /usr; on Windows a ZIP holding the
# static executable and a short README.txt.

# The long description of the .deb and the .rpm.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Brackenwold walks a mail server's mail store and renames every message or\n"
  "temporary file whose name the server cannot handle (names ending in tmp or\n"
  "imap that hold the letter e, or a hyphen before a four-character\n"
  "extension), printing one line per rename. Run with --journal DIR, it\n"
  "also keeps a journal of each rename and its outcome in a new file in\n"
  "DIR, from which --undo takes the renames back; --dry-run shows them\n"
  "first. The packages hold a daily systemd timer for it, disabled.")
if(WIN32)
  install(TARGETS brackenwold RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(package_system windows-${CMAKE_SYSTEM_PROCESSOR})
else()
  include(GNUInstallDirs)
  set(BRACKENWOLD_PACKAGE_MAINTAINER
    "Brackenwold developers <brackenwold@example.org>" CACHE STRING
    "Who the .deb and .rpm name as their maintainer and packager")
  install(TARGETS brackenwold RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The manual page and the changelog go in compressed, as Debian and Red Hat
  # systems keep them; -n leaves the name and time out, so that the same
  # sources give the same bytes.
  configure_file(${PROJECT_SOURCE_DIR}/man/brackenwold.1
                 ${PROJECT_BINARY_DIR}/brackenwold.1 @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/changelog.in
                 ${PROJECT_BINARY_DIR}/changelog @ONLY)
  set(compressed)
  foreach(document brackenwold.1 changelog)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${document}.gz
      COMMAND gzip -9 -n -f -k ${document}
      DEPENDS ${PROJECT_BINARY_DIR}/${document}
      WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
      VERBATIM)
    list(APPEND compressed ${PROJECT_BINARY_DIR}/${document}.gz)
  endforeach()
  add_custom_target(compressed_documents ALL DEPENDS ${compressed})
  install(FILES ${PROJECT_BINARY_DIR}/brackenwold.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_BINARY_DIR}/changelog.gz
                ${PROJECT_SOURCE_DIR}/packaging/linux/copyright
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # A mail server on Linux builds its automation library against this.
  install(FILES ${PROJECT_SOURCE_DIR}/include/brackenwold/automation_server.h
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/brackenwold)
  # The .deb and the .rpm install into the system as well (see
  # SystemFiles.cmake); the archive and `cmake --install` do not.
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/SystemFiles.cmake)
  set(CPACK_BRACKENWOLD_UNIT_FOLDER ${PROJECT_SOURCE_DIR}/packaging/linux)
  set(CPACK_GENERATOR TGZ)
  set(package_system linux-${CMAKE_SYSTEM_PROCESSOR})

  # `cpack -G DEB` and `cpack -G RPM`: the same files below /usr, where both
  # generators put them.
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BRACKENWOLD_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION mail)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The libraries the program links, found by dpkg-shlibdeps.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

  set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
  set(CPACK_RPM_PACKAGE_LICENSE "Proprietary")
  set(CPACK_RPM_PACKAGE_GROUP "Applications/System")
  set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
  # The packager's name, and no build-id links below /usr/lib, which would
  # be the .rpm's alone: both packages hold the same files.
  set(CPACK_RPM_SPEC_MORE_DEFINE
    "%define packager ${BRACKENWOLD_PACKAGE_MAINTAINER}\n%define _build_id_links none")
  set(CPACK_PACKAGE_CONTACT "${BRACKENWOLD_PACKAGE_MAINTAINER}")
  # The folders the system owns already stay out of the package's list.
  set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
    /usr/share/man /usr/share/man/man1 /usr/share/doc /usr/include
    /usr/lib/systemd /usr/lib/systemd/system /var /var/log)
endif()

set(CPACK_PACKAGE_NAME brackenwold)
set(CPACK_PACKAGE_VENDOR "Brackenwold developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Repairs the names of files in a mail store")
set(CPACK_PACKAGE_FILE_NAME brackenwold-${PROJECT_VERSION}-${package_system})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)

# Run by cpack once the files are staged: what only the .deb and the .rpm
# put in place, outside the prefix the archive and `cmake --install` take.
#
# The daily repair, shipped disabled: an administrator turns its timer on
# with systemctl, and no maintainer script enables or starts it. Its
# journals go to a folder only root may enter, since they name every
# renamed file of every mailbox. The automation registry is the folder a
# mail server registers its library in.
if(NOT CPACK_GENERATOR MATCHES "^(DEB|RPM)$")
  return()
endif()
set(staged ${CPACK_TEMPORARY_DIRECTORY})
# Copied, not installed: file(INSTALL) would put cpack's DESTDIR before the
# staging folder once more.
file(COPY ${CPACK_BRACKENWOLD_UNIT_FOLDER}/brackenwold-repair.service
          ${CPACK_BRACKENWOLD_UNIT_FOLDER}/brackenwold-repair.timer
     DESTINATION ${staged}/usr/lib/systemd/system
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# What lintian is told of the journal folder's mode (see the file).
if(CPACK_GENERATOR STREQUAL "DEB")
  file(COPY ${CPACK_BRACKENWOLD_UNIT_FOLDER}/lintian-overrides/brackenwold
       DESTINATION ${staged}/usr/share/lintian/overrides
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
file(MAKE_DIRECTORY ${staged}/var/log/brackenwold
     ${staged}/etc/brackenwold/automation.d)
file(CHMOD ${staged}/var/log/brackenwold
     DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

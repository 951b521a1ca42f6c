# Run as the install's first step: notes in ZOE_FOLDERS_FILE each folder the
# install is about to create, so that the uninstall removes those folders and
# no other. ZOE_INSTALL_FOLDERS lists the folders the install puts files
# into, relative to the prefix. As in CMake's install_manifest.txt, the paths
# are noted without DESTDIR, which the uninstall is given again. A later
# install adds to the notes; the uninstall reads and removes them. The
# package's staged install (CPack's, under _CPack_Packages) is not noted:
# nothing is uninstalled from it.
if("$ENV{DESTDIR}" MATCHES "/_CPack_Packages/")
  return()
endif()
set(created)
foreach(folder ${ZOE_INSTALL_FOLDERS})
  set(path "${CMAKE_INSTALL_PREFIX}/${folder}")
  # Every missing folder on the way down from the root.
  while(NOT EXISTS "$ENV{DESTDIR}${path}" AND NOT path STREQUAL "/" AND NOT path STREQUAL "")
    list(APPEND created "${path}")
    get_filename_component(path "${path}" DIRECTORY)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES created)
foreach(path ${created})
  file(APPEND "${ZOE_FOLDERS_FILE}" "${path}\n")
endforeach()

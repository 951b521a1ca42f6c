# make uninstall: removes each file the last install wrote (CMake's
# install_manifest.txt, in the build folder) and each folder that install
# created (install_folders.txt) once it is empty, deepest first; nothing
# else. Both lists hold paths without DESTDIR: the uninstall is given the
# install's DESTDIR again. Installed straight into a system (no DESTDIR),
# the desktop's caches are refreshed, so that it forgets the file type, the
# launcher and the icon; the caches themselves are the system's and stay.
set(manifest "${ZOE_BUILD_DIR}/install_manifest.txt")
set(folders "${ZOE_BUILD_DIR}/install_folders.txt")
if(NOT EXISTS "${manifest}")
  message(FATAL_ERROR "uninstall: ${manifest} is missing: nothing was installed from this build folder")
endif()
file(STRINGS "${manifest}" files)
foreach(file ${files})
  if(EXISTS "$ENV{DESTDIR}${file}" OR IS_SYMLINK "$ENV{DESTDIR}${file}")
    message(STATUS "Removing: $ENV{DESTDIR}${file}")
    file(REMOVE "$ENV{DESTDIR}${file}")
  endif()
endforeach()
# The caches refreshed while the install's folders are still there (an
# empty mime/packages clears the file types), with the data folder the
# install used: where the file type went.
foreach(file ${files})
  if(file MATCHES "^(.*)/mime/packages/zoetron\\.xml$")
    set(ZOE_DATA_DIR "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(DEFINED ZOE_DATA_DIR)
  include("${CMAKE_CURRENT_LIST_DIR}/refresh_caches.cmake")
endif()
if(EXISTS "${folders}")
  file(STRINGS "${folders}" created)
  list(REMOVE_DUPLICATES created)
  # Deepest first: a folder's path is longer than its parent's.
  list(SORT created ORDER DESCENDING)
  foreach(folder ${created})
    set(folder "$ENV{DESTDIR}${folder}")
    file(GLOB left LIST_DIRECTORIES true "${folder}/*" "${folder}/.*")
    if(IS_DIRECTORY "${folder}" AND NOT left)
      message(STATUS "Removing: ${folder}/")
      file(REMOVE_RECURSE "${folder}")
    endif()
  endforeach()
  file(REMOVE "${folders}")
endif()
file(REMOVE "${manifest}")


# Run by CPack on the staged tree (CPACK_TEMPORARY_INSTALL_DIRECTORY) before
# the package is packed: the programs and the video module stripped as Debian
# strips them (their symbols, and the .comment and .note sections), the manual pages gzipped with gzip -n9 (no name or
# time stamp in them), and the copyright file, the changelog
# (changelog.Debian.gz) and lintian's overrides put where Debian keeps them.
# The changelog's first entry must be the package's version.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT IS_DIRECTORY "${root}/bin")
  message(FATAL_ERROR "prepare.cmake: no staged tree at ${root}")
endif()

file(STRINGS "${CPACK_ZOE_PACKAGE_DIR}/changelog" first LIMIT_COUNT 1)
if(NOT first MATCHES "^zoetron \\(${CPACK_ZOE_DEB_VERSION}\\) ")
  message(FATAL_ERROR "package/changelog starts with '${first}', not version ${CPACK_ZOE_DEB_VERSION}")
endif()

file(GLOB programs "${root}/bin/*" "${root}/lib/zoetron/modules/*.so")
foreach(program ${programs})
  execute_process(COMMAND strip --remove-section=.comment --remove-section=.note --strip-unneeded
                          "${program}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "prepare.cmake: strip ${program}: ${status}")
  endif()
endforeach()

function(gzip_into source target)
  execute_process(COMMAND gzip -n9 -c "${source}" OUTPUT_FILE "${target}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "prepare.cmake: gzip ${source}: ${status}")
  endif()
  file(CHMOD "${target}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

file(GLOB pages "${root}/${CPACK_ZOE_MANDIR}/man*/*.[1-9]")
foreach(page ${pages})
  gzip_into("${page}" "${page}.gz")
  file(REMOVE "${page}")
endforeach()

set(doc "${root}/share/doc/zoetron")
file(MAKE_DIRECTORY "${doc}" "${root}/share/lintian/overrides")
file(COPY_FILE "${CPACK_ZOE_PACKAGE_DIR}/copyright" "${doc}/copyright")
gzip_into("${CPACK_ZOE_PACKAGE_DIR}/changelog" "${doc}/changelog.Debian.gz")
file(COPY_FILE "${CPACK_ZOE_PACKAGE_DIR}/lintian-overrides" "${root}/share/lintian/overrides/zoetron")
foreach(file "${doc}/copyright" "${root}/share/lintian/overrides/zoetron")
  file(CHMOD "${file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()

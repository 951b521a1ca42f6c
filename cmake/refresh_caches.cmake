# Refreshes the desktop's caches under the data folder ZOE_DATA_DIR (the
# prefix's share/) after an install or an uninstall straight into a system
# (no DESTDIR): the file types, the launchers' MIME types, the icons. Each
# tool runs only where it is installed and its folder exists. A staged
# install (a package, the tests) leaves them to the system that takes the
# files.
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()
foreach(refresh "update-mime-database;${ZOE_DATA_DIR}/mime"
                "update-desktop-database;-q;${ZOE_DATA_DIR}/applications"
                "gtk-update-icon-cache;-q;-t;-f;${ZOE_DATA_DIR}/icons/hicolor")
  list(GET refresh 0 tool)
  list(SUBLIST refresh 1 -1 arguments)
  list(GET arguments -1 folder)
  find_program(ZOE_FOUND_${tool} ${tool})
  if(ZOE_FOUND_${tool} AND IS_DIRECTORY "${folder}")
    message(STATUS "Refreshing: ${tool} ${arguments}")
    execute_process(COMMAND ${ZOE_FOUND_${tool}} ${arguments})
  endif()
endforeach()

# Runs at install time (cmake --install): the menu entry, whose Exec names the
# installed client, and the commands Balvix, BvxLauncher and balvix-status on the PATH, links
# to the programs in lib/balvix. The manifest records them without DESTDIR,
# as it records every other file.
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")

# One argument of an Exec line: in double quotes, '"', '`', '$' and '\' take
# a backslash; then the file's own escaping doubles every backslash, and a
# '%' is doubled so that no field code is read into the path.
function(bvx_exec_argument path out)
  string(REPLACE "\\" "\\\\" quoted "${path}")
  foreach(c "\"" "`" "$")
    string(REPLACE "${c}" "\\${c}" quoted "${quoted}")
  endforeach()
  string(REPLACE "\\" "\\\\" quoted "${quoted}")
  string(REPLACE "%" "%%" quoted "${quoted}")
  set(${out} "\"${quoted}\"" PARENT_SCOPE)
endfunction()

bvx_exec_argument("${CMAKE_INSTALL_PREFIX}/lib/balvix/Balvix" BVX_EXEC)
file(READ "${BVX_DESKTOP_TEMPLATE}" entry)
string(CONFIGURE "${entry}" entry @ONLY)
set(desktop "share/applications/${BVX_APP_ID}.desktop")
message(STATUS "Installing: ${root}/${desktop}")
file(WRITE "${root}/${desktop}" "${entry}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_PREFIX}/${desktop}")

file(MAKE_DIRECTORY "${root}/bin")
foreach(program Balvix BvxLauncher balvix-status)
  set(link "bin/${program}")
  message(STATUS "Installing: ${root}/${link} -> ../lib/balvix/${program}")
  file(REMOVE "${root}/${link}")
  file(CREATE_LINK "../lib/balvix/${program}" "${root}/${link}" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_PREFIX}/${link}")
endforeach()

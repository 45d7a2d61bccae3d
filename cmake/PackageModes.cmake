# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the files it is about to pack:
# every folder 0755 whatever the umask it was made under, as the modes of
# the files are given where they are installed (Install.cmake).
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(entry "${CPACK_TEMPORARY_INSTALL_DIRECTORY}" ${entries})
  if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
    file(CHMOD "${entry}" DIRECTORY_PERMISSIONS
         OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()

# Unity builds: the sources of one folder are compiled together, a few at a time, so the standard
# library, the JSON and test headers and the template code they instantiate are compiled once per
# group instead of once per file. This is what keeps a cold build of both targets affordable on a
# small machine. Files of different folders never share a group, so the Windows headers of the
# platform layer never reach the core's files.
# SORRELBAY_UNITY=OFF compiles every file on its own (to check that each file includes what it uses).
option(SORRELBAY_UNITY "Compile the sources of each folder in groups (unity build)" ON)

# sorrelbay_unity_groups(<target> <root> <files per group>): groups the target's sources below <root>
# by folder, in groups of at most <files per group>, split evenly within a folder.
function(sorrelbay_unity_groups target root size)
  if(NOT SORRELBAY_UNITY)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  set(folders)
  foreach(source IN LISTS sources)
    cmake_path(IS_PREFIX root "${source}" NORMALIZE below_root)
    if(NOT below_root)
      continue()
    endif()
    cmake_path(GET source PARENT_PATH folder)
    cmake_path(RELATIVE_PATH folder BASE_DIRECTORY "${root}")
    string(MAKE_C_IDENTIFIER "${target}_${folder}" key)
    list(APPEND folders "${key}")
    list(APPEND "files_${key}" "${source}")
  endforeach()
  list(REMOVE_DUPLICATES folders)
  foreach(key IN LISTS folders)
    list(LENGTH "files_${key}" count)
    math(EXPR groups "(${count} + ${size} - 1) / ${size}")
    set(index 0)
    foreach(source IN LISTS "files_${key}")
      math(EXPR group "${index} * ${groups} / ${count}")
      set_source_files_properties("${source}" TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP "${key}_${group}")
      math(EXPR index "${index} + 1")
    endforeach()
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()

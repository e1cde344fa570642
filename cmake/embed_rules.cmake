# Embeds text files (the rule catalog) into the library as a generated C++ source, so the program never
# reads them at run time. The source is regenerated when a file changes, appears or disappears.
#
# sorrelbay_embed_text_files(
#   SOURCES_VAR <var>        receives the generated .cpp to add to a target
#   BASE_DIR <dir>           paths in the table are relative to this directory, with "/" separators
#   PATTERNS <glob>...       globs relative to BASE_DIR
#   OUTPUT <file.cpp>        generated source
#   HEADER <include>         header that declares TYPE and FUNCTION
#   NAMESPACE <ns> TYPE <record type> FUNCTION <function name>)
# The generated function returns a span of {path, text} records in ascending byte order of path.
set(SORRELBAY_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/embed_text_files_script.cmake")

function(sorrelbay_embed_text_files)
  cmake_parse_arguments(E "" "SOURCES_VAR;BASE_DIR;OUTPUT;HEADER;NAMESPACE;TYPE;FUNCTION" "PATTERNS" ${ARGN})
  set(globs)
  foreach(pattern IN LISTS E_PATTERNS)
    list(APPEND globs "${E_BASE_DIR}/${pattern}")
  endforeach()
  file(GLOB files LIST_DIRECTORIES false CONFIGURE_DEPENDS ${globs})
  set(relative)
  foreach(file IN LISTS files)
    file(RELATIVE_PATH rel "${E_BASE_DIR}" "${file}")
    list(APPEND relative "${rel}")
  endforeach()
  # STRING order is byte order, the order the table promises.
  list(SORT relative COMPARE STRING)
  list(JOIN relative "\n" listing)

  # The list file changes when a file is added or removed, which reruns the generator.
  set(list_file "${E_OUTPUT}.files")
  set(old_listing "")
  if(EXISTS "${list_file}")
    file(READ "${list_file}" old_listing)
  endif()
  if(NOT old_listing STREQUAL listing)
    file(WRITE "${list_file}" "${listing}")
  endif()

  add_custom_command(
    OUTPUT "${E_OUTPUT}"
    COMMAND "${CMAKE_COMMAND}"
      "-DBASE_DIR=${E_BASE_DIR}" "-DLIST_FILE=${list_file}" "-DOUTPUT=${E_OUTPUT}"
      "-DHEADER=${E_HEADER}" "-DNAMESPACE=${E_NAMESPACE}" "-DTYPE=${E_TYPE}" "-DFUNCTION=${E_FUNCTION}"
      -P "${SORRELBAY_EMBED_SCRIPT}"
    DEPENDS ${files} "${list_file}" "${SORRELBAY_EMBED_SCRIPT}"
    COMMENT "Embedding ${E_FUNCTION} (${E_BASE_DIR})"
    VERBATIM)
  set(${E_SOURCES_VAR} "${E_OUTPUT}" PARENT_SCOPE)
endfunction()

# The declarative rule catalog: rules/<platform>/<category>/<id>.toml.
sorrelbay_embed_text_files(
  SOURCES_VAR SORRELBAY_EMBEDDED_RULE_SOURCES
  BASE_DIR "${CMAKE_SOURCE_DIR}/rules"
  PATTERNS "linux/*/*.toml" "macos/*/*.toml" "windows/*/*.toml"
  OUTPUT "${CMAKE_BINARY_DIR}/generated/embedded_rule_files_data.cpp"
  HEADER "core/cleanup/rules/embedded_rule_files.hpp"
  NAMESPACE "sorrelbay::core::cleanup::rules"
  TYPE "EmbeddedRuleFile"
  FUNCTION "embedded_rule_files")

# The project-artifact rule files: rules/project-artifacts/<name>.toml, listed by file name.
sorrelbay_embed_text_files(
  SOURCES_VAR SORRELBAY_EMBEDDED_PROJECT_RULE_SOURCES
  BASE_DIR "${CMAKE_SOURCE_DIR}/rules/project-artifacts"
  PATTERNS "*.toml"
  OUTPUT "${CMAKE_BINARY_DIR}/generated/embedded_project_rule_files_data.cpp"
  HEADER "core/cleanup/cleaners/project_artifacts/embedded_project_rule_files.hpp"
  NAMESPACE "sorrelbay::core::cleanup::cleaners::project_artifacts"
  TYPE "EmbeddedProjectRuleFile"
  FUNCTION "embedded_project_rule_files")
list(APPEND SORRELBAY_EMBEDDED_RULE_SOURCES ${SORRELBAY_EMBEDDED_PROJECT_RULE_SOURCES})

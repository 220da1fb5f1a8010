# Embeds every YAML file under rules/<language>/ into the program as a
# generated C++ source: a table of (path, bytes). Nothing is read from disk at
# run time.
file(GLOB_RECURSE TARVEX_RULE_FILES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/rules/*.yaml ${CMAKE_SOURCE_DIR}/rules/*.yml)
set(TARVEX_EMBEDDED_RULES_CPP ${CMAKE_BINARY_DIR}/generated/embedded_rules.cpp)
# The list of rule files, rewritten only when it changes: a file added,
# deleted or renamed regenerates the table, not only a file edited.
set(TARVEX_RULE_LIST ${CMAKE_BINARY_DIR}/generated/rule_files.txt)
string(JOIN "\n" TARVEX_RULE_LIST_TEXT ${TARVEX_RULE_FILES})
file(CONFIGURE OUTPUT ${TARVEX_RULE_LIST} CONTENT "${TARVEX_RULE_LIST_TEXT}\n" @ONLY)
add_custom_command(
  OUTPUT ${TARVEX_EMBEDDED_RULES_CPP}
  COMMAND ${CMAKE_COMMAND} -DRULES_DIR=${CMAKE_SOURCE_DIR}/rules
          -DOUTPUT=${TARVEX_EMBEDDED_RULES_CPP}
          -P ${CMAKE_SOURCE_DIR}/cmake/GenerateEmbeddedRules.cmake
  DEPENDS ${TARVEX_RULE_FILES} ${TARVEX_RULE_LIST} ${CMAKE_SOURCE_DIR}/cmake/GenerateEmbeddedRules.cmake
  COMMENT "Embedding rule files"
  VERBATIM)

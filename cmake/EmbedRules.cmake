# Embeds every YAML file under rules/<language>/ into the program as a
# generated C++ source: a table of (path, bytes). Nothing is read from disk at
# run time.
file(GLOB_RECURSE TARVEX_RULE_FILES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/rules/*.yaml ${CMAKE_SOURCE_DIR}/rules/*.yml)
set(TARVEX_EMBEDDED_RULES_CPP ${CMAKE_BINARY_DIR}/generated/embedded_rules.cpp)
add_custom_command(
  OUTPUT ${TARVEX_EMBEDDED_RULES_CPP}
  COMMAND ${CMAKE_COMMAND} -DRULES_DIR=${CMAKE_SOURCE_DIR}/rules
          -DOUTPUT=${TARVEX_EMBEDDED_RULES_CPP}
          -P ${CMAKE_SOURCE_DIR}/cmake/GenerateEmbeddedRules.cmake
  DEPENDS ${TARVEX_RULE_FILES} ${CMAKE_SOURCE_DIR}/cmake/GenerateEmbeddedRules.cmake
  COMMENT "Embedding rule files"
  VERBATIM)

# Compiles the tree-sitter runtime and grammars installed by scripts/setup.sh
# (npm ci --ignore-scripts in third_party/grammars) into static libraries.
set(TARVEX_GRAMMARS_DIR ${CMAKE_SOURCE_DIR}/third_party/grammars/node_modules)

# The runtime: the C library vendored by the pinned tree-sitter package. (The
# 0.20 runtime aborts on files that end with tens of thousands of unclosed
# constructs; this one does not.)
set(_ts_runtime ${TARVEX_GRAMMARS_DIR}/tree-sitter/vendor/tree-sitter/lib)
if(NOT EXISTS ${_ts_runtime}/src/lib.c)
  message(FATAL_ERROR "tree-sitter runtime sources missing in ${_ts_runtime}; run scripts/setup.sh first.")
endif()
add_library(tarvex_tree_sitter STATIC ${_ts_runtime}/src/lib.c)
target_include_directories(tarvex_tree_sitter SYSTEM PUBLIC ${_ts_runtime}/include)
target_include_directories(tarvex_tree_sitter PRIVATE ${_ts_runtime}/src)
set_target_properties(tarvex_tree_sitter PROPERTIES C_STANDARD 11 POSITION_INDEPENDENT_CODE ON)
target_compile_options(tarvex_tree_sitter PRIVATE -w -O2)
target_compile_definitions(tarvex_tree_sitter PRIVATE _POSIX_C_SOURCE=200112L _DEFAULT_SOURCE)
set(_js_src ${TARVEX_GRAMMARS_DIR}/tree-sitter-javascript/src)
set(_py_src ${TARVEX_GRAMMARS_DIR}/tree-sitter-python/src)
set(_ts_src ${TARVEX_GRAMMARS_DIR}/tree-sitter-typescript/typescript/src)

foreach(_dir ${_js_src} ${_py_src} ${_ts_src})
  if(NOT EXISTS ${_dir}/parser.c)
    message(FATAL_ERROR "Grammar sources missing in ${_dir}; run scripts/setup.sh first.")
  endif()
endforeach()

add_library(tarvex_grammars STATIC
  ${_js_src}/parser.c ${_js_src}/scanner.c
  ${_py_src}/parser.c ${_py_src}/scanner.c
  ${_ts_src}/parser.c ${_ts_src}/scanner.c)
set_source_files_properties(${_js_src}/parser.c ${_js_src}/scanner.c PROPERTIES INCLUDE_DIRECTORIES ${_js_src})
set_source_files_properties(${_py_src}/parser.c ${_py_src}/scanner.c PROPERTIES INCLUDE_DIRECTORIES ${_py_src})
set_source_files_properties(${_ts_src}/parser.c ${_ts_src}/scanner.c PROPERTIES INCLUDE_DIRECTORIES ${_ts_src})
set_target_properties(tarvex_grammars PROPERTIES C_STANDARD 11 POSITION_INDEPENDENT_CODE ON)
target_compile_options(tarvex_grammars PRIVATE -w -O2)
target_link_libraries(tarvex_grammars PUBLIC tarvex_tree_sitter)

# The symbol and field counts as the generated parsers define them, for the
# grammar test.
function(tarvex_read_grammar_define file name out)
  file(STRINGS ${file} _line REGEX "^#define ${name} [0-9]+")
  string(REGEX REPLACE "^#define ${name} ([0-9]+).*" "\\1" _value "${_line}")
  set(${out} ${_value} PARENT_SCOPE)
endfunction()
foreach(_lang js py ts)
  tarvex_read_grammar_define(${_${_lang}_src}/parser.c SYMBOL_COUNT TARVEX_GRAMMAR_${_lang}_SYMBOLS)
  tarvex_read_grammar_define(${_${_lang}_src}/parser.c FIELD_COUNT TARVEX_GRAMMAR_${_lang}_FIELDS)
  tarvex_read_grammar_define(${_${_lang}_src}/parser.c LANGUAGE_VERSION TARVEX_GRAMMAR_${_lang}_VERSION)
endforeach()

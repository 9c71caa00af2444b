# The folder order check run on a small tree of its own, with
# cmake -DWORK_DIR=<empty folder> -P check_includes_test.cmake: it must name each wrong include
# and none of the right ones, or it would pass on any tree.
cmake_minimum_required(VERSION 3.25)

get_filename_component(here "${CMAKE_CURRENT_LIST_DIR}" ABSOLUTE)
set(tree "${WORK_DIR}/tree")
file(REMOVE_RECURSE "${tree}")

# Files every include below may name.
foreach(header platform/text.h settings/keys.h catalogue/catalogue.h pool/cache.h service/answers.h shell/window.h
               testing/support.h bench/raw.h)
  file(WRITE "${tree}/${header}" "#pragma once\n")
endforeach()

# Each row: a file, its one include line, and whether the check must name it.
set(rows
  "service/up.cpp|#include \"shell/window.h\"|wrong"
  "service/angled.h|  #  include <shell/window.h>|wrong"
  "service/helper.cpp|#include \"testing/support.h\"|wrong"
  "service/relative.cpp|#include \"../testing/support.h\"|wrong"
  "service/helper_test.h|#include \"testing/support.h\"|wrong"
  "service/up_test.cpp|#include \"shell/window.h\"|wrong"
  "app/bench_user.cpp|#include \"bench/raw.h\"|wrong"
  "platform/keys_user.cpp|#include \"settings/keys.h\"|wrong"
  "catalogue/keys_user.cpp|#include \"settings/keys.h\"|right"
  "catalogue/pooled.cpp|#include \"pool/cache.h\"|wrong"
  "pool/up.cpp|#include \"service/answers.h\"|wrong"
  "pool/down.cpp|#include \"catalogue/catalogue.h\"|right"
  "service/pooled.cpp|#include \"pool/cache.h\"|right"
  "service/down.cpp|#include \"platform/text.h\"|right"
  "service/beside.cpp|#include \"answers.h\"|right"
  "service/uses_helpers_test.cpp|#include \"testing/support.h\"|right"
  "service/commented.cpp|// #include \"shell/window.h\"|right"
  "service/generated.cpp|#include \"vantiso/version.h\"|right"
  "shell/system.cpp|#include <string>|right"
)
foreach(row IN LISTS rows)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 file)
  list(GET fields 1 line)
  file(WRITE "${tree}/${file}" "${line}\n")
endforeach()

execute_process(COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${tree} -P "${here}/check_includes.cmake"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
set(failures "")
if(result EQUAL 0)
  string(APPEND failures "the check passed a tree with wrong includes\n")
endif()
foreach(row IN LISTS rows)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 file)
  list(GET fields 2 verdict)
  string(FIND "${output}" "  ${file} includes" at)
  if(verdict STREQUAL "wrong" AND at EQUAL -1)
    string(APPEND failures "not named: ${file}\n")
  elseif(verdict STREQUAL "right" AND NOT at EQUAL -1)
    string(APPEND failures "named, though right: ${file}\n")
  endif()
endforeach()
if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${failures}The check said:\n${output}")
endif()

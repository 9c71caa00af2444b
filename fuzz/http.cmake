# The libFuzzer target for the HTTP request parser (fuzz/http_request_fuzz.cpp). libFuzzer comes
# with clang, so the target exists only in a build configured with clang 14
# (-DCMAKE_CXX_COMPILER=clang++-14); with any other compiler this file adds nothing.
# Run: build/fuzz/http_request_fuzz -max_total_time=120 fuzz/corpus/http_request
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 14
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 15)
  set(_vantiso_fuzz_flags -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
  # The parser and the code under it need the fuzzer's coverage instrumentation too, or it
  # would explore blind; the sanitizers there catch what happens inside them.
  foreach(_lib vantiso_http vantiso_text)
    target_compile_options(${_lib} PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
  endforeach()
  add_executable(http_request_fuzz ${CMAKE_CURRENT_LIST_DIR}/http_request_fuzz.cpp)
  target_compile_options(http_request_fuzz PRIVATE ${_vantiso_fuzz_flags})
  target_link_options(http_request_fuzz PRIVATE ${_vantiso_fuzz_flags})
  target_link_libraries(http_request_fuzz PRIVATE vantiso_http)
endif()

# The folder order, checked on the source tree: cmake -DSOURCE_DIR=<root> -P check_includes.cmake
# fails, naming each offending include, when a file includes from a folder after its own in
# kLayers, or from anywhere in the tree outside kLayers (testing/, bench/, fuzz/, packaging/...);
# a test, and only a test (a file named *_test.cpp), may include the test helpers in testing/.
# An include is the tree's when it names a file of the tree: "x.h" beside the including file,
# "folder/x.h" or <folder/x.h> from the root (every target includes by path from there). The rest
# (the system's, Qt's, the generated vantiso/version.h) is not the tree's to order.
cmake_minimum_required(VERSION 3.25)

# Lowest first: a folder may include only from itself and the folders before it.
set(kLayers platform settings catalogue pool service shell app)
set(kTestHelpers testing)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_includes.cmake: set SOURCE_DIR to the source root")
endif()
get_filename_component(root "${SOURCE_DIR}" ABSOLUTE)

set(violations "")
foreach(layer IN LISTS kLayers)
  list(FIND kLayers ${layer} layerIndex)
  file(GLOB_RECURSE sources RELATIVE "${root}" LIST_DIRECTORIES false
       "${root}/${layer}/*.h" "${root}/${layer}/*.hpp" "${root}/${layer}/*.cpp"
       "${root}/${layer}/*.cc" "${root}/${layer}/*.rc")
  foreach(source IN LISTS sources)
    set(isTest FALSE)
    if(source MATCHES "_test\\.cpp$")
      set(isTest TRUE)
    endif()
    get_filename_component(sourceDir "${root}/${source}" DIRECTORY)
    # Only lines that are an #include directive; a commented-out one is no dependency.
    file(STRINGS "${root}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
        continue()
      endif()
      set(bracket "${CMAKE_MATCH_1}")
      set(named "${CMAKE_MATCH_2}")
      # Where the compiler finds it in the tree: a quoted name beside the file first.
      set(target "")
      if(bracket STREQUAL "\"" AND EXISTS "${sourceDir}/${named}"
         AND NOT IS_DIRECTORY "${sourceDir}/${named}")
        get_filename_component(target "${sourceDir}/${named}" ABSOLUTE)
      elseif(EXISTS "${root}/${named}" AND NOT IS_DIRECTORY "${root}/${named}")
        get_filename_component(target "${root}/${named}" ABSOLUTE)
      endif()
      if(target STREQUAL "")
        continue()
      endif()
      file(RELATIVE_PATH included "${root}" "${target}")
      string(REGEX REPLACE "/.*" "" folder "${included}")
      list(FIND kLayers "${folder}" folderIndex)
      if(folderIndex GREATER -1 AND folderIndex LESS_EQUAL layerIndex)
        continue()
      endif()
      if(folder IN_LIST kTestHelpers AND isTest)
        continue()
      endif()
      if(folderIndex GREATER -1)
        set(why "${folder}/ comes after ${layer}/")
      elseif(folder IN_LIST kTestHelpers)
        set(why "test helpers, for *_test.cpp files only")
      else()
        set(why "${folder}/ is no folder of the product")
      endif()
      string(APPEND violations "  ${source} includes ${included} (${why})\n")
    endforeach()
  endforeach()
endforeach()

if(NOT violations STREQUAL "")
  list(JOIN kLayers " < " order)
  message(FATAL_ERROR "Includes against the folder order (${order}; testing/ for tests only):\n"
                      "${violations}")
endif()

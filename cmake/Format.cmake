# Runs clang-format over every .cpp and .h of the project (build trees left
# out). FIX=ON rewrites the files; otherwise any file that would change is
# reported and the script fails.
#   cmake -DCLANG_FORMAT=clang-format -DSOURCE_DIR=<tree> [-DFIX=ON] -P Format.cmake
if(NOT CLANG_FORMAT)
  set(CLANG_FORMAT clang-format)
endif()
if(NOT SOURCE_DIR)
  get_filename_component(SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
endif()

# Symbolic links are not followed: a Wine prefix under build/ links its drive
# Z: to the root of the file system.
cmake_policy(SET CMP0009 NEW)
file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.cpp" "${SOURCE_DIR}/*.h")
list(FILTER files EXCLUDE REGEX "^(build[^/]*|\\.git)/")
list(SORT files)

if(FIX)
  set(mode -i)
else()
  set(mode --dry-run -Werror)
endif()
execute_process(
  COMMAND "${CLANG_FORMAT}" ${mode} ${files}
  WORKING_DIRECTORY "${SOURCE_DIR}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "clang-format: files not formatted (run the fix-format target)")
endif()
list(LENGTH files count)
message(STATUS "clang-format: ${count} files checked")

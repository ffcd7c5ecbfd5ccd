# velmora_embed(<target> <file> <symbol>): compiles <file> into <target> as
#   extern const unsigned char <symbol>[]; extern const std::size_t <symbol>_size;
function(velmora_embed target file symbol)
  get_filename_component(abs ${file} ABSOLUTE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${symbol}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${abs} -DOUT=${out} -DSYMBOL=${symbol} -P ${PROJECT_SOURCE_DIR}/cmake/embed.cmake
    DEPENDS ${abs} ${PROJECT_SOURCE_DIR}/cmake/embed.cmake
    COMMENT "Embedding ${file}")
  target_sources(${target} PRIVATE ${out})
endfunction()

# velmora_add_test(<name> [HEADLESS] SOURCES ... LIBS ...): one gtest executable registered with CTest.
# Every test runs with its own temporary HOME and XDG folders (tests/support sets them up). A HEADLESS
# test brings its own main and links no Qt Widgets: the shared test main runs a QApplication.
function(velmora_add_test name)
  cmake_parse_arguments(T "HEADLESS" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_HEADLESS)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE GTest::gtest ${T_LIBS})
  else()
    target_link_libraries(${name} PRIVATE tests_support ${T_LIBS})
  endif()
  add_test(NAME ${name} COMMAND ${name})
  # The test main points these at a fresh temporary folder too; setting them here as well keeps
  # anything that runs before main (library constructors) away from the real user's folders.
  set(home ${CMAKE_BINARY_DIR}/testhome/${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen;HOME=${home};XDG_CONFIG_HOME=${home}/.config;XDG_DATA_HOME=${home}/.local/share;XDG_STATE_HOME=${home}/.local/state;XDG_CACHE_HOME=${home}/.cache")
endfunction()

# Adds every listed subfolder, in the given order (lower layers first). A listed folder without a
# CMakeLists.txt is an error: a list that names what does not exist hides what the build leaves out.
macro(velmora_add_subdirectories)
  foreach(d ${ARGN})
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/CMakeLists.txt)
      message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${d}: listed, but there is no such folder with a CMakeLists.txt")
    endif()
    add_subdirectory(${d})
  endforeach()
endmacro()

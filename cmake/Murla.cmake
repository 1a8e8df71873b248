# Compiles the sources of a library or test program in batches of MURLA_UNITY_BATCH files
# (MURLA_UNITY_BUILD): most of the time of a source goes into the headers it includes (Qt, GoogleTest, gmock,
# the standard library), which a batch parses once. Names local to one file therefore share a batch with
# those of its neighbours: give file-local helpers names of their own (or, in a test, put them in a
# namespace named after the file), share a helper that two files define alike, and #undef the macros of
# C headers such as Xlib's after including them. A batch includes its sources like headers,
# so GCC's warning about a fixture in an unnamed namespace used from outside it, which is about headers,
# does not apply to them.
# A test program is compiled in batches of MURLA_UNITY_TEST_BATCH files, larger: each batch generates the code
# of the store, reducer and GoogleTest templates its tests use once more.
function(murla_unity target)
  set(batch ${MURLA_UNITY_BATCH})
  if(ARGC GREATER 1)
    set(batch ${ARGV1})
  endif()
  if(MURLA_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# murla_module(<target> [LIBS libs...] [TEST_LIBS libs...] [LOCKS resources...] [RECURSE] [QT_TESTS])
#
# Builds the folder of the calling CMakeLists.txt into a static library <target> from every .cpp that is
# not a test, and, when the folder has any *Test.cpp, a test executable <target>Tests registered with
# CTest. Sources are found by glob so that adding a file needs no edit here.
# LOCKS names the running services the tests share ("desktop", "audio", "bus"); every such test takes the
# one CTest lock "stack", so no two of them run at once.
# RECURSE also takes the sources of sub-folders that have no CMakeLists.txt of their own.
# QT_TESTS gives the test executable a main with a QApplication (TestSupport/TestMainQt.cpp).
function(murla_module target)
  cmake_parse_arguments(M "RECURSE;QT_TESTS" "" "LIBS;TEST_LIBS;LOCKS" ${ARGN})
  if(M_RECURSE)
    file(GLOB_RECURSE all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  else()
    file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  set(sources "")
  set(tests "")
  foreach(f IN LISTS all)
    if(f MATCHES "Test\\.cpp$")
      list(APPEND tests ${f})
    else()
      list(APPEND sources ${f})
    endif()
  endforeach()

  if(sources)
    add_library(${target} STATIC ${sources})
    murla_unity(${target})
    set(scope PUBLIC)
  else()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} ${scope} ${M_LIBS})

  if(tests AND MURLA_BUILD_TESTS)
    add_executable(${target}Tests ${tests})
    murla_unity(${target}Tests ${MURLA_UNITY_TEST_BATCH})
    if(M_QT_TESTS)
      set(test_main MurlaTestMainQt)
    else()
      set(test_main MurlaTestMain)
    endif()
    target_link_libraries(${target}Tests PRIVATE ${target} ${M_TEST_LIBS} ${test_main})
    set(props LABELS ${target})
    if(M_LOCKS)
      # Test discovery flattens a list of locks, so only the first would hold: every test that uses the
      # shared desktop (display, audio server, buses) takes the one lock "stack" instead.
      list(APPEND props RESOURCE_LOCK stack)
    endif()
    gtest_discover_tests(${target}Tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES ${props})
  endif()
endfunction()

# Adds every sub-folder of the calling folder that holds a CMakeLists.txt, in name order.
function(murla_add_subfolders)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  list(SORT children)
  foreach(child IN LISTS children)
    get_filename_component(dir ${child} DIRECTORY)
    add_subdirectory(${dir})
  endforeach()
endfunction()

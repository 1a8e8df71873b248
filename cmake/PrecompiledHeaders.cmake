# Precompiled headers (MURLA_PRECOMPILED_HEADERS): the standard library, Qt and GoogleTest headers take
# most of the time of every batch (cmake/Murla.cmake); compiled once into a precompiled header, a batch
# loads them in a fraction of that. murla_precompiled_headers(), called once all targets exist, gives every
# C++ library and program of the tree the precompiled header of its kind:
#   std        the standard library (and nlohmann/json)
#   test       std and GoogleTest/gmock, for programs and libraries that link GoogleTest (benchmarks not)
#   qtcore     std and Qt Core, for those that link Qt Core but not Qt Widgets
#   qtcoretest qtcore and GoogleTest
#   widgets    qtcore and Qt Widgets
#   widgetstest widgets and GoogleTest
# Each kind is built once, by a small target murla_pch_<kind> that links what its users link, so the two
# are compiled with the same definitions and options (GCC only takes a precompiled header made so; where
# it does not, -Winvalid-pch says so and the headers are read as usual).
# A precompiled header makes its headers visible to every source, also to one that forgot an include:
# configure with -DMURLA_PRECOMPILED_HEADERS=OFF to check that each source includes what it uses.

set(MURLA_PCH_STD <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstdint> <cstdlib>
  <cstring> <expected> <filesystem> <fstream> <functional> <future> <map> <memory> <mutex> <optional> <set>
  <span> <sstream> <stop_token> <string> <string_view> <system_error> <thread> <utility> <variant> <vector>
  <nlohmann/json.hpp>)
set(MURLA_PCH_TEST <gmock/gmock.h> <gtest/gtest.h>)
set(MURLA_PCH_QTCORE <QCoreApplication> <QEvent> <QMetaObject> <QObject> <QPointer> <QProcess> <QString>
  <QStringList> <QThread> <QTimer>)
set(MURLA_PCH_WIDGETS <QAbstractButton> <QApplication> <QCheckBox> <QColor> <QGuiApplication> <QHBoxLayout>
  <QImage> <QLabel> <QMenu> <QPainter> <QPainterPath> <QPalette> <QPushButton> <QScreen> <QScrollBar>
  <QSignalBlocker> <QToolButton> <QVBoxLayout> <QWidget> <QWindow>)

# Every library a target links, directly or through the libraries it links, into <out> (names of targets,
# aliases resolved).
function(_murla_link_closure target out)
  set(seen "")
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue t)
    if(NOT TARGET ${t})
      continue()
    endif()
    get_target_property(aliased ${t} ALIASED_TARGET)
    if(aliased)
      set(t ${aliased})
    endif()
    if(t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(type ${t} TYPE)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY" AND t STREQUAL target)
      get_target_property(links ${t} LINK_LIBRARIES)
    endif()
    get_target_property(interface ${t} INTERFACE_LINK_LIBRARIES)
    foreach(l IN LISTS links interface)
      if(l MATCHES "^\\$<LINK_ONLY:(.+)>$")
        set(l ${CMAKE_MATCH_1})
      endif()
      if(NOT l MATCHES "^\\$<" AND TARGET ${l})
        list(APPEND queue ${l})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Every target defined in <dir> and the folders below it.
function(_murla_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _murla_targets_below(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# GCC 12 reports its inlined string copies from libstdc++ (bits/char_traits.h) under -Warray-bounds and
# -Wstringop-overflow when the library's headers come from a precompiled header, where it keeps them quiet
# otherwise (about one source in a hundred, none of them about our code); the sanitizer build checks
# bounds where it matters, at run time.
function(_murla_pch_quiet target)
  target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow)
endfunction()

function(_murla_pch_base kind)
  set(base murla_pch_${kind})
  if(TARGET ${base})
    return()
  endif()
  set(source ${CMAKE_BINARY_DIR}/murla_pch/${kind}.cpp)
  file(WRITE ${source} "// Compiles the precompiled header ${kind} (cmake/PrecompiledHeaders.cmake).\n")
  add_library(${base} STATIC ${source})
  set(headers ${MURLA_PCH_STD})
  target_link_libraries(${base} PRIVATE nlohmann_json::nlohmann_json Threads::Threads)
  if(kind MATCHES "^qtcore|^widgets")
    list(APPEND headers ${MURLA_PCH_QTCORE})
    target_link_libraries(${base} PRIVATE Qt6::Core)
  endif()
  if(kind MATCHES "^widgets")
    list(APPEND headers ${MURLA_PCH_WIDGETS})
    target_link_libraries(${base} PRIVATE Qt6::Widgets)
  endif()
  if(kind MATCHES "test$")
    list(APPEND headers ${MURLA_PCH_TEST})
    target_link_libraries(${base} PRIVATE GTest::gmock GTest::gtest)
    _murla_test_code(${base})
  endif()
  target_precompile_headers(${base} PRIVATE ${headers})
  _murla_pch_quiet(${base})
endfunction()

# The tests' own code (the programs and helpers that link GoogleTest) is compiled at
# MURLA_TEST_OPTIMIZATION in the optimised builds, a quarter faster than at -O2; the code under test keeps
# the build's level. Its precompiled headers are made at the same level.
function(_murla_test_code target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:${MURLA_TEST_OPTIMIZATION}>)
endfunction()

function(murla_precompiled_headers)
  if(MURLA_PRECOMPILED_HEADERS)
    find_package(Qt6 REQUIRED COMPONENTS Core Widgets)
  endif()
  _murla_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$" OR t MATCHES "^murla_pch_")
      continue()
    endif()
    get_target_property(sources ${t} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    if(NOT sources)
      continue()
    endif()
    _murla_link_closure(${t} closure)
    if("Qt6::Widgets" IN_LIST closure)
      set(kind widgets)
    elseif("Qt6::Core" IN_LIST closure)
      set(kind qtcore)
    else()
      set(kind std)
    endif()
    # Benchmarks measure at the build's level, also where they link a test helper.
    if(("GTest::gtest" IN_LIST closure OR "GTest::gmock" IN_LIST closure) AND NOT t MATCHES "^bench_")
      _murla_test_code(${t})
      if(kind STREQUAL "std")
        set(kind test)
      else()
        string(APPEND kind test)
      endif()
    endif()
    if(NOT MURLA_PRECOMPILED_HEADERS)
      continue()
    endif()
    _murla_pch_base(${kind})
    target_precompile_headers(${t} REUSE_FROM murla_pch_${kind})
    _murla_pch_quiet(${t})
    # The moc file of a target holds little of its own: it compiles faster without loading the header.
    get_target_property(automoc ${t} AUTOMOC)
    if(automoc)
      get_target_property(bin ${t} BINARY_DIR)
      set_source_files_properties(${bin}/${t}_autogen/mocs_compilation.cpp TARGET_DIRECTORY ${t}
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()

# Precompiled headers (MURLA_PRECOMPILED_HEADERS): the standard library, Qt and GoogleTest headers take
# most of the time of every batch (cmake/Murla.cmake); compiled once into a precompiled header, a batch
# loads them in a fraction of that. murla_finish_targets() (cmake/TargetKinds.cmake) gives every C++ library
# and program of the tree the precompiled header of its kind:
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


# Gives <target>, a library or program of <kind>, the precompiled header of that kind.
function(murla_use_precompiled_header target kind)
  _murla_pch_base(${kind})
  target_precompile_headers(${target} REUSE_FROM murla_pch_${kind})
  _murla_pch_quiet(${target})
  # The moc file of a target holds little of its own: it compiles faster without loading the header.
  get_target_property(automoc ${target} AUTOMOC)
  if(automoc)
    get_target_property(bin ${target} BINARY_DIR)
    set_source_files_properties(${bin}/${target}_autogen/mocs_compilation.cpp TARGET_DIRECTORY ${target}
      PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()

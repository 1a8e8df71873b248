# Third-party libraries from Debian packages (scripts/packages.txt). Each becomes an imported target
# named Murla::<name> so module CMakeLists can link them by one name.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(nlohmann_json REQUIRED)

pkg_check_modules(SYSTEMD IMPORTED_TARGET libsystemd)
if(SYSTEMD_FOUND)
  add_library(Murla::systemd ALIAS PkgConfig::SYSTEMD)
endif()

if(MURLA_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(MURLA_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# Optional ones: a module that needs one calls murla_require_pkg(<name> <pkg-config module>...).
function(murla_require_pkg name)
  if(TARGET Murla::${name})
    return()
  endif()
  pkg_check_modules(MURLA_PKG_${name} REQUIRED IMPORTED_TARGET GLOBAL ${ARGN})
  add_library(Murla::${name} ALIAS PkgConfig::MURLA_PKG_${name})
endfunction()

# A library the program opens itself when it first needs it (SharedLibrary in Murla/Platform/SharedLibrary)
# instead of linking it, so that it is not loaded at start: murla_open_pkg_on_use(<name> <pkg-config
# module>) makes Murla::<name> with the module's headers and MURLA_SONAME_<NAME>, the soname to open, read
# from the library file pkg-config names (the header's ABI and the opened library agree as when linked).
function(murla_open_pkg_on_use name module)
  if(TARGET Murla::${name})
    return()
  endif()
  pkg_check_modules(MURLA_OPEN_${name} REQUIRED ${module})
  list(GET MURLA_OPEN_${name}_LINK_LIBRARIES 0 file)
  murla_open_on_use(${name} ${file} "${MURLA_OPEN_${name}_INCLUDE_DIRS}")
endfunction()

# The same for a library found by hand: its file and its header folders.
function(murla_open_on_use name file include_dirs)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${file} OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
  string(REGEX MATCH "SONAME +([^\n ]+)" found "${headers}")
  if(failed OR NOT found)
    message(FATAL_ERROR "No soname found in ${file}")
  endif()
  string(TOUPPER ${name} upper)
  add_library(murla_open_${name} INTERFACE)
  target_include_directories(murla_open_${name} SYSTEM INTERFACE ${include_dirs})
  target_compile_definitions(murla_open_${name} INTERFACE MURLA_SONAME_${upper}="${CMAKE_MATCH_1}")
  target_link_libraries(murla_open_${name} INTERFACE MurlaSharedLibrary)
  add_library(Murla::${name} ALIAS murla_open_${name})
endfunction()

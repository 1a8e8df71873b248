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

# The speech and language-model engines, built once per version by scripts/engines.sh into the cache
# outside the work tree. scripts/build.sh passes the config file that script prints as
# MURLA_ENGINES_CONFIG; it names the install prefix and the two source trees (for the test-model
# generators). Imported targets:
#   Murla::ggml      the one ggml (CPU back end) shared by all engines
#   Murla::whisper   whisper.cpp            Murla::parakeet  its Parakeet TDT engine
#   Murla::llama     llama.cpp
set(MURLA_ENGINES_CONFIG "" CACHE FILEPATH "engines.cmake written by scripts/engines.sh")
if(NOT MURLA_ENGINES_CONFIG OR NOT EXISTS "${MURLA_ENGINES_CONFIG}")
  message(FATAL_ERROR "The speech engines are not built. Run scripts/engines.sh (scripts/build.sh does) "
                      "and pass the file it prints as -DMURLA_ENGINES_CONFIG=<file>.")
endif()
include("${MURLA_ENGINES_CONFIG}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${MURLA_ENGINES_CONFIG}")
message(STATUS "Engines: ${MURLA_ENGINES_VERSION}")

function(murla_engine_library name file)
  add_library(Murla::${name} STATIC IMPORTED GLOBAL)
  set_target_properties(Murla::${name} PROPERTIES
    IMPORTED_LOCATION "${MURLA_ENGINES_PREFIX}/lib/${file}"
    INTERFACE_INCLUDE_DIRECTORIES "${MURLA_ENGINES_PREFIX}/include"
    INTERFACE_LINK_LIBRARIES "${ARGN}")
endfunction()

murla_engine_library(ggml-base libggml-base.a Threads::Threads m)
murla_engine_library(ggml-cpu libggml-cpu.a Murla::ggml-base)
murla_engine_library(ggml libggml.a Murla::ggml-cpu Murla::ggml-base ${CMAKE_DL_LIBS})
murla_engine_library(whisper libwhisper.a Murla::ggml)
murla_engine_library(parakeet libparakeet.a Murla::ggml)
murla_engine_library(llama libllama.a Murla::ggml)

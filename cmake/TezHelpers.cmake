# Warnings for the project's own code.
set(TEZ_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
# GCC 12 warns of overlapping copies inside std::string's own inlined code
# when optimising (GCC bug 105329), not in ours.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND TEZ_WARNINGS $<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
endif()

# tez_warnings(target): turn the project's warnings on for a target.
function(tez_warnings target)
  target_compile_options(${target} PRIVATE ${TEZ_WARNINGS})
endfunction()

# tez_exports(target mapfile): export exactly the names of a linker version
# script; everything else stays local.  The library's own calls to the
# names it exports bind within it (no interposition of them is supported),
# so they are direct and may be inlined.
function(tez_exports target mapfile)
  target_compile_options(${target} PRIVATE -fno-semantic-interposition)
  target_link_options(${target} PRIVATE "LINKER:--version-script=${mapfile}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${mapfile})
endfunction()

# tez_ipo(target): link-time optimisation within a library, so that the
# hot paths of its calls are inlined across its source files (the session
# gate into the polling call, the gateway into the driver's requests).
# Only in the optimised builds and where the toolchain has it; the
# sanitizer and fuzz builds, which are for finding faults, go without.
include(CheckIPOSupported)
if(NOT DEFINED TEZ_IPO_SUPPORTED)
  check_ipo_supported(RESULT TEZ_IPO_SUPPORTED OUTPUT tez_ipo_output LANGUAGES CXX)
  set(TEZ_IPO_SUPPORTED ${TEZ_IPO_SUPPORTED} CACHE INTERNAL "link-time optimisation works")
endif()
function(tez_ipo target)
  if(NOT TEZ_IPO_SUPPORTED OR TEZ_SANITIZE OR TEZ_TSAN OR TEZ_FUZZ)
    return()
  endif()
  set_target_properties(${target} PROPERTIES
    INTERPROCEDURAL_OPTIMIZATION_RELEASE ON
    INTERPROCEDURAL_OPTIMIZATION_RELWITHDEBINFO ON
    INTERPROCEDURAL_OPTIMIZATION_MINSIZEREL ON)
endfunction()

# tez_fuzz(name SOURCES ... [LIBS ...] [INCLUDES ...]): a libFuzzer target
# (a source defining LLVMFuzzerTestOneInput), built only with TEZ_FUZZ into
# <build>/fuzz/, where scripts/fuzz.sh finds it.  Without TEZ_FUZZ it does
# nothing, so a component's CMakeLists.txt can name its targets always.
function(tez_fuzz name)
  if(NOT TEZ_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE TEZ::headers ${F_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/fuzz ${F_INCLUDES})
  # Seeds may be taken from files of the source tree.
  target_compile_definitions(${name} PRIVATE TEZ_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
  tez_warnings(${name})
  add_dependencies(tez_fuzz_targets ${name})
endfunction()

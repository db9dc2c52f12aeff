# Shared build helpers. Sources are picked up by glob (re-checked at build
# time), so adding a file pair to a library folder needs no CMake change.

# drivalto_library(<name> [DEPS targets...])
# A static library from every .cpp in the current folder and its platform/
# subfolder. Headers are included as "<name>/<header>.h" from lib/.
function(drivalto_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/*.c
       ${CMAKE_CURRENT_SOURCE_DIR}/platform/*.cpp)
  if(NOT sources)
    return()  # a library folder that holds no code yet
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/lib)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# drivalto_tests(<library> [SCREEN] [DEPS targets...])
# One GoogleTest program per library from tests/<library>/*.cpp; every test is
# registered as "<library>.<Suite>.<Name>" so `ctest -R '^<library>\.'` picks
# one library. Discovery runs at test time so GUI tests discover under xvfb.
# SCREEN: the tests show windows and take screenshots from the screen, so
# they hold the one virtual display alone (windows of tests running side by
# side would cover each other).
function(drivalto_tests library)
  cmake_parse_arguments(ARG "SCREEN" "" "DEPS" ${ARGN})
  set(screen_lock)
  if(ARG_SCREEN)
    set(screen_lock RESOURCE_LOCK drivalto_screen)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${library}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${library}_tests ${sources})
  target_link_libraries(${library}_tests PRIVATE ${library} ${ARG_DEPS}
                        GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${library}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  # Test code gains nothing from the optimiser and pays most of the build.
  target_compile_options(${library}_tests PRIVATE -O0)
  target_compile_definitions(${library}_tests PRIVATE
    DRIVALTO_FIXTURES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/fixtures"
    DRIVALTO_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  gtest_discover_tests(${library}_tests
    TEST_PREFIX "${library}."
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ${screen_lock})
endfunction()

include(DrivaltoResources)
include(DrivaltoDashboards)

# zelvar_module(NAME DEPS ...): library zelvar_NAME from src/NAME/*.cpp.
# A folder without sources yet becomes an interface library, so later modules can
# depend on it before it is filled.
function(zelvar_module name)
  cmake_parse_arguments(ZM "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp
       ${PROJECT_SOURCE_DIR}/src/${name}/*.h)
  set(target zelvar_${name})
  set(has_cpp FALSE)
  foreach(s IN LISTS sources)
    if(s MATCHES "\\.cpp$")
      set(has_cpp TRUE)
    endif()
  endforeach()
  if(has_cpp)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ZM_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${ZM_DEPS})
  endif()
endfunction()

# zelvar_test_suite(NAME DEPS ...): test program test_NAME from the .cpp files of the
# calling folder, linked with the listed libraries, every test registered with CTest.
# Call it from tests/NAME/CMakeLists.txt.
function(zelvar_test_suite name)
  cmake_parse_arguments(ZT "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(target test_${name})
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ZT_DEPS} zelvar_testsupport GTest::gmock_main)
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ISC_USER=SYSDBA"
               TIMEOUT 300)
endfunction()

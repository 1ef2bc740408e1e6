# Shared CMake helpers for the Tovel components.
include_guard(GLOBAL)
include(CMakePackageConfigHelpers)

# Instrumented builds: applied to everything built after the call.
function(tovel_apply_sanitizer kind)
  if(kind STREQUAL "")
    return()
  elseif(kind STREQUAL "address")
    set(flags -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  elseif(kind STREQUAL "thread")
    set(flags -fsanitize=thread -fno-omit-frame-pointer)
  else()
    message(FATAL_ERROR "TOVEL_SANITIZE must be empty, 'address' or 'thread', not '${kind}'")
  endif()
  add_compile_options(${flags})
  add_link_options(${flags})
endfunction()

# tovel_add_gtest(<name> SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s]
#                 [RESOURCE_LOCK lock])
# One GoogleTest executable whose cases are registered with CTest one by one;
# cases of programs that hold the same lock never run at the same time.
function(tovel_add_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT;RESOURCE_LOCK" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(lock)
  if(T_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}" ${lock})
endfunction()

# tovel_add_platform_library(<name> SOURCES ... [PUBLIC ...] [PRIVATE ...]
#                            [NO_HEADER_INSTALL])
# One static stand-in library `platform_<name>` (alias Tovel::platform_<name>)
# with its include/ folder as public headers, installed unless asked not to.
function(tovel_add_platform_library name)
  cmake_parse_arguments(P "NO_HEADER_INSTALL" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  set(target platform_${name})
  add_library(${target} STATIC ${P_SOURCES})
  add_library(Tovel::${target} ALIAS ${target})
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_link_libraries(${target} PUBLIC ${P_PUBLIC} PRIVATE ${P_PRIVATE})
  if(NOT P_NO_HEADER_INSTALL)
    install(DIRECTORY include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  endif()
endfunction()

# tovel_install_library(<target> [DEPENDENCIES "find_dependency(...)" ...])
# Installs a library with its public headers (the target's include/ folder)
# and a CMake package so that find_package(<target>) finds it.
function(tovel_install_library target)
  cmake_parse_arguments(I "" "" "DEPENDENCIES;EXTRA_TARGETS" ${ARGN})
  install(TARGETS ${target} ${I_EXTRA_TARGETS} EXPORT ${target}Targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(EXPORT ${target}Targets NAMESPACE Tovel::
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${target})
  string(JOIN "\n" deps ${I_DEPENDENCIES})
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${target}Config.cmake.in
"@PACKAGE_INIT@
include(CMakeFindDependencyMacro)
${deps}
include(\"\${CMAKE_CURRENT_LIST_DIR}/${target}Targets.cmake\")
check_required_components(${target})
")
  configure_package_config_file(${CMAKE_CURRENT_BINARY_DIR}/${target}Config.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/${target}Config.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${target})
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/${target}ConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${target}Config.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/${target}ConfigVersion.cmake
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${target})
endfunction()

# tovel_add_fuzzer(<name> SOURCES ... [LIBS ...] CORPUS <dir> [SECONDS n])
# A libFuzzer target, built only when TOVEL_BUILD_FUZZERS is on (clang).
# CTest runs it for a bounded time on a copy of the committed seed corpus.
function(tovel_add_fuzzer name)
  if(NOT TOVEL_BUILD_FUZZERS)
    return()
  endif()
  cmake_parse_arguments(F "" "CORPUS;SECONDS" "SOURCES;LIBS" ${ARGN})
  if(NOT F_SECONDS)
    set(F_SECONDS 30)
  endif()
  add_executable(${name} ${F_SOURCES})
  if(NOT TARGET fuzzers)
    add_custom_target(fuzzers)
  endif()
  add_dependencies(fuzzers ${name})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -E env
      sh -c "rm -rf '${work}' && cp -r '${F_CORPUS}' '${work}' && exec \"$0\" -max_total_time=${F_SECONDS} -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 '${work}'"
      $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 600)
endfunction()

# Shared CMake helpers for the Tovel components.
include_guard(GLOBAL)
include(CMakePackageConfigHelpers)
include(GenerateExportHeader)
set(TOVEL_HELPERS_DIR ${CMAKE_CURRENT_LIST_DIR})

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

# Warnings for our own code, applied to everything built after the call;
# third-party headers come in through imported (system) include folders.
# With `werror` a warning fails the build. Designated initialisers leave
# the members they do not name at their defaults on purpose, so a missing
# initialiser is no warning.
function(tovel_apply_warnings werror)
  add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wno-missing-field-initializers)
  if(werror)
    add_compile_options(-Werror)
  endif()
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

# tovel_add_platform_library(<name> SOURCES ... [PUBLIC ...] [PRIVATE ...] [INSTALL])
# One static stand-in library `platform_<name>` (alias Tovel::platform_<name>)
# with its include/ folder as public headers. INSTALL puts the library and its
# headers into the TovelPlatform package; without it nothing of it installs.
function(tovel_add_platform_library name)
  cmake_parse_arguments(P "INSTALL" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  set(target platform_${name})
  add_library(${target} STATIC ${P_SOURCES})
  add_library(Tovel::${target} ALIAS ${target})
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_link_libraries(${target} PUBLIC ${P_PUBLIC} PRIVATE ${P_PRIVATE})
  if(P_INSTALL)
    tovel_install_platform_part(${target})
  endif()
endfunction()

# tovel_install_platform_part(<target>)
# Installs a platform target and its include/ folder as part of the
# TovelPlatform package (written by tovel_install_package in platform/).
function(tovel_install_platform_part target)
  tovel_shipped_run_path(${target})
  install(TARGETS ${target} EXPORT TovelPlatformTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(DIRECTORY include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endfunction()

# tovel_shared_library_policy(<target>)
# The one export policy of the shipped shared libraries: everything hidden
# but what the public headers mark with <TARGET>_EXPORT (from the generated
# header <target>/Export.hpp), the static libraries linked in kept inside
# (--exclude-libs), and a versioned soname. (Installing it,
# tovel_install_library, gives it its place in the build tree and its run
# path.)
function(tovel_shared_library_policy target)
  string(TOUPPER ${target} macro)
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/export-include)
  generate_export_header(${target} EXPORT_MACRO_NAME ${macro}_EXPORT
    EXPORT_FILE_NAME ${generated}/${target}/Export.hpp)
  install(FILES ${generated}/${target}/Export.hpp DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${target})
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${generated}>)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})
  # Boost marks some of its code visible in its headers (asio's templates,
  # its error categories): the version script keeps that local too. asio's
  # compiled part is not in here at all but in libTovelMainLoop.
  target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL
    -Wl,--version-script=${TOVEL_HELPERS_DIR}/keep-dependencies-local.map)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${TOVEL_HELPERS_DIR}/keep-dependencies-local.map)
endfunction()

# tovel_shipped_run_path(<target>)
# A program or library that is installed finds the shipped libraries through
# a run path relative to its own folder ($ORIGIN), the same in the build tree
# and installed: the build tree holds the shipped libraries in
# TOVEL_LIBRARY_DIR, laid out as <prefix>/<libdir>. So a shipped library is
# built there, and the file is linked with that run path and installed
# unchanged (CMake's install-time rewrite would leave an empty entry in the
# build tree's run path, which the loader reads as the current folder).
# Static libraries have no run path: nothing to do.
function(tovel_shipped_run_path target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(install_dir ${CMAKE_INSTALL_BINDIR})
    get_target_property(build_dir ${target} RUNTIME_OUTPUT_DIRECTORY)
  elseif(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
    set(install_dir ${CMAKE_INSTALL_LIBDIR})
    set(build_dir ${TOVEL_LIBRARY_DIR})
    set_property(TARGET ${target} PROPERTY LIBRARY_OUTPUT_DIRECTORY ${build_dir})
  else()
    return()
  endif()
  if(NOT build_dir)
    set(build_dir ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  if(IS_ABSOLUTE "${install_dir}" OR IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    message(FATAL_ERROR "${target}: the install folders must be relative to the prefix")
  endif()
  file(RELATIVE_PATH rel /prefix/${install_dir} /prefix/${CMAKE_INSTALL_LIBDIR})
  file(RELATIVE_PATH build_rel ${build_dir} ${TOVEL_LIBRARY_DIR})
  if(NOT rel STREQUAL build_rel)
    message(FATAL_ERROR "${target}: built in ${build_dir}, which does not reach the library folder "
      "${TOVEL_LIBRARY_DIR} as ${install_dir} reaches ${CMAKE_INSTALL_LIBDIR} once installed")
  endif()
  if(rel STREQUAL "")
    set(entry "\$ORIGIN")
  else()
    set(entry "\$ORIGIN/${rel}")
  endif()
  set_property(TARGET ${target} APPEND PROPERTY INSTALL_RPATH "${entry}")
  set_property(TARGET ${target} PROPERTY BUILD_WITH_INSTALL_RPATH ON)
endfunction()

# tovel_install_package(<package> TARGETS ... [DEPENDENCIES "find_dependency(...)" ...])
# Installs the targets and a CMake package so that find_package(<package>)
# finds them as Tovel::<target>.
function(tovel_install_package package)
  cmake_parse_arguments(I "" "" "DEPENDENCIES;TARGETS" ${ARGN})
  if(I_TARGETS)
    install(TARGETS ${I_TARGETS} EXPORT ${package}Targets
      LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
      ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
      RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
      INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  endif()
  install(EXPORT ${package}Targets NAMESPACE Tovel::
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${package})
  string(JOIN "\n" deps ${I_DEPENDENCIES})
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${package}Config.cmake.in
"@PACKAGE_INIT@
include(CMakeFindDependencyMacro)
${deps}
include(\"\${CMAKE_CURRENT_LIST_DIR}/${package}Targets.cmake\")
check_required_components(${package})
")
  configure_package_config_file(${CMAKE_CURRENT_BINARY_DIR}/${package}Config.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/${package}Config.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${package})
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/${package}ConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${package}Config.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/${package}ConfigVersion.cmake
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${package})
endfunction()

# tovel_install_library(<target> [DEPENDENCIES "find_dependency(...)" ...])
# Installs a library with its public headers (the target's include/ folder)
# and a CMake package of the library's name.
function(tovel_install_library target)
  cmake_parse_arguments(I "" "" "DEPENDENCIES" ${ARGN})
  install(DIRECTORY include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  tovel_shipped_run_path(${target})
  tovel_install_package(${target} TARGETS ${target} DEPENDENCIES ${I_DEPENDENCIES})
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

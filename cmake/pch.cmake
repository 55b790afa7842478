# One precompiled header for everything that pulls Qt in; targets share it with REUSE_FROM.
set(QM_PCH_HEADERS
  <QtCore/QtCore>
  <QtGui/QtGui>
  <QtWidgets/QtWidgets>
  <QtNetwork/QtNetwork>
  <nlohmann/json.hpp>
  <QCoroTask>
  <vector> <string> <memory> <functional> <optional> <variant>)

# The one precompiled header, built by a target of its own that defines only what Qt Core gives every
# user of the header (QT_CORE_LIB, and QT_NO_DEBUG outside Debug builds). A file may add macros to
# those the header was built with, but GCC refuses a header built with a macro that the file lacks,
# and Clang one with a macro of another value: Qt Test's QT_TESTCASE_SOURCEDIR names each target's
# folder, so a header built for one test folder could serve no other.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/qm_pch/qm_pch.cpp CONTENT "// Only the precompiled header is built here.\n")
add_library(qm_pch OBJECT ${CMAKE_BINARY_DIR}/qm_pch/qm_pch.cpp)
set_target_properties(qm_pch PROPERTIES AUTOMOC OFF AUTORCC OFF)
target_link_libraries(qm_pch PRIVATE Qt6::Core)
foreach(lib Qt6::Gui Qt6::Widgets Qt6::Network QCoro6::Core nlohmann_json::nlohmann_json)
  target_include_directories(qm_pch SYSTEM PRIVATE $<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>)
endforeach()
target_precompile_headers(qm_pch PRIVATE ${QM_PCH_HEADERS})

# qm_reuse_pch(<target>...): the targets compile with the shared precompiled header instead of
# parsing Qt again in each file (or each batch).
function(qm_reuse_pch)
  foreach(target IN LISTS ARGN)
    target_precompile_headers(${target} REUSE_FROM qm_pch)
  endforeach()
endfunction()

# CI's sanitizer build keeps line tables for the program's own code, which a fault report's stack
# traces need; tests, benchmarks, fuzz programs and tools name their own file and line in their
# failure messages, and line tables took a quarter of their compile time.
option(QM_TEST_CODE_DEBUG_INFO "Debug information for tests, benchmarks, fuzz programs and tools" ON)

# qm_test_code(<target>...): targets of tests, benchmarks, fuzz programs and tools.
function(qm_test_code)
  if(QM_TEST_CODE_DEBUG_INFO)
    return()
  endif()
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE -g0)
  endforeach()
endfunction()

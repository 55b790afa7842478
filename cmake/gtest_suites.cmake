# One ctest test per googletest suite (every test of a fixture runs in one process) instead of one
# per test: starting a sanitized test binary costs more than most tests, so the suite runs in about
# a quarter of the process starts; the few suites whose tests take minutes each get one per test.
# The suites are listed from the built binary when ctest starts, and listed again only when the
# binary changed.
#
# qm_discover_gtest_suites(<target> [ENVIRONMENT <env list>] [TIMEOUT <seconds>])
function(qm_discover_gtest_suites target)
  cmake_parse_arguments(ARG "" "TIMEOUT" "ENVIRONMENT" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT "
set(exe \"$<TARGET_FILE:${target}>\")
set(list_file \"${list_file}\")
if(NOT EXISTS \"\${exe}\")
  # not built (a build of some targets only): one failing test, without the binary's label
  add_test(${target}_NOT_BUILT \"${CMAKE_COMMAND}\" -E false)
elseif(NOT EXISTS \"\${list_file}\" OR \"\${exe}\" IS_NEWER_THAN \"\${list_file}\")
  execute_process(COMMAND \"${CMAKE_COMMAND}\" -E env ${ARG_ENVIRONMENT} \"\${exe}\" --gtest_list_tests
    OUTPUT_VARIABLE listing RESULT_VARIABLE rc TIMEOUT 60 WORKING_DIRECTORY \"${CMAKE_CURRENT_BINARY_DIR}\")
  set(script \"\")
  if(NOT rc EQUAL 0)
    set(script \"add_test(${target}_NOT_LISTED \\\"\${exe}\\\" --gtest_list_tests)\\n\")
  else()
    string(REPLACE \"\\n\" \";\" lines \"\${listing}\")
    set(split OFF)
    foreach(line IN LISTS lines)
      if(line MATCHES \"^([A-Za-z_][A-Za-z0-9_/]*)\\\\.\")
        set(suite \"\${CMAKE_MATCH_1}\")
        # crash suites start and kill a child a hundred times, the close suite starts the program
        # again and again, and the service run works ten busy days: on a loaded two-core machine
        # that takes several minutes
        set(timeout ${ARG_TIMEOUT})
        if(suite MATCHES \"Crash\$|^AppCloseTest\$|^ServiceRun\$\")
          set(timeout 900)
        endif()
        # suites that start a child program many times go first on a fresh build (ctest has no
        # times of its own yet): started last, one of them would keep a core busy after the rest
        set(cost 0)
        if(suite MATCHES \"Crash\$|^AppCloseTest\$|^ServiceRun\$\")
          set(cost 1000)
        endif()
        # the service run's seeds and the close suite's tests are minutes each: one test each, so
        # that they run beside one another instead of one after another in one process
        set(split OFF)
        if(suite MATCHES \"^AppCloseTest\$|^ServiceRun\$\")
          set(split ON)
        else()
          string(APPEND script \"add_test(\\\"\${suite}\\\" \\\"\${exe}\\\" \\\"--gtest_filter=\${suite}.*\\\")\\n\")
          string(APPEND script \"set_tests_properties(\\\"\${suite}\\\" PROPERTIES LABELS ${target} ENVIRONMENT \\\"${ARG_ENVIRONMENT}\\\" TIMEOUT \${timeout} COST \${cost} WORKING_DIRECTORY \\\"${CMAKE_CURRENT_BINARY_DIR}\\\")\\n\")
        endif()
      elseif(split AND line MATCHES \"^  ([A-Za-z_][A-Za-z0-9_/]*)\")
        set(test \"\${suite}.\${CMAKE_MATCH_1}\")
        string(APPEND script \"add_test(\\\"\${test}\\\" \\\"\${exe}\\\" \\\"--gtest_filter=\${test}\\\")\\n\")
        string(APPEND script \"set_tests_properties(\\\"\${test}\\\" PROPERTIES LABELS ${target} ENVIRONMENT \\\"${ARG_ENVIRONMENT}\\\" TIMEOUT \${timeout} COST \${cost} WORKING_DIRECTORY \\\"${CMAKE_CURRENT_BINARY_DIR}\\\")\\n\")
      endif()
    endforeach()
  endif()
  file(WRITE \"\${list_file}\" \"\${script}\")
endif()
if(EXISTS \"\${exe}\")
  include(\"\${list_file}\")
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

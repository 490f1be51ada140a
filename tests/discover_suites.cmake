# Writes one ctest entry per gtest suite of a test program: ctest then starts the program once per
# suite rather than once per test (each start of a sanitized program costs about a second).
# Included by ctest (through TEST_INCLUDE_FILES) with these set:
#   zv_program     the test program
#   zv_list_file   the file of add_test calls to write
#   zv_working_dir where the tests run
#   zv_timeout     seconds allowed per test; a suite gets that per test up to a cap
#   zv_properties  further test properties, a list
#   zv_include     the file that set these (a newer one means the settings changed)
# Suite names may hold '/' (parameterized and typed suites): "Cases/ChatFilter", "Typed/0".

function(zv_write_suite_tests program list_file working_dir timeout properties)
  execute_process(COMMAND "${program}" --gtest_list_tests
    WORKING_DIRECTORY "${working_dir}"
    TIMEOUT 120
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${program} failed (${result}):\n${output}\n${errors}")
  endif()

  string(REPLACE ";" "," output "${output}")
  string(REPLACE "\n" ";" lines "${output}")
  set(suites)
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^  ")
      # A test of the current suite; disabled ones do not run and are not counted.
      string(STRIP "${line}" test)
      if(suite STREQUAL "" OR test MATCHES "^DISABLED_")
        continue()
      endif()
      math(EXPR count_${suite_key} "${count_${suite_key}} + 1")
    elseif(line MATCHES "^([^ #]+)\\.( *#.*)?$")
      set(suite "${CMAKE_MATCH_1}")
      string(MAKE_C_IDENTIFIER "${suite}" suite_key)
      if(suite MATCHES "(^|/)DISABLED_")
        set(suite "")
        continue()
      endif()
      list(APPEND suites "${suite}")
      set(count_${suite_key} 0)
    endif()
  endforeach()

  # A hung test fails its suite at the cap rather than holding the run for suite size x timeout.
  math(EXPR cap "${timeout} * 2")
  if(cap LESS 1200)
    set(cap 1200)
  endif()

  set(script "")
  foreach(suite IN LISTS suites)
    string(MAKE_C_IDENTIFIER "${suite}" suite_key)
    set(count ${count_${suite_key}})
    if(count EQUAL 0)
      continue()
    endif()
    math(EXPR suite_timeout "${timeout} * ${count}")
    if(suite_timeout GREATER cap)
      set(suite_timeout ${cap})
    endif()
    string(APPEND script
      "add_test([==[${suite}]==] [==[${program}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${suite}]==] PROPERTIES TIMEOUT ${suite_timeout}"
      " SKIP_RETURN_CODE 77 WORKING_DIRECTORY [==[${working_dir}]==]")
    foreach(p IN LISTS properties)
      string(APPEND script " [==[${p}]==]")
    endforeach()
    string(APPEND script ")\n")
  endforeach()
  file(WRITE "${list_file}" "${script}")
endfunction()

if(NOT EXISTS "${zv_list_file}" OR
   NOT "${zv_list_file}" IS_NEWER_THAN "${zv_program}" OR
   NOT "${zv_list_file}" IS_NEWER_THAN "${zv_include}" OR
   NOT "${zv_list_file}" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}")
  zv_write_suite_tests("${zv_program}" "${zv_list_file}" "${zv_working_dir}" "${zv_timeout}" "${zv_properties}")
endif()
include("${zv_list_file}")

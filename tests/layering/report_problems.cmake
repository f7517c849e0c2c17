# report_problems(LIST_VARIABLE SUMMARY): prints each problem of the list on its own line, as it
# is (an error message would be wrapped), and fails the script with SUMMARY when there is one.
# ${count} in SUMMARY is the number of problems.
function(report_problems list_variable summary)
  foreach(problem ${${list_variable}})
    message(NOTICE "${problem}")
  endforeach()
  if(${list_variable})
    list(LENGTH ${list_variable} count)
    string(CONFIGURE "${summary}" text)
    message(FATAL_ERROR "${text}")
  endif()
endfunction()

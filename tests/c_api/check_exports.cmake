# Checks that a shared object exports exactly the C interface that the
# public header declares (its functions and its algorithm constants), the
# symbols named in ALSO (the Python module's entry point), and nothing else.
# Usage: cmake -DNM=<nm> -DLIBRARY=<path to the .so> -DHEADER=<kiv_binary_format.h> [-DALSO=<symbol>]
#        -P check_exports.cmake
file(READ ${HEADER} header)
string(REGEX MATCHALL "KIV_API [^;(]*[ *](kiv_[a-z_]+)\\(" declarations "${header}")
set(expected "")
foreach(declaration IN LISTS declarations)
  string(REGEX REPLACE ".*[ *](kiv_[a-z_]+)\\($" "\\1" function "${declaration}")
  list(APPEND expected ${function})
endforeach()
string(REGEX MATCHALL "X\\([A-Z0-9_]+, 0x" rows "${header}")
# Every declaration starts a line with KIV_API; a declaration the pattern
# above failed to parse would otherwise go unchecked.
string(REGEX MATCHALL "\nKIV_API " api_lines "${header}")
list(LENGTH api_lines declared_functions)
list(FILTER expected INCLUDE REGEX "^kiv_")
list(LENGTH expected parsed_functions)
if(NOT declared_functions EQUAL parsed_functions)
  message(FATAL_ERROR "the header has ${declared_functions} KIV_API declarations, but ${parsed_functions} were parsed: ${expected}")
endif()
foreach(row IN LISTS rows)
  string(REGEX REPLACE "X\\(([A-Z0-9_]+), 0x" "KIV_ALGORITHM_\\1" constant "${row}")
  list(APPEND expected ${constant})
endforeach()
list(APPEND expected ${ALSO})
list(SORT expected)

execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()

# Lines look like "0000000000001234 T name" (or "name@@VERSION").
set(exported "")
set(functions "")
set(constants "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* ([A-Za-z]) ([^@ ]+)")
    set(type "${CMAKE_MATCH_1}")
    set(symbol "${CMAKE_MATCH_2}")
    list(APPEND exported "${symbol}")
    if(symbol MATCHES "^KIV_ALGORITHM_" AND NOT type STREQUAL "R")
      message(SEND_ERROR "${symbol} is not read-only data (nm type ${type})")
    elseif(symbol MATCHES "^kiv_" AND NOT type STREQUAL "T")
      message(SEND_ERROR "${symbol} is not a function (nm type ${type})")
    endif()
  endif()
endforeach()
list(SORT exported)

if(NOT exported STREQUAL expected)
  set(extra ${exported})
  list(REMOVE_ITEM extra ${expected})
  set(missing ${expected})
  list(REMOVE_ITEM missing ${exported})
  message(FATAL_ERROR "exported symbols differ\n  unexpected: ${extra}\n  missing: ${missing}")
endif()
list(LENGTH exported count)
message(STATUS "${count} exported symbols, as expected")

# Checks that the shared library exports exactly the C interface: its 18
# functions and 24 algorithm constants, and nothing else.
# Usage: cmake -DNM=<nm> -DLIBRARY=<path to the .so> -P check_exports.cmake
set(expected
  kiv_format_new kiv_format_new_with_kem kiv_format_from_bytes kiv_format_to_bytes
  kiv_format_validate kiv_format_get_algorithm_id kiv_format_get_algorithm_name
  kiv_format_get_data kiv_format_get_total_size kiv_format_free kiv_free_buffer
  kiv_free_string kiv_get_version kiv_get_binary_version
  kiv_format_new_with_metadata kiv_format_from_bytes_with_error kiv_format_get_flags
  kiv_format_get_metadata_json
  KIV_ALGORITHM_CLASSICAL KIV_ALGORITHM_PASSWORD_CLASSICAL KIV_ALGORITHM_HYBRID
  KIV_ALGORITHM_POST_QUANTUM KIV_ALGORITHM_ML_KEM_1024 KIV_ALGORITHM_MULTI_KEM
  KIV_ALGORITHM_MULTI_KEM_TRIPLE KIV_ALGORITHM_QUAD_LAYER KIV_ALGORITHM_LATTICE_CODE_HYBRID
  KIV_ALGORITHM_PQ3_STACK KIV_ALGORITHM_HQC_128 KIV_ALGORITHM_HQC_192 KIV_ALGORITHM_HQC_256
  KIV_ALGORITHM_ML_KEM_512 KIV_ALGORITHM_ML_KEM_768 KIV_ALGORITHM_ML_DSA_44
  KIV_ALGORITHM_ML_DSA_65 KIV_ALGORITHM_ML_DSA_87 KIV_ALGORITHM_SLH_DSA_SHA2_128S
  KIV_ALGORITHM_SLH_DSA_SHA2_128F KIV_ALGORITHM_SLH_DSA_SHA2_192S KIV_ALGORITHM_SLH_DSA_SHA2_192F
  KIV_ALGORITHM_SLH_DSA_SHA2_256S KIV_ALGORITHM_SLH_DSA_SHA2_256F)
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

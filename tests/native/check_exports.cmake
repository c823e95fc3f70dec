# Fails unless the library defines exactly the four C functions and the four
# JNI natives in its dynamic symbol table.
set(expected
    Java_quellmark_tobrak_TobrakEngine_nativeClose
    Java_quellmark_tobrak_TobrakEngine_nativeCreate
    Java_quellmark_tobrak_TobrakEngine_nativeRead
    Java_quellmark_tobrak_TobrakEngine_nativeSend
    tobrak_create
    tobrak_destroy
    tobrak_read
    tobrak_send)
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(found)
foreach(line IN LISTS lines)
  # "address type name"; a version node has no address worth listing.
  if(line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) (.+)$" AND NOT CMAKE_MATCH_1 STREQUAL "A")
    list(APPEND found "${CMAKE_MATCH_2}")
  endif()
endforeach()
list(SORT found)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "exported: ${found}\nexpected: ${expected}")
endif()
message(STATUS "exports ok: ${found}")

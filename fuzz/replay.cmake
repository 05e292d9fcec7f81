# cmake -DMODE=write|compare -DPROGRAM=fuzz_replay [-DEMULATOR=a|b|...]
#       -DINPUTS=corpus;regressions -DREPORT=file -P replay.cmake
# Replays the inputs of both fuzz targets (INPUTS/encode and INPUTS/to_image
# of each folder). write: stores the lines in REPORT. compare: requires the
# lines to equal those in REPORT, which the native build's test writes.
cmake_minimum_required(VERSION 3.25)

string(REPLACE "|" ";" emulator "${EMULATOR}")
set(report "")
foreach(target encode to_image)
  set(paths "")
  foreach(folder ${INPUTS})
    list(APPEND paths ${folder}/${target})
  endforeach()
  execute_process(COMMAND ${emulator} ${PROGRAM} ${target} ${paths}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${target} failed (${rc}):\n${err}")
  endif()
  string(REPLACE "\r" "" out "${out}")
  string(APPEND report "${out}")
endforeach()
if(report STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} replayed nothing")
endif()

if(MODE STREQUAL "write")
  file(WRITE "${REPORT}" "${report}")
elseif(MODE STREQUAL "compare")
  if(NOT EXISTS "${REPORT}")
    message(FATAL_ERROR "Native replay list ${REPORT} is missing: run the native build's test "
                        "fuzz_replay_native first (scripts/test.sh does)")
  endif()
  file(READ "${REPORT}" expected)
  if(NOT report STREQUAL expected)
    file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/wine-replay.txt" "${report}")
    message(FATAL_ERROR "The Windows build replays differently from the native one; "
                        "compare ${REPORT} with ${CMAKE_CURRENT_BINARY_DIR}/wine-replay.txt")
  endif()
else()
  message(FATAL_ERROR "MODE must be write or compare")
endif()

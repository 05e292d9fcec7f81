# cmake -DPROGRAM=fuzz_replay [-DEMULATOR=a|b|...] -DINPUTS=folder|folder
#       -DREPORT=expected-replay.txt -P replay.cmake
# Replays the inputs of both fuzz targets (FOLDER/encode and FOLDER/to_image
# of each folder) and requires the program's lines to equal those of REPORT.
# A new input's line is added to REPORT from the program's own output
# (replay-actual.txt in the test's folder).
cmake_minimum_required(VERSION 3.25)

string(REPLACE "|" ";" emulator "${EMULATOR}")
string(REPLACE "|" ";" inputs "${INPUTS}")
set(report "")
foreach(target encode to_image)
  set(paths "")
  foreach(folder ${inputs})
    list(APPEND paths ${folder}/${target})
  endforeach()
  execute_process(COMMAND ${emulator} ${PROGRAM} ${target} ${paths}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${target} failed (${rc}):\n${err}")
  endif()
  # Windows programs end their lines with CR LF.
  string(REPLACE "\r" "" out "${out}")
  string(REGEX REPLACE "([^\n]+)" "${target}/\\1" out "${out}")
  string(APPEND report "${out}")
endforeach()

file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/replay-actual.txt" "${report}")
file(READ "${REPORT}" expected)
if(NOT report STREQUAL expected)
  message(FATAL_ERROR "The replay differs from ${REPORT}; this build printed "
                      "${CMAKE_CURRENT_BINARY_DIR}/replay-actual.txt:\n${report}")
endif()

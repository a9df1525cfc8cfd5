# cmake -DGZIP=... -DINPUT=... -DOUTPUT=... -P gzip_file.cmake
# OUTPUT is INPUT compressed with gzip -9n (no name, no time stamp).
execute_process(COMMAND ${GZIP} -9n -c ${INPUT} OUTPUT_FILE ${OUTPUT}.part RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT}.part)
  message(FATAL_ERROR "gzip ${INPUT}: ${status}")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})

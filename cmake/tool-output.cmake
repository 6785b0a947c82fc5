# cmake -DTOOL=<program> -DARGS=<a;b> -DOUT=<file> -P tool-output.cmake: what the program prints
# for these arguments, into the file, which is left as it was when the program fails.
execute_process(COMMAND ${TOOL} ${ARGS} OUTPUT_FILE ${OUT}.part RESULT_VARIABLE failed)
if(failed)
  file(REMOVE ${OUT}.part)
  message(FATAL_ERROR "${TOOL} ${ARGS} ended with ${failed}")
endif()
file(RENAME ${OUT}.part ${OUT})

# cmake -DEXE=<program> -P no_engine_linked.cmake: fails when the program needs the browser engine's libraries
# to load, directly or through another library. The updater and the GIF maker must start on a machine whose
# engine is broken or missing.
execute_process(COMMAND ldd ${EXE} OUTPUT_VARIABLE libs RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ldd ${EXE} failed (${rc})")
endif()
string(REGEX MATCHALL "[^\n\t ]*WebEngine[^\n\t ]*" engine "${libs}")
if(engine)
  message(FATAL_ERROR "${EXE} loads the browser engine: ${engine}")
endif()

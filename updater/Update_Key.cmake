# The choice of the public key that update packages are checked against, apart from the rest of the build so
# that it can be run on its own (cmake -P, the tests do).
#
# qn_update_key_choose(<key file or ""> <demo switch> <demo key file> <out file> <out hex> <out is demo>)
# A named key file wins; else the demo switch takes the demo key file; else the configure stops with a message
# that names both ways. The key is reported as the demo key whenever it equals the demo key, however chosen.

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

function(qn_read_update_key file out)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "QN_UPDATE_PUBLIC_KEY: ${file} does not exist")
  endif()
  file(STRINGS "${file}" rows REGEX "^[ \t]*[^# \t]")
  list(LENGTH rows count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${file}: expected one key line, found ${count}")
  endif()
  string(STRIP "${rows}" hex)
  string(TOLOWER "${hex}" hex)
  if(NOT hex MATCHES "^[0-9a-f]+$")
    message(FATAL_ERROR "${file}: the key is not hexadecimal")
  endif()
  string(LENGTH "${hex}" len)
  if(NOT len EQUAL 64)
    message(FATAL_ERROR "${file}: an Ed25519 public key is 64 hex digits, found ${len}")
  endif()
  set(${out} ${hex} PARENT_SCOPE)
endfunction()

function(qn_update_key_choose public_key demo_switch demo_key_file out_file out_hex out_is_demo)
  if(public_key)
    set(file "${public_key}")
  elseif(demo_switch)
    set(file "${demo_key_file}")
  else()
    message(FATAL_ERROR
      "No key for update packages was chosen. Either name the shop's public key:\n"
      "  cmake -DQN_UPDATE_PUBLIC_KEY=/path/to/public_key.txt ...\n"
      "or, to try the program with the demo shop, take the public demo key on purpose:\n"
      "  cmake -DQN_UPDATE_DEMO_KEY=ON ...\n"
      "(./run.sh and ./test.sh take the demo key.) A demo-key build accepts packages signed by anyone.")
  endif()
  qn_read_update_key("${file}" hex)
  qn_read_update_key("${demo_key_file}" demo_hex)
  if(hex STREQUAL demo_hex)
    set(demo 1)
  else()
    set(demo 0)
  endif()
  set(${out_file} "${file}" PARENT_SCOPE)
  set(${out_hex} ${hex} PARENT_SCOPE)
  set(${out_is_demo} ${demo} PARENT_SCOPE)
endfunction()

# Run as a script: cmake -DQN_UPDATE_PUBLIC_KEY=... -DQN_UPDATE_DEMO_KEY=... -DQN_DEMO_KEY_FILE=... -P this
# prints "KEY <hex> DEMO <0|1>".
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  qn_update_key_choose("${QN_UPDATE_PUBLIC_KEY}" "${QN_UPDATE_DEMO_KEY}" "${QN_DEMO_KEY_FILE}" f hex demo)
  message(STATUS "KEY ${hex} DEMO ${demo}")
endif()

# A private Wine prefix for the tests, made once; waits until its wineserver has gone again.
set(ENV{WINEPREFIX} ${PREFIX})
set(ENV{WINEDEBUG} -all)
# No Mono or Gecko install prompts.
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")
execute_process(COMMAND ${WINE} wineboot.exe -i RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "wineboot failed (${rc})")
endif()
execute_process(COMMAND ${WINESERVER} -w)
if(NOT EXISTS ${PREFIX}/drive_c/windows/system32/cmd.exe)
  message(FATAL_ERROR "the Wine prefix at ${PREFIX} has no cmd.exe")
endif()

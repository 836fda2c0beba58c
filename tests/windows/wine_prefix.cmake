# A private Wine prefix for the tests, made once; waits until its wineserver has gone again.
set(ENV{WINEPREFIX} ${PREFIX})
set(ENV{WINEDEBUG} -all)
# No Mono or Gecko install prompts.
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")
execute_process(COMMAND ${WINE} wineboot.exe -i RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "wineboot failed (${rc})")
endif()
# Windows without an X server: the null display driver still keeps windows, titles, focus and
# icons, and never reaches for a display the machine may or may not have.
execute_process(COMMAND ${WINE} reg add "HKCU\\Software\\Wine\\Drivers" /v Graphics /d null /f
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "setting Wine's null display driver failed (${rc})")
endif()
execute_process(COMMAND ${WINESERVER} -w)
if(NOT EXISTS ${PREFIX}/drive_c/windows/system32/cmd.exe)
  message(FATAL_ERROR "the Wine prefix at ${PREFIX} has no cmd.exe")
endif()

# Configures and builds the project for Windows x86-64 with zok-tray's Wine test driver, then
# checks that the programs are static.
foreach(var SOURCE_DIR BINARY_DIR TOOLCHAIN GENERATOR)
  if(NOT ${var})
    message(FATAL_ERROR "cross_build.cmake needs -D${var}=...")
  endif()
endforeach()

execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR} -G ${GENERATOR}
          --toolchain ${TOOLCHAIN} -DCMAKE_BUILD_TYPE=Release -DZOK_TESTS=OFF -DZOK_WINE_DRIVER=ON
          -DZOK_WERROR=ON
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the Windows build failed (${rc})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the Windows build failed (${rc})")
endif()

# Static: a program may import only DLLs that every Windows has, none of the toolchain's own.
find_program(OBJDUMP NAMES x86_64-w64-mingw32-objdump REQUIRED)
foreach(exe ${BINARY_DIR}/src-hook/zok-hook.exe ${BINARY_DIR}/tests/windows/tray/zok_tray_driver.exe
        ${BINARY_DIR}/tests/windows/tray/stand_in.exe)
  get_filename_component(name ${exe} NAME)
  if(NOT EXISTS ${exe})
    message(FATAL_ERROR "${exe} was not made")
  endif()
  execute_process(COMMAND ${OBJDUMP} -p ${exe} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objdump could not read ${exe}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
  foreach(line IN LISTS imports)
    string(TOLOWER "${line}" line)
    if(line MATCHES "libstdc|libgcc|libwinpthread|mingw")
      message(FATAL_ERROR "${name} is not static: ${line}")
    endif()
  endforeach()
  message(STATUS "${name} imports: ${imports}")
endforeach()

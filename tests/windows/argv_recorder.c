/* A stand-in daemon for zok-hook.exe's auto-start: writes the arguments it was given to a file. */
#include <windows.h>

#include <stdio.h>
#include <wchar.h>

/* Each argument as UTF-8 followed by a NUL, into %ZOK_RECORD%, through a rename so that a reader
   never sees half a record. */
int wmain(int argc, wchar_t** argv) {
  wchar_t record[4096];
  wchar_t partial[4200];
  if (GetEnvironmentVariableW(L"ZOK_RECORD", record, 4000) == 0) return 1;
  swprintf(partial, 4200, L"%ls.partial", record);
  HANDLE f = CreateFileW(partial, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
  if (f == INVALID_HANDLE_VALUE) return 1;
  for (int i = 1; i < argc; ++i) {
    char buf[8192];
    int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, buf, sizeof buf, NULL, NULL);
    DWORD wrote = 0;
    if (n > 0) WriteFile(f, buf, (DWORD)n, &wrote, NULL); /* n counts the NUL */
  }
  CloseHandle(f);
  return MoveFileExW(partial, record, MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}

/* A one-shot stand-in daemon on a named pipe: records one request and answers 200 with a body. */
#include <windows.h>

#include <stdlib.h>
#include <string.h>

static HANDLE create_file(const wchar_t* var) {
  wchar_t path[4096];
  if (GetEnvironmentVariableW(var, path, 4000) == 0) return INVALID_HANDLE_VALUE;
  return CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
}

/* %ZOK_PIPE_NAME% is served once; the request goes to %ZOK_PIPE_RECORD%, and %ZOK_PIPE_READY% is
   made once the pipe exists. The answer's body is %ZOK_PIPE_REPLY%. Gives up after 30 s. */
int wmain(void) {
  wchar_t name[512];
  char reply[1024];
  if (GetEnvironmentVariableW(L"ZOK_PIPE_NAME", name, 500) == 0) return 1;
  if (GetEnvironmentVariableA("ZOK_PIPE_REPLY", reply, 1000) == 0) return 1;
  HANDLE pipe =
      CreateNamedPipeW(name, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                       PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, NULL);
  if (pipe == INVALID_HANDLE_VALUE) return 1;
  CloseHandle(create_file(L"ZOK_PIPE_READY"));

  OVERLAPPED ov = {0};
  ov.hEvent = CreateEventW(NULL, TRUE, FALSE, NULL);
  if (!ConnectNamedPipe(pipe, &ov)) {
    DWORD e = GetLastError();
    if (e == ERROR_IO_PENDING && WaitForSingleObject(ov.hEvent, 30000) != WAIT_OBJECT_0) return 1;
    if (e != ERROR_IO_PENDING && e != ERROR_PIPE_CONNECTED) return 1;
  }

  static char request[1 << 20];
  size_t have = 0;
  for (;;) {
    DWORD got = 0;
    ResetEvent(ov.hEvent);
    if (!ReadFile(pipe, request + have, (DWORD)(sizeof request - 1 - have), NULL, &ov) &&
        GetLastError() != ERROR_IO_PENDING)
      return 1;
    if (!GetOverlappedResult(pipe, &ov, &got, TRUE) || got == 0) return 1;
    have += got;
    request[have] = '\0';
    const char* end = strstr(request, "\r\n\r\n");
    const char* len = strstr(request, "Content-Length: ");
    if (end != NULL && len != NULL &&
        have >= (size_t)(end + 4 - request) + strtoul(len + 16, NULL, 10))
      break;
    if (have + 1 >= sizeof request) return 1; /* never more than this one request */
  }
  HANDLE record = create_file(L"ZOK_PIPE_RECORD");
  DWORD wrote = 0;
  WriteFile(record, request, (DWORD)have, &wrote, NULL);
  CloseHandle(record);

  char answer[2048];
  int n =
      wsprintfA(answer, "HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n%s", lstrlenA(reply), reply);
  ResetEvent(ov.hEvent);
  if (!WriteFile(pipe, answer, (DWORD)n, NULL, &ov) && GetLastError() != ERROR_IO_PENDING) return 1;
  GetOverlappedResult(pipe, &ov, &wrote, TRUE);
  FlushFileBuffers(pipe);
  CloseHandle(pipe);
  return 0;
}

/* Starts a program with an environment and arguments that may hold unpaired UTF-16 surrogates,
   which no Unix parent can hand over. */
#include <windows.h>

#include <wchar.h>

/* "~XXXX" (four hex digits) stands for that one UTF-16 code unit. */
static void decode(const wchar_t* in, wchar_t* out) {
  while (*in) {
    if (in[0] == L'~' && wcslen(in) >= 5) {
      wchar_t hex[5] = {in[1], in[2], in[3], in[4], 0};
      *out++ = (wchar_t)wcstoul(hex, NULL, 16);
      in += 5;
    } else {
      *out++ = *in++;
    }
  }
  *out = 0;
}

/* launcher [-NAME | NAME=VALUE | +nostdin]... -- PROGRAM [ARG]...: unsets or sets each variable,
   runs PROGRAM with the arguments each in double quotes (without a standard-input handle after
   +nostdin), and exits with its exit code. */
int wmain(int argc, wchar_t** argv) {
  static wchar_t line[32768];
  static wchar_t buf[32768];
  int no_stdin = 0;
  int i = 1;
  for (; i < argc && wcscmp(argv[i], L"--") != 0; ++i) {
    decode(argv[i], buf);
    if (wcscmp(buf, L"+nostdin") == 0) {
      no_stdin = 1;
    } else if (buf[0] == L'-') {
      SetEnvironmentVariableW(buf + 1, NULL);
    } else {
      wchar_t* eq = wcschr(buf, L'=');
      if (eq == NULL) return 120;
      *eq = 0;
      SetEnvironmentVariableW(buf, eq + 1);
    }
  }
  if (i + 1 >= argc) return 121;
  const wchar_t* program = argv[i + 1];
  line[0] = 0;
  for (int k = i + 1; k < argc; ++k) {
    decode(argv[k], buf);
    wcscat(line, L"\"");
    wcscat(line, buf);
    wcscat(line, L"\" ");
  }
  STARTUPINFOW si = {0};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = no_stdin ? NULL : GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi;
  if (!CreateProcessW(program, line, NULL, NULL, TRUE, 0, NULL, NULL, &si, &pi)) return 122;
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 123;
  GetExitCodeProcess(pi.hProcess, &code);
  return (int)code;
}

// A stand-in for node.exe and winget.exe, copied under those names by the driver. Every run
// leaves a record of how it was started; what it prints and does is scripted through variables
// STAND_IN_<NAME>_<ROLE>_<WHAT>, NAME being its own file name (NODE, WINGET) and ROLE "V" for a
// version query ("-v", "--version"), "INSTALL" for an install, "RUN" otherwise. "--zok-sleep MS"
// only sleeps. Given "--lock"
// it plays the daemon: it writes the lock file and answers "/health" and "/abort" on loopback.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <string>
#include <thread>
#include <vector>

#include "win.h"

namespace {

using os::win::from_wide;
using os::win::to_wide;
using os::win::UniqueHandle;

constexpr const char* DAEMON_TOKEN = "stand-in-token-0123456789";

std::wstring self_path() {
  std::wstring buf(32768, L'\0');
  buf.resize(::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size())));
  return buf;
}

std::string utf8(std::wstring_view w) {
  return from_wide(w, true).value_or(std::string());
}

std::optional<std::wstring> env(const std::wstring& name) {
  std::wstring buf(32768, L'\0');
  const DWORD n = ::GetEnvironmentVariableW(name.c_str(), buf.data(), 32768);
  if (n == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
  buf.resize(n);
  return buf;
}

struct Script {
  std::wstring prefix; // STAND_IN_<NAME>_<ROLE>_
  std::optional<std::wstring> get(const wchar_t* what) const { return env(prefix + what); }
  unsigned long number(const wchar_t* what, unsigned long fallback) const {
    const auto v = get(what);
    return v ? std::wcstoul(v->c_str(), nullptr, 10) : fallback;
  }
};

std::string handle_kind(DWORD which, bool input) {
  const HANDLE h = ::GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return "none";
  DWORD mode = 0;
  if (::GetConsoleMode(h, &mode)) return "console";
  switch (::GetFileType(h)) {
  case FILE_TYPE_PIPE:
    return "pipe";
  case FILE_TYPE_DISK:
    return "file";
  case FILE_TYPE_CHAR: {
    if (!input) return "null";
    // The null device ends at once; any other character device would give or wait for bytes.
    char byte = 0;
    DWORD got = 1;
    return ::ReadFile(h, &byte, 1, &got, nullptr) && got == 0 ? "null" : "char";
  }
  default:
    return "other";
  }
}

std::string console_kind() {
  DWORD list[4];
  const DWORD n = ::GetConsoleProcessList(list, 4);
  if (n == 0) return "none";
  return n == 1 ? "own" : "shared";
}

void escape_into(std::string& out, std::string_view value) {
  for (const char c : value) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
}

// A record file of its own in STAND_IN_RECORDS: run-0.txt, run-1.txt, ... in order of start.
void write_record(std::string record) {
  const auto folder = env(L"STAND_IN_RECORDS");
  if (!folder) return;
  for (int i = 0; i < 1000; ++i) {
    const std::wstring path = *folder + L"\\run-" + std::to_wstring(i) + L".txt";
    UniqueHandle f(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f) continue;
    DWORD wrote = 0;
    ::WriteFile(f.get(), record.data(), static_cast<DWORD>(record.size()), &wrote, nullptr);
    return;
  }
}

void add(std::string& record, const char* key, std::string_view value) {
  record += key;
  record += '=';
  escape_into(record, value);
  record += '\n';
}

void write_all(HANDLE h, std::string_view data) {
  while (!data.empty()) {
    DWORD wrote = 0;
    if (!::WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &wrote, nullptr) || !wrote)
      return;
    data.remove_prefix(wrote);
  }
}

// A copy of ourselves that inherits our output handles and sleeps; its process id.
DWORD start_grandchild(unsigned long sleep_ms) {
  const std::wstring self = self_path();
  std::wstring line = L"\"" + self + L"\" --zok-sleep " + std::to_wstring(sleep_ms);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(self.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                        &pi))
    return 0;
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return pi.dwProcessId;
}

// Our output handles, duplicated into another running process: it holds our pipes open without
// knowing, and outside any job of ours.
void lend_output(DWORD pid) {
  UniqueHandle target(::OpenProcess(PROCESS_DUP_HANDLE, FALSE, pid));
  if (!target) return;
  for (const DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    HANDLE copy = nullptr;
    ::DuplicateHandle(::GetCurrentProcess(), ::GetStdHandle(which), target.get(), &copy, 0, FALSE,
                      DUPLICATE_SAME_ACCESS);
  }
}

// What a real installer does: the program lands where it is looked for.
void put_copy(const std::wstring& target) {
  for (std::size_t i = 3; i < target.size(); ++i)
    if (target[i] == L'\\') ::CreateDirectoryW(target.substr(0, i).c_str(), nullptr);
  ::CopyFileW(self_path().c_str(), target.c_str(), FALSE);
}

std::string read_request(SOCKET s) {
  std::string request;
  char buf[4096];
  std::size_t need = std::string::npos;
  while (request.size() < (1u << 20)) {
    const int got = ::recv(s, buf, sizeof buf, 0);
    if (got <= 0) break;
    request.append(buf, static_cast<std::size_t>(got));
    const std::size_t head_end = request.find("\r\n\r\n");
    if (head_end == std::string::npos) continue;
    if (need == std::string::npos) {
      std::size_t length = 0;
      const std::size_t at = request.find("Content-Length: ");
      if (at != std::string::npos && at < head_end)
        length = std::strtoul(request.c_str() + at + 16, nullptr, 10);
      need = head_end + 4 + length;
    }
    if (request.size() >= need) break;
  }
  return request;
}

// Serves one request per connection until the driver ends us (or our lifetime runs out).
int serve_as_daemon(const std::wstring& lock_path) {
  WSADATA data;
  if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return 20;
  const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  int len = sizeof addr;
  if (listener == INVALID_SOCKET ||
      ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, 16) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return 21;
  const std::string lock = "{\"port\":" + std::to_string(::ntohs(addr.sin_port)) + ",\"token\":\"" +
                           DAEMON_TOKEN + "\",\"pipePath\":\"unused\"}";
  const std::wstring partial = lock_path + L".partial";
  {
    UniqueHandle f(::CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f) return 22;
    write_all(f.get(), lock);
  }
  if (!::MoveFileExW(partial.c_str(), lock_path.c_str(), MOVEFILE_REPLACE_EXISTING)) return 23;
  const auto records = env(L"STAND_IN_RECORDS");
  for (;;) {
    const SOCKET s = ::accept(listener, nullptr, nullptr);
    if (s == INVALID_SOCKET) return 24;
    const std::string request = read_request(s);
    std::string reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    if (request.starts_with("GET /health ")) {
      reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    } else if (request.starts_with("POST /abort ")) {
      if (records) {
        UniqueHandle f(::CreateFileW((*records + L"\\abort.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        write_all(f.get(), request);
      }
      reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 16\r\n"
              "Connection: close\r\n\r\n{\"aborted\":true}";
    }
    ::send(s, reply.data(), static_cast<int>(reply.size()), 0);
    ::shutdown(s, SD_SEND);
    ::closesocket(s);
  }
}

} // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wstring_view(argv[1]) == L"--zok-sleep") {
    ::Sleep(std::wcstoul(argv[2], nullptr, 10));
    return 0;
  }
  // Never outlive a broken test run for long.
  std::thread([] {
    ::Sleep(90'000);
    ::ExitProcess(99);
  }).detach();

  const std::wstring self = self_path();
  std::wstring name = self.substr(self.find_last_of(L"\\/") + 1);
  if (name.size() > 4 && _wcsicmp(name.c_str() + name.size() - 4, L".exe") == 0)
    name.resize(name.size() - 4);
  for (auto& c : name)
    c = static_cast<wchar_t>(std::towupper(c));
  std::optional<std::wstring> lock_path;
  std::wstring role = L"RUN";
  for (int i = 1; i < argc; ++i) {
    const std::wstring_view a = argv[i];
    if (a == L"--lock" && i + 1 < argc) lock_path = argv[i + 1];
    if (a == L"-v" || a == L"--version") role = L"V";
    if (a == L"install") role = L"INSTALL";
  }
  if (lock_path) role = L"DAEMON";
  const Script script{L"STAND_IN_" + name + L"_" + role + L"_"};

  std::string record;
  add(record, "program", utf8(self));
  add(record, "role", utf8(role));
  add(record, "line", utf8(::GetCommandLineW()));
  for (int i = 1; i < argc; ++i)
    add(record, "arg", utf8(argv[i]));
  std::wstring cwd(32768, L'\0');
  cwd.resize(::GetCurrentDirectoryW(32768, cwd.data()));
  add(record, "cwd", utf8(cwd));
  add(record, "stdin", handle_kind(STD_INPUT_HANDLE, true));
  add(record, "stdout", handle_kind(STD_OUTPUT_HANDLE, false));
  add(record, "stderr", handle_kind(STD_ERROR_HANDLE, false));
  add(record, "console", console_kind());
  add(record, "console_window", ::GetConsoleWindow() ? "some" : "none");
  add(record, "pid", std::to_string(::GetCurrentProcessId()));
  if (const unsigned long ms = script.number(L"GRANDCHILD_MS", 0))
    add(record, "grandchild", std::to_string(start_grandchild(ms)));
  write_record(record);

  if (lock_path) return serve_as_daemon(*lock_path);

  if (const auto target = script.get(L"PUTS")) put_copy(*target);
  if (const unsigned long pid = script.number(L"LEND_TO", 0)) lend_output(pid);
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  if (const auto text = script.get(L"OUT")) write_all(out, utf8(*text));
  if (const auto text = script.get(L"ERR")) write_all(err, utf8(*text));
  // Both streams at once, far past what a pipe holds: a parent reading one stream at a time
  // would leave us stuck on the other.
  if (const unsigned long bulk = script.number(L"BULK", 0)) {
    const std::string out_chunk(65536, 'o'), err_chunk(65536, 'e');
    for (unsigned long sent = 0; sent < bulk; sent += 65536) {
      const std::size_t n = std::min<unsigned long>(65536, bulk - sent);
      write_all(out, std::string_view(out_chunk).substr(0, n));
      write_all(err, std::string_view(err_chunk).substr(0, n));
    }
  }
  ::Sleep(script.number(L"SLEEP_MS", 0));
  // The whole 32 bits, status codes such as 0xC0000005 included.
  ::ExitProcess(static_cast<UINT>(script.number(L"EXIT", 0)));
}

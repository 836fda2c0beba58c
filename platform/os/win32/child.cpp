// Child processes on Windows: CreateProcessW without a console, pipes drained by two threads.

#include <algorithm>
#include <string>
#include <thread>

#include "os/child.h"
#include "os/path.h"
#include "win.h"

namespace os {
namespace {

// A text that is not UTF-8 widens to nothing, so a start fails instead of naming another file;
// the system's texts narrow with U+FFFD in place of an unpaired surrogate.
std::wstring widen(const std::string& s) {
  return win::to_wide(s, false).value_or(std::wstring());
}

std::string narrow(const std::wstring& w) {
  return win::from_wide(w, true).value_or(std::string());
}

std::string error_text(DWORD code) {
  wchar_t* buf = nullptr;
  const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::wstring w = n > 0 && buf != nullptr ? std::wstring(buf, n) : std::wstring();
  if (buf != nullptr) ::LocalFree(buf);
  while (!w.empty() && (w.back() == L'\r' || w.back() == L'\n' || w.back() == L' '))
    w.pop_back();
  if (w.empty()) return "error " + std::to_string(code);
  return narrow(w);
}

bool is_file(const std::wstring& p) {
  const DWORD a = ::GetFileAttributesW(p.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The quoting CommandLineToArgvW and the C runtime undo: backslashes double only before a quote.
void append_quoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t slashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    if (c == L'"')
      line.append(slashes * 2 + 1, L'\\');
    else
      line.append(slashes, L'\\');
    slashes = 0;
    line += c;
  }
  line.append(slashes * 2, L'\\');
  line += L'"';
}

std::wstring command_line(const ChildCommand& c) {
  std::wstring line;
  append_quoted(line, widen(c.program));
  for (const auto& a : c.args) {
    line += L' ';
    append_quoted(line, widen(a));
  }
  return line;
}

struct Handle {
  HANDLE h = nullptr;
  Handle() = default;
  explicit Handle(HANDLE v) : h(v == INVALID_HANDLE_VALUE ? nullptr : v) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  void reset() {
    if (h != nullptr) ::CloseHandle(h);
    h = nullptr;
  }
  explicit operator bool() const { return h != nullptr; }
};

HANDLE open_null(DWORD access) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return ::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Starts the program with exactly the given standard handles inherited; the error code or 0.
DWORD create(const ChildCommand& c, const std::string& resolved, HANDLE in, HANDLE out, HANDLE err,
             DWORD flags, PROCESS_INFORMATION* pi) {
  HANDLE list[3] = {in, out, err};
  std::size_t count = 1;
  if (out != in) list[count++] = out;
  if (err != out && err != in) list[count++] = err;

  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::string storage(size, '\0');
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!::InitializeProcThreadAttributeList(attrs, 1, 0, &size)) return ::GetLastError();
  if (!::UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, list,
                                   count * sizeof(HANDLE), nullptr, nullptr)) {
    const DWORD e = ::GetLastError();
    ::DeleteProcThreadAttributeList(attrs);
    return e;
  }
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = in;
  si.StartupInfo.hStdOutput = out;
  si.StartupInfo.hStdError = err;
  si.lpAttributeList = attrs;

  const std::wstring app = widen(resolved);
  std::wstring line = command_line(c);
  const std::wstring dir = c.working_dir ? widen(*c.working_dir) : std::wstring();
  const BOOL ok = ::CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, TRUE,
                                   flags | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                                   c.working_dir ? dir.c_str() : nullptr, &si.StartupInfo, pi);
  const DWORD e = ok ? 0 : ::GetLastError();
  ::DeleteProcThreadAttributeList(attrs);
  return e;
}

void read_all(HANDLE h, std::string* sink) {
  char buf[16384];
  DWORD got = 0;
  while (::ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0)
    sink->append(buf, got);
}

ChildResult not_started(DWORD code) {
  ChildResult r;
  r.error = error_text(code);
  return r;
}

} // namespace

std::optional<std::string> find_program_on_path(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
  if (name.find_first_of("\\/:") != std::string::npos) return name;
  const std::string file = name.find('.') == std::string::npos ? name + ".exe" : name;
  const DWORD n = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring path(n, L'\0');
  path.resize(::GetEnvironmentVariableW(L"PATH", path.data(), n));
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t semi = path.find(L';', start);
    std::wstring entry =
        path.substr(start, semi == std::wstring::npos ? std::wstring::npos : semi - start);
    if (entry.size() >= 2 && entry.front() == L'"' && entry.back() == L'"')
      entry = entry.substr(1, entry.size() - 2);
    const std::string dir = narrow(entry);
    // Relative entries would stand for the current folder, which is never searched.
    if (path_is_absolute(dir)) {
      std::string candidate = path_join(dir, file);
      if (is_file(widen(candidate))) return candidate;
    }
    if (semi == std::wstring::npos) break;
    start = semi + 1;
  }
  return std::nullopt;
}

ChildResult run_child(const ChildCommand& command, std::optional<std::chrono::milliseconds> limit) {
  const auto resolved = find_program_on_path(command.program);
  if (!resolved) return not_started(ERROR_FILE_NOT_FOUND);

  Handle null_in(open_null(GENERIC_READ));
  if (!null_in) return not_started(::GetLastError());
  Handle out_read, out_write, err_read, err_write, null_out;
  if (command.capture_output) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE r = nullptr, w = nullptr;
    if (!::CreatePipe(&r, &w, &sa, 0)) return not_started(::GetLastError());
    out_read.h = r;
    out_write.h = w;
    if (!::CreatePipe(&r, &w, &sa, 0)) return not_started(::GetLastError());
    err_read.h = r;
    err_write.h = w;
    ::SetHandleInformation(out_read.h, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(err_read.h, HANDLE_FLAG_INHERIT, 0);
  } else {
    null_out.h = open_null(GENERIC_WRITE);
    if (null_out.h == INVALID_HANDLE_VALUE) null_out.h = nullptr;
    if (!null_out) return not_started(::GetLastError());
  }
  HANDLE out = command.capture_output ? out_write.h : null_out.h;
  HANDLE err = command.capture_output ? err_write.h : null_out.h;

  // A bounded run goes into a job, so ending it also ends what it started.
  Handle job;
  if (limit) job.h = ::CreateJobObjectW(nullptr, nullptr);
  PROCESS_INFORMATION pi{};
  const DWORD flags = CREATE_NO_WINDOW | (job ? CREATE_SUSPENDED : 0);
  if (const DWORD e = create(command, *resolved, null_in.h, out, err, flags, &pi); e != 0)
    return not_started(e);
  Handle process(pi.hProcess);
  Handle thread(pi.hThread);
  if (job) {
    if (!::AssignProcessToJobObject(job.h, process.h)) job.reset();
    ::ResumeThread(thread.h);
  }
  out_write.reset();
  err_write.reset();
  null_out.reset();

  ChildResult result;
  std::thread out_reader, err_reader;
  if (command.capture_output) {
    out_reader = std::thread(read_all, out_read.h, &result.out);
    err_reader = std::thread(read_all, err_read.h, &result.err);
  }
  DWORD wait_ms = INFINITE;
  if (limit) wait_ms = static_cast<DWORD>(limit->count() < 0 ? 0 : limit->count());
  const DWORD waited = ::WaitForSingleObject(process.h, wait_ms);
  if (waited != WAIT_OBJECT_0) {
    const DWORD e = waited == WAIT_TIMEOUT ? WAIT_TIMEOUT : ::GetLastError();
    if (job) ::TerminateJobObject(job.h, 1);
    ::TerminateProcess(process.h, 1);
    ::WaitForSingleObject(process.h, INFINITE);
    if (out_reader.joinable()) out_reader.join();
    if (err_reader.joinable()) err_reader.join();
    result.out.clear();
    result.err.clear();
    result.timed_out = waited == WAIT_TIMEOUT;
    result.error = error_text(e);
    return result;
  }
  if (out_reader.joinable()) out_reader.join();
  if (err_reader.joinable()) err_reader.join();
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.h, &code)) {
    result.error = error_text(::GetLastError());
    return result;
  }
  result.started = true;
  result.exit_code = code;
  return result;
}

bool start_detached(const ChildCommand& command, std::string* error) {
  const auto fail = [&](DWORD code) {
    if (error != nullptr) *error = error_text(code);
    return false;
  };
  // The system would cut a text at its first NUL and start something else.
  const auto holds_nul = [](const std::string& s) { return s.find('\0') != std::string::npos; };
  if (holds_nul(command.program) ||
      std::any_of(command.args.begin(), command.args.end(), holds_nul))
    return fail(ERROR_INVALID_PARAMETER);
  const auto resolved = find_program_on_path(command.program);
  if (!resolved) return fail(ERROR_FILE_NOT_FOUND);
  Handle null_in(open_null(GENERIC_READ));
  Handle null_out(open_null(GENERIC_WRITE));
  if (!null_in || !null_out) return fail(::GetLastError());
  PROCESS_INFORMATION pi{};
  if (const DWORD e = create(command, *resolved, null_in.h, null_out.h, null_out.h,
                             CREATE_NO_WINDOW | DETACHED_PROCESS, &pi);
      e != 0)
    return fail(e);
  // Never waited for or watched: both handles go at once.
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return true;
}

std::optional<std::string> system_node_path() {
  return std::string("C:\\Program Files\\nodejs\\node.exe");
}

std::string user_node_relative_path() {
  return "Programs\\nodejs\\node.exe";
}

bool path_exists(const std::string& path) {
  return ::GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace os

// Child processes on Windows: CreateProcessW without a console, both output pipes read
// overlapped on the calling thread, and a job that a bounded run ends with all it started.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cwchar>
#include <string>

#include "os/child.h"
#include "os/env.h"
#include "os/output_head.h"
#include "os/path.h"
#include "os/process.h"
#include "win.h"

namespace os {
namespace {

using Clock = std::chrono::steady_clock;
using win::UniqueHandle;

constexpr DWORD PIPE_BUFFER = 65536;

std::string error_text(DWORD code) {
  std::string text = win::system_error_text(code);
  return text.empty() ? "error " + std::to_string(code) : text;
}

bool is_file(const std::string& path) {
  const auto wide = win::to_wide(path);
  if (!wide) return false;
  const auto attrs = win::followed_attributes(*wide);
  return attrs && (*attrs & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// 0 when the text reaches the system unchanged; else why not: the system would cut it at a NUL,
// and bytes that are not UTF-8 have no UTF-16 form.
DWORD unfit_text(const std::string& s) {
  if (s.find('\0') != std::string::npos) return ERROR_INVALID_PARAMETER;
  if (!is_valid_utf8(s)) return ERROR_NO_UNICODE_TRANSLATION;
  return 0;
}

DWORD unfit_command(const ChildCommand& c) {
  DWORD e = unfit_text(c.program);
  for (auto a = c.args.begin(); e == 0 && a != c.args.end(); ++a)
    e = unfit_text(*a);
  if (e == 0 && c.working_dir) e = unfit_text(*c.working_dir);
  return e;
}

// Only for texts that passed unfit_text.
std::wstring widen(const std::string& s) {
  return win::to_wide(s).value_or(std::wstring());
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

HANDLE open_null(DWORD access) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return ::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Anonymous pipes cannot be read overlapped, so each is a named pipe with a name of its own: our
// end reads overlapped and is not inherited, the child's end writes and is. 0 or the error code.
DWORD make_pipe(UniqueHandle& read_end, UniqueHandle& write_end) {
  static std::atomic<unsigned> serial{0};
  wchar_t name[80];
  std::swprintf(name, sizeof name / sizeof name[0], L"\\\\.\\pipe\\zok-child-%lu-%u",
                static_cast<unsigned long>(::GetCurrentProcessId()), serial.fetch_add(1));
  // The first instance only: a name someone else already serves is a failure, not their pipe.
  read_end.reset(::CreateNamedPipeW(
      name, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, PIPE_BUFFER, 0, nullptr));
  if (!read_end) return ::GetLastError();
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  write_end.reset(
      ::CreateFileW(name, GENERIC_WRITE, 0, &sa, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return write_end ? 0 : ::GetLastError();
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

// One output pipe read overlapped into its head, a chunk at a time.
class PipeReader {
public:
  PipeReader(HANDLE pipe, std::string* sink)
      : pipe_(pipe), head_(sink, CHILD_OUTPUT_HEAD),
        event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        setup_error_(event_ ? 0 : ::GetLastError()) {}
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;
  // A read in flight uses buffer_ and overlapped_: it is cancelled and waited for first.
  ~PipeReader() {
    if (!pending_) return;
    ::CancelIoEx(pipe_, &overlapped_);
    DWORD got = 0;
    ::GetOverlappedResult(pipe_, &overlapped_, &got, TRUE);
  }

  bool open() const { return open_; }
  HANDLE event() const { return event_.get(); }

  // The first read; 0, or the error code when the reader could not be set up.
  DWORD start() {
    if (setup_error_ != 0) return setup_error_;
    open_ = true;
    issue();
    return 0;
  }

  // After event() was signalled: takes what arrived and asks for more.
  void complete() {
    pending_ = false;
    DWORD got = 0;
    if (!::GetOverlappedResult(pipe_, &overlapped_, &got, FALSE)) {
      open_ = false; // every writer has closed its end (or the pipe broke)
      return;
    }
    head_.add(std::string_view(buffer_, got));
    issue();
  }

private:
  void issue() {
    overlapped_ = OVERLAPPED{};
    overlapped_.hEvent = event_.get();
    // Finished at once or not, the event tells and complete() takes the result.
    if (::ReadFile(pipe_, buffer_, sizeof buffer_, nullptr, &overlapped_) ||
        ::GetLastError() == ERROR_IO_PENDING) {
      pending_ = true;
      return;
    }
    open_ = false;
  }

  HANDLE pipe_;
  detail::OutputHead head_;
  UniqueHandle event_;
  DWORD setup_error_;
  OVERLAPPED overlapped_{};
  char buffer_[16384];
  bool open_ = false;
  bool pending_ = false;
};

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
  const EnvValue path = env_read("PATH");
  if (path.state != EnvValue::text) return std::nullopt;
  std::string_view rest = path.value;
  for (;;) {
    const std::size_t semi = rest.find(';');
    std::string_view entry = rest.substr(0, semi);
    // An entry may stand in double quotes.
    if (entry.size() >= 2 && entry.front() == '"' && entry.back() == '"')
      entry = entry.substr(1, entry.size() - 2);
    // Relative entries would stand for the current folder, which is never searched.
    if (path_is_absolute(entry)) {
      std::string candidate = path_join(entry, file);
      if (is_file(candidate)) return candidate;
    }
    if (semi == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(semi + 1);
  }
}

ChildResult run_child(const ChildCommand& command, std::optional<std::chrono::milliseconds> limit) {
  if (const DWORD e = unfit_command(command); e != 0) return not_started(e);
  std::optional<Clock::time_point> deadline;
  if (limit) deadline = Clock::now() + *limit;
  const auto resolved = find_program(command.program);
  if (!resolved) return not_started(ERROR_FILE_NOT_FOUND);

  UniqueHandle null_in(open_null(GENERIC_READ));
  if (!null_in) return not_started(::GetLastError());
  UniqueHandle out_read, out_write, err_read, err_write, null_out;
  if (command.capture_output) {
    if (const DWORD e = make_pipe(out_read, out_write); e != 0) return not_started(e);
    if (const DWORD e = make_pipe(err_read, err_write); e != 0) return not_started(e);
  } else {
    null_out.reset(open_null(GENERIC_WRITE));
    if (!null_out) return not_started(::GetLastError());
  }
  const HANDLE out = command.capture_output ? out_write.get() : null_out.get();
  const HANDLE err = command.capture_output ? err_write.get() : null_out.get();

  // A bounded run goes into a job before it runs a single instruction, so ending the job at the
  // deadline also ends whatever it started meanwhile.
  UniqueHandle job;
  if (limit) job.reset(::CreateJobObjectW(nullptr, nullptr));
  PROCESS_INFORMATION pi{};
  const DWORD flags = CREATE_NO_WINDOW | (job ? CREATE_SUSPENDED : 0);
  if (const DWORD e = create(command, *resolved, null_in.get(), out, err, flags, &pi); e != 0)
    return not_started(e);
  UniqueHandle process(pi.hProcess);
  UniqueHandle thread(pi.hThread);
  if (job) {
    if (!::AssignProcessToJobObject(job.get(), process.get())) job.reset();
    ::ResumeThread(thread.get());
  }
  // Only the child holds the writing ends now, so the pipes end when it (and what it started)
  // has closed them.
  out_write.reset();
  err_write.reset();
  null_out.reset();

  ChildResult result;
  PipeReader out_reader(out_read.get(), &result.out);
  PipeReader err_reader(err_read.get(), &result.err);
  DWORD failure = 0;
  if (command.capture_output) {
    failure = out_reader.start();
    if (failure == 0) failure = err_reader.start();
  }
  bool exited = false;
  while (failure == 0 && (!exited || out_reader.open() || err_reader.open())) {
    HANDLE waits[3];
    PipeReader* readers[3] = {};
    DWORD count = 0;
    if (!exited) waits[count++] = process.get();
    for (PipeReader* r : {&out_reader, &err_reader}) {
      if (!r->open()) continue;
      readers[count] = r;
      waits[count++] = r->event();
    }
    DWORD wait_ms = INFINITE;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      wait_ms =
          left.count() <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(left.count(), 1 << 30));
    }
    const DWORD woke = ::WaitForMultipleObjects(count, waits, FALSE, wait_ms);
    if (woke == WAIT_TIMEOUT) {
      failure = WAIT_TIMEOUT;
    } else if (woke >= WAIT_OBJECT_0 + count) {
      failure = ::GetLastError();
    } else if (PipeReader* r = readers[woke - WAIT_OBJECT_0]) {
      r->complete();
    } else {
      exited = true;
    }
  }
  if (failure != 0) {
    // Past the deadline (or unable to wait): end everything and stop reading, whoever still
    // holds a pipe. The readers cancel their reads as they go.
    if (job) ::TerminateJobObject(job.get(), 1);
    ::TerminateProcess(process.get(), 1);
    result.out.clear();
    result.err.clear();
    result.timed_out = failure == WAIT_TIMEOUT;
    result.error = error_text(failure);
    return result;
  }
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.get(), &code)) {
    result.error = error_text(::GetLastError());
    return result;
  }
  result.started = true;
  result.exit_code = code;
  return result;
}

Result<void> start_detached_process(const ChildCommand& command) {
  const auto fail = [](DWORD code) { return Result<void>::fail(error_text(code)); };
  if (const DWORD e = unfit_command(command); e != 0) return fail(e);
  const auto resolved = find_program(command.program);
  if (!resolved) return fail(ERROR_FILE_NOT_FOUND);
  UniqueHandle null_in(open_null(GENERIC_READ));
  UniqueHandle null_out(open_null(GENERIC_WRITE));
  if (!null_in || !null_out) return fail(::GetLastError());
  PROCESS_INFORMATION pi{};
  if (const DWORD e = create(command, *resolved, null_in.get(), null_out.get(), null_out.get(),
                             CREATE_NO_WINDOW | DETACHED_PROCESS, &pi);
      e != 0)
    return fail(e);
  // Never waited for or watched: both handles go at once.
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return Result<void>::ok();
}

bool path_exists(const std::string& path) {
  const auto wide = win::to_wide(path);
  return wide && win::followed_attributes(*wide).has_value();
}

} // namespace os

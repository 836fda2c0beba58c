// Program search and the command interpreter on Windows.
#include "os/process.h"

#include "os/child.h"
#include "os/path.h"
#include "win.h"

namespace os {
namespace {

// Finds programs, reports the folders and paths of the running process, and runs a command line
// through cmd. find_program tries the executable's own folder, the system folder and the Windows
// folder before it turns to PATH, and run_shell_command uses it to locate the interpreter. The
// folder queries grow their buffer until the answer fits. Failures come back as empty optionals.
bool is_file(const std::string& path) {
  const auto wide = win::to_wide(path);
  if (!wide) return false;
  const auto attrs = win::followed_attributes(*wide);
  return attrs && (*attrs & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Compares the last four characters without regard to ASCII case, so "A.EXE" matches.
bool ends_with_exe(std::string_view s) {
  if (s.size() < 4) return false;
  const std::string_view tail = s.substr(s.size() - 4);
  for (std::size_t i = 0; i < 4; ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != ".exe"[i]) return false;
  }
  return true;
}

// A folder the system reports through a "GetXxxDirectoryW(buffer, size)" call.
template <class Query> std::optional<std::string> system_folder(Query query) {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const UINT n = query(buf.data(), static_cast<UINT>(buf.size()));
    if (n == 0) return std::nullopt;
    // On success n leaves out the terminator and is below the buffer size; when the buffer is too
    // small, n is the size needed, terminator included. So n equal to the size means it did not
    // fit.
    if (n < buf.size()) {
      buf.resize(n);
      return win::from_wide(buf);
    }
    buf.resize(n);
  }
}

std::optional<std::string> found_in(const std::optional<std::string>& dir,
                                    const std::string& file) {
  // Relative folders stand for the current one, which is never searched.
  if (!dir || !path_is_absolute(*dir)) return std::nullopt;
  std::string candidate = path_join(*dir, file);
  if (is_file(candidate)) return candidate;
  return std::nullopt;
}

// An inheritable duplicate of one standard handle; none when that handle is missing.
HANDLE inheritable_copy(DWORD which) {
  const HANDLE h = ::GetStdHandle(which);
  // GetStdHandle gives null when there is no such handle and INVALID_HANDLE_VALUE on failure;
  // neither can be duplicated.
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
  HANDLE copy = nullptr;
  const HANDLE self = ::GetCurrentProcess();
  // TRUE makes the copy inheritable. The caller owns it and must close it.
  if (!::DuplicateHandle(self, h, self, &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) return nullptr;
  return copy;
}

} // namespace

std::optional<std::string> find_program(const std::string& name) {
  // An embedded NUL would cut the name short in calls that take a C string.
  if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
  // A separator or colon marks a path, which is not searched for. "bin\tool" becomes
  // "bin\tool.exe" if that file exists; otherwise it comes back unchanged, without a check that it
  // exists.
  if (name.find_first_of("\\/:") != std::string::npos) {
    if (!ends_with_exe(name)) {
      std::string with_exe = name + ".exe";
      if (is_file(with_exe)) return with_exe;
    }
    return name;
  }
  // A dot anywhere counts as an extension: "cmd" becomes "cmd.exe", while "tool.v2" is looked up
  // as it stands.
  const std::string file = name.find('.') == std::string::npos ? name + ".exe" : name;
  std::optional<std::string> own_dir;
  if (const auto self = executable_path()) own_dir = path_parent(*self);
  if (auto p = found_in(own_dir, file)) return p;
  if (auto p = found_in(system_folder(::GetSystemDirectoryW), file)) return p;
  if (auto p = found_in(system_folder(::GetWindowsDirectoryW), file)) return p;
  // The PATH search gets the name as given, without the ".exe" added above.
  return find_program_on_path(name);
}

std::string executable_file_name(std::string_view name) {
  return std::string(name) + ".exe";
}

std::optional<std::string> program_files_dir() {
  return std::string("C:\\Program Files");
}

std::optional<int> run_shell_command(const std::string& command) {
  const auto wide_command = win::to_wide(command);
  if (!wide_command) return std::nullopt;
  const auto cmd = find_program("cmd");
  if (!cmd) return std::nullopt;
  const auto app = win::to_wide(*cmd);
  if (!app) return std::nullopt;
  // The command goes to the interpreter raw: cmd /s strips the outer quotes itself.
  std::wstring line = L"\"cmd\" /d /s /c \"";
  // The command dir "a b" gives "cmd" /d /s /c "dir "a b"". Only the outer pair is stripped, so
  // inner quotes need no escaping.
  line.append(*wide_command);
  line.push_back(L'"');

  // Our standard handles need not be inheritable: the child gets inheritable copies of them.
  win::UniqueHandle in(inheritable_copy(STD_INPUT_HANDLE));
  win::UniqueHandle out(inheritable_copy(STD_OUTPUT_HANDLE));
  win::UniqueHandle err(inheritable_copy(STD_ERROR_HANDLE));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  // A missing standard handle is passed on as null, so the child simply lacks that stream.
  si.hStdInput = in.get();
  si.hStdOutput = out.get();
  si.hStdError = err.get();
  PROCESS_INFORMATION pi{};
  // line.data() is used because CreateProcessW may write to the command line. The program comes
  // from app, so the quoted "cmd" is only the child's first argument. Handle inheritance must be
  // TRUE for the copies to reach the child.
  if (!::CreateProcessW(app->c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                        &pi))
    return std::nullopt;
  ::CloseHandle(pi.hThread);
  win::UniqueHandle process(pi.hProcess);
  // There is no time-out: the caller is blocked until the command ends.
  if (::WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.get(), &code)) return std::nullopt;
  // Exit codes above 2147483647 turn negative: 0xC0000005 becomes -1073741819.
  return static_cast<int>(code);
}

std::optional<std::string> current_dir() {
  std::wstring buf(MAX_PATH, L'\0');
  // It loops because the current folder may change to a longer one between two calls.
  for (;;) {
    const DWORD n = ::GetCurrentDirectoryW(static_cast<DWORD>(buf.size()), buf.data());
    if (n == 0) return std::nullopt;
    if (n < buf.size()) {
      buf.resize(n);
      return win::from_wide(buf);
    }
    buf.resize(n); // too small: n counts the terminator
  }
}

std::optional<std::string> executable_path() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::nullopt;
    // A result that fills the buffer may have been cut.
    if (n < buf.size()) {
      buf.resize(n);
      return win::from_wide(buf);
    }
    // GetModuleFileNameW does not tell the size needed, so the buffer doubles from 260 through 520
    // and 1040 up to 33280. If even that is filled, the search for a size ends here.
    if (buf.size() >= 32768) return std::nullopt;
    buf.resize(buf.size() * 2);
  }
}

} // namespace os

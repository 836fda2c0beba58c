// The shared helpers of the driver's cases, over Win32 where the layer under test is not used.
#include "support.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "os/env.h"
#include "os/fs.h"
#include "os/path.h"
#include "os/process.h"
#include "tray_shell/commands.h"
#include "tray_shell/mini_state.h"
#include "win.h"

namespace wine_test {
namespace {

std::wstring wide(std::string_view s) {
  return os::win::to_wide(s).value_or(std::wstring());
}

} // namespace

std::string scratch(std::string_view rel) {
  const os::EnvValue base = os::env_read("ZOK_TEST_SCRATCH");
  const std::string dir = base.state == os::EnvValue::text ? base.value : std::string(".");
  return rel.empty() ? dir : os::path_join(dir, rel);
}

std::string driver_path() {
  return os::executable_path().value_or(std::string());
}

void set_env(const std::string& name, std::optional<std::string_view> value) {
  // An empty text and no value stay different: the first passes a pointer to an empty string, the
  // second a null pointer, which deletes the variable.
  const std::wstring w = value ? wide(*value) : std::wstring();
  ::SetEnvironmentVariableW(wide(name).c_str(), value ? w.c_str() : nullptr);
}

void set_env_wide(const std::wstring& name, const std::wstring& value) {
  ::SetEnvironmentVariableW(name.c_str(), value.c_str());
}

void clear_tray_env() {
  // Names are copied out first and unset after the walk, so the block can be freed before anything
  // changes.
  std::vector<std::wstring> names;
  wchar_t* block = ::GetEnvironmentStringsW();
  // The block is a run of zero-terminated entries closed by an empty one. For "A=1" the step is 3
  // + 1 characters, past the entry and its terminator.
  for (const wchar_t* p = block; *p != 0; p += std::wcslen(p) + 1) {
    const std::wstring_view entry(p);
    const std::size_t eq = entry.find(L'=', 1); // "=C:" style entries start with '='
    if (eq == std::wstring_view::npos) continue;
    const std::wstring name(entry.substr(0, eq));
    // ZOK_TEST_ names must survive, since scratch() reads ZOK_TEST_SCRATCH on every call.
    // STAND_IN_RECORDS goes, so keep_records() has to come after this.
    const bool ours = (name.starts_with(L"ZOK_") && !name.starts_with(L"ZOK_TEST_")) ||
                      name.starts_with(L"STAND_IN_");
    if (ours || _wcsicmp(name.c_str(), L"HOME") == 0 ||
        _wcsicmp(name.c_str(), L"USERPROFILE") == 0 || _wcsicmp(name.c_str(), L"LOCALAPPDATA") == 0)
      names.push_back(name);
  }
  ::FreeEnvironmentStringsW(block);
  for (const auto& n : names)
    ::SetEnvironmentVariableW(n.c_str(), nullptr);
}

bool make_dirs(const std::string& path) {
  return os::create_directories(path);
}

bool write_text(const std::string& path, std::string_view text) {
  // A bare file name has no folder to make, hence the check for an empty parent.
  if (const auto parent = os::path_parent(path); parent && !parent->empty()) make_dirs(*parent);
  return os::write_file(path, text);
}

std::optional<std::string> read_text(const std::string& path) {
  // The limit passed is 64 * 1,048,576 = 67,108,864 bytes.
  return os::read_file(path, 64u << 20);
}

std::string install_stand_in(const std::string& path) {
  const std::string source =
      os::path_join(os::path_parent(driver_path()).value_or(""), "stand_in.exe");
  if (const auto parent = os::path_parent(path); parent && !parent->empty()) make_dirs(*parent);
  ::CopyFileW(wide(source).c_str(), wide(path).c_str(), FALSE);
  return path;
}

std::string Record::at(const std::string& key) const {
  // A missing key gives a readable text such as "<no pid>", which then shows up in a failed
  // comparison.
  const auto it = fields.find(key);
  return it == fields.end() ? std::string("<no " + key + ">") : it->second;
}

std::string records_dir() {
  return scratch("records");
}

void keep_records() {
  make_dirs(records_dir());
  set_env("STAND_IN_RECORDS", records_dir());
}

std::vector<Record> records() {
  std::vector<Record> out;
  // Numbering starts at run-0.txt and the first file that cannot be read ends the list, so a gap
  // hides later records. No files at all gives an empty list.
  for (int i = 0;; ++i) {
    const auto text = read_text(os::path_join(records_dir(), "run-" + std::to_string(i) + ".txt"));
    if (!text) return out;
    Record r;
    std::size_t start = 0;
    while (start < text->size()) {
      std::size_t end = text->find('\n', start);
      // A last line without a newline still counts: it runs to the end of the text.
      if (end == std::string::npos) end = text->size();
      const std::string_view line(text->data() + start, end - start);
      start = end + 1;
      // The first '=' splits the line, so a value may hold more of them.
      const std::size_t eq = line.find('=');
      if (eq == std::string_view::npos) continue;
      std::string value;
      // Undoes the escapes: backslash n and backslash r become line breaks, and a backslash before
      // another character gives that character. In C:\\new the doubled backslash is consumed as
      // one pair, so the n stays a letter and the result is C:\new. A lone backslash at the end of
      // the line is kept.
      for (std::size_t k = eq + 1; k < line.size(); ++k) {
        if (line[k] != '\\' || k + 1 == line.size()) {
          value += line[k];
          continue;
        }
        const char next = line[++k];
        value += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
      }
      const std::string key(line.substr(0, eq));
      // Arguments repeat under one key and keep their order; for other keys the last line wins.
      if (key == "arg")
        r.args.push_back(std::move(value));
      else
        r.fields[key] = std::move(value);
    }
    out.push_back(std::move(r));
  }
}

bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    // Checked before the clock, so even a zero deadline tests once, and the last sleep is followed
    // by one more test.
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(10ms);
  }
}

bool copy_driver(const std::string& exe_path) {
  if (const auto parent = os::path_parent(exe_path); parent) make_dirs(*parent);
  return ::CopyFileW(wide(driver_path()).c_str(), wide(exe_path).c_str(), FALSE);
}

std::optional<std::uint32_t> run_copy(const std::string& exe_path, std::string_view case_name,
                                      std::chrono::seconds deadline) {
  if (!copy_driver(exe_path)) return std::nullopt;
  return run_inner(exe_path, case_name, deadline);
}

std::optional<std::uint32_t> run_inner(const std::string& exe_path, std::string_view case_name,
                                       std::chrono::seconds deadline) {
  // The path is quoted because it may hold spaces; the case name is not, so it must be a single
  // word. CreateProcessW may write to its command line, hence the mutable string.
  std::wstring line = L"\"" + wide(exe_path) + L"\" --inner " + wide(case_name);
  // Our own output, so that the copy's failures show with ours.
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  // Handles must be inheritable by the child (TRUE) for the standard handles in si to reach it.
  if (!::CreateProcessW(wide(exe_path).c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &si, &pi))
    return std::nullopt;
  os::win::UniqueHandle process(pi.hProcess);
  ::CloseHandle(pi.hThread);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline).count();
  // A copy that hangs is ended and gives none, which keeps it apart from one that exits with 1 by
  // itself.
  if (::WaitForSingleObject(process.get(), static_cast<DWORD>(ms)) != WAIT_OBJECT_0) {
    ::TerminateProcess(process.get(), 1);
    return std::nullopt;
  }
  // Starts at 1, so a failed query does not read as success.
  DWORD code = 1;
  ::GetExitCodeProcess(process.get(), &code);
  return code;
}

EndDaemons::~EndDaemons() {
  // The records are read when the scope ends, so daemons started at any point in the case are
  // found.
  for (const auto& r : records())
    if (r.at("role") == "DAEMON") end_process(static_cast<std::uint32_t>(std::stoul(r.at("pid"))));
}

std::uint32_t start_sleeper(std::chrono::milliseconds how_long) {
  const std::wstring program =
      wide(os::path_join(os::path_parent(driver_path()).value_or(""), "stand_in.exe"));
  std::wstring line = L"\"" + program + L"\" --zok-sleep " + std::to_wstring(how_long.count());
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &si, &pi))
    return 0;
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  // Closing both handles does not end the process; the caller follows it by its id.
  return pi.dwProcessId;
}

bool process_ends(std::uint32_t pid, std::chrono::milliseconds deadline) {
  os::win::UniqueHandle p(::OpenProcess(SYNCHRONIZE, FALSE, pid));
  // An id that cannot be opened counts as ended.
  if (!p) return true;
  return ::WaitForSingleObject(p.get(), static_cast<DWORD>(deadline.count())) == WAIT_OBJECT_0;
}

void end_process(std::uint32_t pid) {
  // SYNCHRONIZE is for the wait below: TerminateProcess only starts the ending, so up to 5 seconds
  // are given for it to finish.
  os::win::UniqueHandle p(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
  if (!p) return;
  ::TerminateProcess(p.get(), 1);
  ::WaitForSingleObject(p.get(), 5000);
}

TrayShell::TrayShell() {
  shell::AppConfig config;
  shell::WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  config.windows = {main};
  // Only the label "main" is permitted, the one call() sends its commands from.
  config.permitted = [](std::string_view label, std::string_view) { return label == "main"; };
  auto backend = std::make_unique<shell::HeadlessBackend>();
  // Taken before the unique_ptr is moved into the builder; call() uses it only once app_ is set.
  backend_ = backend.get();
  shell::Builder builder;
  builder.manage(tray::MiniState{false}).invoke_handler(tray::dispatch_command);
  auto built = builder.build(std::move(config), std::move(backend));
  if (built) {
    app_.emplace(std::move(built).value());
    backend_->start();
  }
}

shell::HeadlessBackend::PageReply
TrayShell::call(const std::string& command, std::chrono::seconds deadline, nlohmann::json args) {
  if (!app_) throw std::runtime_error("the headless shell was not built");
  // Each call has a new id, which picks its answer out of the replies of earlier calls.
  const int id = next_id_++;
  backend_->page_invoke(id, "main", command, std::move(args));
  const auto find = [&]() -> const shell::HeadlessBackend::PageReply* {
    // Replies are looked for after a pump, so each poll also moves the backend forward.
    backend_->pump();
    for (const auto& r : backend_->replies())
      if (r.id == id) return &r;
    return nullptr;
  };
  const bool answered = wait_until([&] { return find() != nullptr; }, deadline);
  if (!answered)
    throw std::runtime_error("\"" + command + "\" was not answered within " +
                             std::to_string(deadline.count()) + " s");
  // Searches again for a current pointer, since this pump may add replies; the caller gets a copy.
  return *find();
}

os::ChildCommand command(std::string program, std::vector<std::string> args,
                         std::optional<std::string> working_dir, bool capture_output) {
  // Filled by position, so the order must match the members of ChildCommand.
  return {std::move(program), std::move(args), std::move(working_dir), capture_output};
}

void take_own_console() {
  const DWORD streams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  // AllocConsole replaces the standard handles, so they are saved before the switch and put back
  // after it; otherwise our output would go to the new console.
  HANDLE kept[3];
  for (int i = 0; i < 3; ++i)
    kept[i] = ::GetStdHandle(streams[i]);
  ::FreeConsole();
  ::AllocConsole();
  for (int i = 0; i < 3; ++i)
    ::SetStdHandle(streams[i], kept[i]);
}

void warm_up_desktop() {
  // STATIC is a system class and needs no registration. Without WS_VISIBLE the window does not
  // appear.
  const HWND window = ::CreateWindowExW(0, L"STATIC", L"warm-up", WS_OVERLAPPED, 0, 0, 10, 10,
                                        nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  if (window) ::DestroyWindow(window);
}

std::string json_text(std::string_view text) {
  // The text a"b becomes "a\"b", outer quotes included. Text that is not valid UTF-8 makes dump()
  // throw.
  return nlohmann::json(std::string(text)).dump();
}

} // namespace wine_test

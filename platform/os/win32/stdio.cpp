// Command line and standard streams on Windows.
#include "os/stdio.h"

#include "win.h"

namespace os {
namespace {

bool usable(HANDLE h) {
  return h != nullptr && h != INVALID_HANDLE_VALUE;
}

} // namespace

// Windows has no SIGPIPE, and a missing standard handle already reads as empty input.
void init_process() {}

// The command line comes from GetCommandLineW, in UTF-16.
void set_main_args(int, char**) {}

CommandLine command_line() {
  CommandLine cl;
  int argc = 0;
  LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (argv == nullptr) return cl;
  for (int i = 1; i < argc; ++i) {
    auto arg = win::from_wide(argv[i]);
    if (!arg) {
      cl.all_unicode = false;
      arg = win::from_wide(argv[i], true);
    }
    cl.args.push_back(std::move(*arg));
  }
  ::LocalFree(argv);
  return cl;
}

std::optional<std::string> read_stdin(std::size_t max_bytes) {
  const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  if (!usable(in)) return std::string();
  std::string out;
  std::string chunk(65536, '\0');
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(in, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr)) {
      const DWORD err = ::GetLastError();
      if (err == ERROR_BROKEN_PIPE) return out;                   // the writer closed its end
      if (err == ERROR_INVALID_HANDLE && out.empty()) return out; // a stale handle value
      return std::nullopt;
    }
    if (got == 0) return out;
    if (out.size() + got > max_bytes) return std::nullopt;
    out.append(chunk.data(), got);
  }
}

// Unbuffered WriteFile: nothing is left to flush afterwards.
void write_stdout(std::string_view data) {
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (!usable(out)) return;
  while (!data.empty()) {
    const DWORD want = data.size() > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(data.size());
    DWORD wrote = 0;
    if (!::WriteFile(out, data.data(), want, &wrote, nullptr) || wrote == 0) return;
    data.remove_prefix(wrote);
  }
}

} // namespace os

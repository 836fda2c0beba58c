// What the cases share: their scratch folder, the environment, stand-in programs and their
// records, copies of the driver, and the tray's command table on the headless shell.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "os/child.h"
#include "shell/app.h"
#include "shell/headless.h"

namespace wine_test {

using namespace std::chrono_literals;

// The case's own folder, made fresh by the harness, joined with rel.
std::string scratch(std::string_view rel = {});
std::string driver_path();

// Sets (or with none unsets) a variable of this process, which its children inherit.
void set_env(const std::string& name, std::optional<std::string_view> value);
void set_env_wide(const std::wstring& name, const std::wstring& value);
// Unsets the product's variables and the stand-ins' scripts; the harness's own ZOK_TEST_ stay.
void clear_tray_env();

bool make_dirs(const std::string& path);
bool write_text(const std::string& path, std::string_view text);
std::optional<std::string> read_text(const std::string& path);

// Copies the stand-in program to path (folders made as needed) and gives path back.
std::string install_stand_in(const std::string& path);

// One start of a stand-in, as it recorded it.
struct Record {
  std::map<std::string, std::string> fields;
  std::vector<std::string> args;
  std::string at(const std::string& key) const;
};

// Stand-ins started from now on leave their records in the case's "records" folder.
void keep_records();
// Their records so far, in the order they started.
std::vector<Record> records();
std::string records_dir();

// Polls until ready() or the deadline; whether it got ready.
bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds deadline);

// A copy of this driver at exe_path, for a case that needs its executable somewhere else.
bool copy_driver(const std::string& exe_path);
// Runs the inner case case_name in the copy at exe_path, which inherits our environment and
// output; its exit code, or none when it did not end in time.
std::optional<std::uint32_t> run_inner(const std::string& exe_path, std::string_view case_name,
                                       std::chrono::seconds deadline = 60s);
// Both of the above.
std::optional<std::uint32_t> run_copy(const std::string& exe_path, std::string_view case_name,
                                      std::chrono::seconds deadline = 60s);

// Ends the stand-in daemons named in the records when the scope ends, however a case ends.
struct EndDaemons {
  EndDaemons() = default;
  EndDaemons(const EndDaemons&) = delete;
  EndDaemons& operator=(const EndDaemons&) = delete;
  ~EndDaemons();
};

// A stand-in that only sleeps, started outside any job; its process id, or 0.
std::uint32_t start_sleeper(std::chrono::milliseconds how_long);

// Waits for the process to end; true when it has (or was already gone).
bool process_ends(std::uint32_t pid, std::chrono::milliseconds deadline);
void end_process(std::uint32_t pid);

// The tray's command table (the real dispatch_command and routines) on the headless shell.
class TrayShell {
public:
  TrayShell();
  // The page's answer to one call; throws, which fails the case, when none came in time.
  shell::HeadlessBackend::PageReply call(const std::string& command,
                                         std::chrono::seconds deadline = 30s,
                                         nlohmann::json args = nlohmann::json::object());

private:
  shell::HeadlessBackend* backend_ = nullptr;
  std::optional<shell::App> app_;
  int next_id_ = 1;
};

// A child command as the tray builds them.
os::ChildCommand command(std::string program, std::vector<std::string> args = {},
                         std::optional<std::string> working_dir = std::nullopt,
                         bool capture_output = true);

// A console of our own without a window, our standard handles kept: a child that shares our
// console is then told apart from one with a console of its own and from one with none.
void take_own_console();

// Makes one window, so that Wine's desktop process runs before the cases do.
void warm_up_desktop();

// A JSON text as the page receives it: the reply's text, quoted and escaped.
std::string json_text(std::string_view text);

} // namespace wine_test

// Daemon auto-start: "autostart.json" says what to run, ".autostart.stamp" throttles.
#include "autostart.h"

#include "common/lock_path.h"
#include "input_limits.h"
#include "json_field.h"
#include "os/child.h"
#include "os/clock.h"
#include "os/fs.h"
#include "os/path.h"
#include "os/process.h"
#include "os/utf8.h"

namespace hook {

bool stamp_is_fresh(std::int64_t stamp_time, std::int64_t now) {
  return stamp_time <= now && (now - stamp_time) / 10000000 <= 9;
}

bool write_autostart_stamp(const std::string& path) {
  return os::write_file(path, "1");
}

void try_autostart_daemon() {
  const auto lock_path = common::daemon_lock_path();
  if (!lock_path) return;
  const auto folder = os::path_parent(*lock_path);
  // A relative folder would let the agent's working folder choose the program that runs.
  if (!folder || !os::path_is_absolute(*folder)) return;

  const auto text = os::read_file(os::path_join(*folder, "autostart.json"), MAX_INPUT_BYTES);
  if (!text || !os::is_valid_utf8(*text)) return;
  if (text->find("\"enabled\":false") != std::string::npos ||
      text->find("\"enabled\": false") != std::string::npos)
    return;
  const auto node_path = json_string_field(*text, "nodePath");
  if (!node_path || node_path->empty()) return;
  const auto cli_path = json_string_field(*text, "daemonCliPath");
  if (!cli_path || cli_path->empty()) return;

  const std::string stamp = os::path_join(*folder, ".autostart.stamp");
  if (const auto written = os::file_mtime(stamp);
      written && stamp_is_fresh(*written, os::filetime_now()))
    return;
  write_autostart_stamp(stamp);
  // The relay's search (own folder first) picks the program; a start that fails changes nothing.
  const auto node = os::find_program(*node_path);
  if (!node) return;
  (void)os::start_detached_process({*node,
                                    {"--experimental-strip-types", *cli_path, "--lock", *lock_path},
                                    std::nullopt,
                                    false});
}

} // namespace hook

// The lock-file location rule.
#include "common/lock_path.h"

#include "common/text.h"
#include "os/env.h"
#include "os/path.h"

namespace common {
namespace {

// Finds the path by trying environment variables in a fixed order, the first usable one deciding.
// non_blank treats blank text like a missing value, so the first three lookups fall through to the
// next. The home lookup reads the raw value, keeping the two cases apart.
std::optional<std::string> non_blank(const char* name) {
  const os::EnvValue v = os::env_read(name);
  if (v.state != os::EnvValue::text) return std::nullopt;
  const std::string_view t = trim(v.value);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

} // namespace

std::optional<std::string> daemon_lock_path() {
  if (auto lock = non_blank("ZOK_DAEMON_LOCK")) return lock;
  if (auto data = non_blank("ZOK_DATA_DIR")) return os::path_join(*data, "daemon.lock");
  if (auto local = non_blank("LOCALAPPDATA"))
    return os::path_join(os::path_join(*local, "ProjectZOK"), "daemon.lock");

  os::EnvValue home = os::env_read("HOME");
  // With HOME set to spaces, USERPROFILE is not consulted and the trimmed result below is empty,
  // giving none.
  if (home.state != os::EnvValue::text) home = os::env_read("USERPROFILE");
  if (home.state != os::EnvValue::text) return std::nullopt;
  const std::string_view h = trim(home.value);
  if (h.empty()) return std::nullopt;
  std::string p(h);
  for (const char* part : {".local", "share", "ProjectZOK", "daemon.lock"})
    p = os::path_join(p, part);
  return p;
}

} // namespace common

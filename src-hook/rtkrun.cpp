// rtkrun mode.
#include "rtkrun.h"

#include "common/text.h"
#include "daemon_config.h"
#include "os/process.h"
#include "os/stdio.h"
#include "os/utf8.h"
#include "transport.h"

namespace hook {
namespace {

// Checks the arguments, then posts the still encoded command and the current directory to the
// daemon and returns the exit code it reports. The command is decoded and run here only when no
// config loads, no channel took the whole request, or the daemon answered with a valid status
// other than 200.
constexpr std::uint64_t RTKRUN_READ_TIMEOUT_MS = 125000;

int base64_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  if (c == '\n' || c == '\r' || c == ' ' || c == '=') return -1; // skipped
  return -2;
}

// Returns 2 when the payload does not decode, is not valid UTF-8 or is blank, and 1 when the shell
// run yields no exit code. Trimming serves the blank test only; the command runs as decoded.
int run_locally(std::string_view payload) {
  const auto command = decode_base64_lenient(payload);
  if (!command || !os::is_valid_utf8(*command) || common::trim(*command).empty()) return 2;
  return os::run_shell_command(*command).value_or(1);
}

} // namespace

std::string json_escape(std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
    case '\t':
      out.append("\\t");
      break;
    case '\n':
      out.append("\\n");
      break;
    case '\r':
      out.append("\\r");
      break;
    case '"':
      out.append("\\\"");
      break;
    case '\\':
      out.append("\\\\");
      break;
    default:
      if (c < 0x20) {
        // Dropping it would turn one folder name into another.
        out.append("\\u00");
        out.push_back(HEX[c >> 4]);
        out.push_back(HEX[c & 0x0F]);
      } else {
        out.push_back(ch);
      }
    }
  }
  return out;
}

std::optional<std::string> decode_base64_lenient(std::string_view payload) {
  std::string out;
  out.reserve(payload.size() * 3 / 4);
  std::uint32_t bits = 0;
  int count = 0;
  for (const char ch : payload) {
    const int v = base64_value(static_cast<unsigned char>(ch));
    if (v == -1) continue;
    if (v == -2) return std::nullopt;
    // Six bits enter at the low end, and count tells how many are not yet written out. For "TWE=",
    // T and W (19, 22) make 1238 with count 12; shifting by 4 gives 77, 'M'. E (4) leads to 'a',
    // and the 2 bits left over are dropped.
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

int run_rtkrun(const std::vector<std::string>& args, bool args_unicode) {
  if (args.size() < 2 || args[0] != "--b64" || args[1].empty() || !args_unicode) return 2;
  const std::string_view payload = common::trim(args[1]);
  const std::string cwd = os::current_dir().value_or(std::string());

  if (const auto config = load_daemon_config()) {
    std::string body;
    body.append("{\"b64\":\"").append(json_escape(payload)).append("\",\"cwd\":\"");
    body.append(json_escape(cwd)).append("\"}");
    const SendResult r = send_hook_request(*config, "/hook/rtkrun", body, RTKRUN_READ_TIMEOUT_MS,
                                           Redelivery::forbidden);
    if (r.outcome == SendResult::answered && r.response.status == 200) {
      if (!r.response.body.empty()) os::write_stdout(r.response.body);
      // A 200 answer without the exit code header counts as success.
      return r.response.exit_code.value_or(0);
    }
    // The daemon may have run the command already: never run it a second time.
    if (r.outcome != SendResult::not_delivered &&
        !(r.outcome == SendResult::answered && r.response.status != 0))
      return 1;
  }
  return run_locally(payload);
}

} // namespace hook

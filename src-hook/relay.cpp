// One hook event: find the daemon, read the event, post it, answer the agent. Never fails it.
#include "relay.h"

#include "autostart.h"
#include "common/text.h"
#include "daemon_config.h"
#include "input_limits.h"
#include "os/exit.h"
#include "os/stdio.h"
#include "rtkrun.h"
#include "transport.h"

namespace hook {
namespace {

// Turns one command line into one exchange with the daemon. The first argument either hands the
// run to rtkrun, which ends the process, or picks a hook kind whose path and timeout shape the
// request. Standard input becomes the body, and a non-empty, complete 200 answer is copied to
// standard output. An autostart is tried when no config loads or no usable answer comes.
constexpr std::string_view EMPTY_EVENT_BODY = "{}";
constexpr std::string_view AGY_REPLY = "{}\n";

const HookKind* find_kind(std::string_view arg) {
  for (const HookKind& k : HOOK_KINDS)
    if (k.kind == arg) return &k;
  return nullptr;
}

} // namespace

void relay_main() {
  os::init_process();
  os::CommandLine cl = os::command_line();
  if (cl.args.empty()) return;
  const std::string_view first = cl.args.front();

  if (common::equals_ignore_ascii_case(first, "rtkrun")) {
    cl.args.erase(cl.args.begin());
    os::end_process(run_rtkrun(cl.args, cl.all_unicode));
  }

  const bool agy = first.substr(0, 4) == "agy-";
  const HookKind* kind = find_kind(first);
  if (kind == nullptr) return;

  const auto config = load_daemon_config();
  if (!config) {
    try_autostart_daemon();
    if (agy) os::write_stdout(AGY_REPLY);
    return;
  }

  const auto input = os::read_stdin(MAX_INPUT_BYTES);
  if (!input) return;
  const std::string_view body = input->empty() ? EMPTY_EVENT_BODY : std::string_view(*input);

  const SendResult r = send_hook_request(*config, kind->path, body, kind->read_timeout_ms);
  switch (r.outcome) {
  case SendResult::not_delivered:
  case SendResult::no_answer:
    try_autostart_daemon();
    break;
  case SendResult::too_large:
    return; // like a failed read: nothing written
  case SendResult::answered:
    // A body shorter than its Content-Length is held back, so the agent never gets a truncated
    // reply; agy kinds then get the empty object instead.
    if (r.response.status == 200 && !r.response.body.empty() && r.body_complete) {
      os::write_stdout(r.response.body);
      return;
    }
    break;
  }
  if (agy) os::write_stdout(AGY_REPLY);
}

} // namespace hook

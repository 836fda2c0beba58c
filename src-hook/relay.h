// zok-hook's entry: the hook kinds and the fail-open output policy.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace hook {

struct HookKind {
  std::string_view kind;
  std::string_view path;
  std::uint64_t read_timeout_ms;
};

inline constexpr std::array<HookKind, 10> HOOK_KINDS = {{
    {"prompt", "/hook/prompt", 8000},
    {"pre-tool", "/hook/pre-tool", 2500},
    {"post-tool", "/hook/post-tool", 2500},
    {"stop", "/hook/stop", 2500},
    {"reset", "/hook/reset", 1500},
    {"agy-session-start", "/hook/agy/session-start", 1500},
    {"agy-pre-invocation", "/hook/agy/pre-invocation", 6000},
    {"agy-pre-tool", "/hook/agy/pre-tool", 2500},
    {"agy-post-tool", "/hook/agy/post-tool", 2500},
    {"agy-stop", "/hook/agy/stop", 2500},
}};

// Hook mode returns (exit code 0); rtkrun mode ends the process with its own code.
void relay_main();

} // namespace hook

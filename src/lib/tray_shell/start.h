// The start-up sequence of zok-tray, with the context and the backend handed in.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "shell/app_config.h"
#include "shell/backend.h"

namespace tray {

inline constexpr std::size_t CONTEXT_THREAD_STACK = 8 * 1024 * 1024;
inline constexpr const char* MSG_TRAY_START_FAILED = "VARNO 트레이 앱 실행 실패";
inline constexpr const char* MSG_CONTEXT_THREAD_FAILED = "unable to create thread with 8MiB stack";
inline constexpr const char* MSG_CONTEXT_FAILED = "the application context could not be created";
inline constexpr int START_FAILURE_EXIT_CODE = 101;

// Builds the shell's configuration; runs on the context thread.
using ConfigMaker = std::function<shell::AppConfig()>;
using BackendMaker = std::function<std::unique_ptr<shell::Backend>()>;
// Runs body on a new thread with a stack of stack_bytes and waits for it to end; the system's
// text when no such thread can be started.
using StackThreadRunner =
    std::function<shell::Result<void>(std::size_t stack_bytes, std::function<void()> body)>;

shell::Result<void> run_on_stack_thread(std::size_t stack_bytes, std::function<void()> body);

// Guard, shell wiring, configuration on an 8 MiB thread, build, event loop. None when another
// instance runs (it was asked to come forward); else the exit code the process ends with. A
// failure on the way writes its notice to standard error and gives START_FAILURE_EXIT_CODE.
std::optional<int> start_tray(const ConfigMaker& make_config, const BackendMaker& make_backend,
                              const StackThreadRunner& run_context_thread = run_on_stack_thread);

// start_tray, then the end of the process with its exit code (shell::shutdown_and_end_process).
// Returns only when another instance runs.
void run_tray(const ConfigMaker& make_config, const BackendMaker& make_backend);

} // namespace tray

// zok-tray's start-up in the fixed order: guard, shell wiring, context thread, build, loop.
#include "tray_shell/start.h"

#include <cstdio>
#include <string>

#include "os/thread.h"
#include "shell/app.h"
#include "shell/runtime.h"
#include "tray_shell/commands.h"
#include "tray_shell/mini_state.h"
#include "tray_shell/setup.h"
#include "tray_shell/single_instance.h"
#include "tray_shell/snap.h"

namespace tray {

namespace {
int report_failure(const char* message, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", message, detail.c_str());
  std::fflush(stderr);
  return START_FAILURE_EXIT_CODE;
}
} // namespace

shell::Result<void> run_on_stack_thread(std::size_t stack_bytes, std::function<void()> body) {
  auto thread = os::StackThread::start(stack_bytes, std::move(body));
  if (!thread) return shell::Result<void>::fail(thread.error());
  thread.value().join();
  return shell::Result<void>::ok();
}

std::optional<int> start_tray(const ConfigMaker& make_config, const BackendMaker& make_backend,
                              const StackThreadRunner& run_context_thread) {
  if (!claim_single_instance()) return std::nullopt;

  shell::Builder builder;
  builder.manage(MiniState{false})
      .invoke_handler(dispatch_command)
      .setup([](shell::App& app) { return setup_app(app); })
      .on_window_event([](const shell::Window& window, const shell::WindowEvent& event) {
        handle_window_event(window, event);
      });

  // The context is built on a thread of its own with a large stack, and waited for at once.
  // Whatever the building throws stays on that thread and becomes the notice.
  std::optional<shell::AppConfig> config;
  std::string failure;
  const auto ran = run_context_thread(CONTEXT_THREAD_STACK, [&config, &failure, &make_config] {
    try {
      config.emplace(make_config());
    } catch (...) {
      failure = shell::current_exception_text();
    }
  });
  if (!ran) return report_failure(MSG_CONTEXT_THREAD_FAILED, ran.error());
  if (!config) return report_failure(MSG_CONTEXT_FAILED, failure);

  std::optional<shell::App> app;
  try {
    auto built = builder.build(std::move(*config), make_backend());
    if (!built) return report_failure(MSG_TRAY_START_FAILED, built.error());
    app.emplace(std::move(built).value());
  } catch (...) {
    return report_failure(MSG_TRAY_START_FAILED, shell::current_exception_text());
  }
  answer_activation_requests(*app);
  return app->run();
}

void run_tray(const ConfigMaker& make_config, const BackendMaker& make_backend) {
  if (const auto code = start_tray(make_config, make_backend))
    shell::shutdown_and_end_process(*code);
}

} // namespace tray

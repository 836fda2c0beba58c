// zok-tray's start-up in the fixed order: guard, shell wiring, context thread, build, loop.
#include "tray_shell/start.h"

#include <cstdio>
#include <exception>
#include <string>

#include "tray_shell/commands.h"
#include "tray_shell/mini_state.h"
#include "os/thread.h"
#include "tray_shell/pending_parts.h"
#include "shell/app.h"
#include "tray_shell/single_instance.h"

namespace tray {

namespace {
int report_failure(const char* message, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", message, detail.c_str());
  std::fflush(stderr);
  return 101;
}
} // namespace

std::optional<int> start_tray(const ConfigMaker& make_config, const BackendMaker& make_backend) {
  if (!claim_single_instance()) return std::nullopt;

  shell::Builder builder;
  builder.manage(MiniState{false})
      .invoke_handler(dispatch_command)
      .setup(setup_app)
      .on_window_event(handle_window_event);

  // The context is built on a thread of its own with a large stack, and waited for at once.
  std::optional<shell::AppConfig> config;
  std::string failure;
  std::string thread_error;
  auto thread = os::StackThread::start(
      CONTEXT_THREAD_STACK,
      [&config, &failure, &make_config] {
        try {
          config.emplace(make_config());
        } catch (const std::exception& e) {
          failure = e.what();
        }
      },
      &thread_error);
  if (!thread) return report_failure(MSG_CONTEXT_THREAD_FAILED, thread_error);
  thread->join();
  if (!config) return report_failure("the application context could not be created", failure);

  auto app = builder.build(std::move(*config), make_backend());
  if (!app) return report_failure(MSG_TRAY_START_FAILED, app.error());
  answer_activation_requests(app.value());
  return app.value().run();
}

} // namespace tray

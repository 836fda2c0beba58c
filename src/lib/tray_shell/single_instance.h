// One zok-tray per logon session: the guard and bringing the running instance's window forward.
#pragma once

#include <memory>

#include "os/single_instance.h"
#include "shell/app.h"

namespace tray {

inline constexpr const char* SINGLE_INSTANCE_MUTEX_NAME =
    "Local\\ProjectZOK_Tray_SingleInstance_v1";
inline constexpr const char* MAIN_WINDOW_TITLE = "VARNO";

// Holds the guard of the first instance until the process ends; set at most once, never read.
extern std::unique_ptr<os::InstanceGuard> SINGLE_INSTANCE_MUTEX;

// True when this process is to go on as the first instance (with or without a guard); false
// when another instance runs and has been asked to come forward.
bool claim_single_instance();

// Later starts' requests show, restore and focus window "main" of this instance.
void answer_activation_requests(const shell::App& app);

} // namespace tray

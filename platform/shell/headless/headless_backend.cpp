// The headless backend: deterministic windows and monitors for tests of the tray's code.
#include <cmath>

#include "shell/headless.h"

namespace shell {

// Simulates a windowing system in memory, so that tray code can be driven and checked without a
// desktop. Window operations change a WindowState and log the call, while the user_ methods,
// click_menu, tray_input and system_quit play the outside world and report to the host. init must
// come before start, which creates the configured windows and tells the host it is ready. Work
// from other threads enters through post and runs in pump; the mutex covers the queue and the exit
// state, not the windows, monitors or replies.
HeadlessBackend::HeadlessBackend() : ui_thread_(std::this_thread::get_id()) {
  // One monitor at scale 1.0, where logical and physical sizes agree; its work area is 40 pixels
  // shorter than the screen, so centering differs from centering on the full screen.
  monitors_.push_back(Monitor{"headless-0", {0, 0}, {1920, 1080}, {0, 0}, {1920, 1040}, 1.0});
}

// Existing windows keep their position and pixel size, and no event is sent; only later lookups
// see the new list.
void HeadlessBackend::set_monitors(std::vector<Monitor> monitors) {
  monitors_ = std::move(monitors);
}

Result<void> HeadlessBackend::init(const AppConfig& config, BackendHost& host) {
  config_ = config;
  // Only the address is kept, so the host must outlive its use by this backend.
  host_ = &host;
  return Result<void>::ok();
}

void HeadlessBackend::start() {
  // The thread that calls start becomes the UI thread, even if another one constructed the
  // backend.
  ui_thread_ = std::this_thread::get_id();
  for (const auto& wc : config_.windows) {
    if (!wc.create) continue;
    WindowState state;
    state.config = wc;
    const double scale = monitors_.empty() ? 1.0 : monitors_.front().scale_factor;
    // Configured sizes are logical and stored sizes physical, rounded to the nearest pixel: a
    // width of 333 at scale 1.5 is 499.5 and becomes 500.
    state.size = {static_cast<std::uint32_t>(std::lround(wc.width * scale)),
                  static_cast<std::uint32_t>(std::lround(wc.height * scale))};
    state.visible = wc.visible;
    state.always_on_top = wc.always_on_top;
    // emplace keeps the existing entry, so with a repeated label the first window configured wins.
    windows_.emplace(wc.label, std::move(state));
  }
  // Comes last, so the host finds the created windows when it reacts.
  host_->ready();
}

// Runs queued tasks in posting order until the queue is empty and returns how many ran. Tasks
// posted by a running task are run in the same call, so a task that always posts another keeps it
// from returning.
std::size_t HeadlessBackend::pump() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return ran;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // Called with the mutex released, because the task may itself call post or request_exit, which
    // lock it.
    task();
    ++ran;
  }
}

bool HeadlessBackend::exit_requested() const {
  std::lock_guard lock(mutex_);
  return exit_requested_;
}

int HeadlessBackend::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

// Polls instead of blocking: an empty pump only yields the processor. Exit is checked between
// pumps, so tasks already queued when a task asks for exit still run in that pump.
int HeadlessBackend::run() {
  start();
  while (!exit_requested()) {
    if (pump() == 0) std::this_thread::yield();
  }
  std::lock_guard lock(mutex_);
  queue_.clear();
  return exit_code_;
}

void HeadlessBackend::request_exit(int code) {
  std::lock_guard lock(mutex_);
  // The first request decides the code: request_exit(3) followed by request_exit(0) still ends
  // with 3.
  if (!exit_requested_) exit_code_ = code;
  exit_requested_ = true;
}

bool HeadlessBackend::on_ui_thread() const {
  return std::this_thread::get_id() == ui_thread_;
}

// Returns false once exit has been requested, and the task is then dropped without running. The
// check and the push share one lock, so no task can slip in after the exit flag is set.
bool HeadlessBackend::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (exit_requested_) return false;
  queue_.push_back(std::move(task));
  return true;
}

// Plays a page calling a command. The reply arrives through the callback, possibly after this
// returns, and is stored under the caller's id so that a test can match answers to calls.
void HeadlessBackend::page_invoke(int id, const std::string& window_label, std::string command,
                                  Payload payload, bool own_origin) {
  host_->invoke(window_label, own_origin, std::move(command), std::move(payload),
                [this, id](bool ok, std::string json) {
                  // replies_ has no lock, so the host must deliver answers on the thread that
                  // reads them.
                  replies_.push_back(PageReply{id, ok, std::move(json)});
                });
}

// Null for an unknown label; otherwise a pointer into windows_, which close makes invalid.
HeadlessBackend::WindowState* HeadlessBackend::window(const std::string& label) {
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : &it->second;
}

void HeadlessBackend::user_move(const std::string& label, PhysicalPosition position) {
  if (auto* w = window(label)) {
    // Stored before the event goes out, so a handler asking for outer_position already gets the
    // new place. Unlike set_position, nothing is added to the call log.
    w->position = position;
    host_->window_event(label, WindowEvent::moved(position));
  }
}

void HeadlessBackend::user_close(const std::string& label) {
  // Only the request is reported; the window stays until close is called for it.
  if (has_window(label)) host_->window_event(label, WindowEvent::close_requested());
}

void HeadlessBackend::click_menu(const std::string& item_id) {
  host_->menu_event(item_id);
}

void HeadlessBackend::tray_input(const TrayIconEvent& event) {
  host_->tray_event(event);
}

void HeadlessBackend::system_quit() {
  // Leaves the decision to the host: the loop goes on unless request_exit follows.
  host_->quit_requested();
}

// Logs the call and returns the window for the caller to change. An unknown label makes at() throw
// std::out_of_range. Callers check scripted_failure first, so a call scripted to fail is not
// logged.
HeadlessBackend::WindowState& HeadlessBackend::record(const std::string& label, std::string call) {
  auto& w = windows_.at(label);
  w.calls.push_back(std::move(call));
  return w;
}

const Monitor* HeadlessBackend::monitor_at(PhysicalPosition p) const {
  for (const auto& m : monitors_) {
    // The left and top edges belong to the monitor, the right and bottom ones don't: with a
    // 1920-wide monitor at x 0, x 1919 is inside and 1920 falls to a neighbour. The sums are
    // 64-bit, so they can't overflow. Where monitors overlap, the first in the list wins.
    if (p.x >= m.position.x && p.y >= m.position.y &&
        p.x < m.position.x + static_cast<std::int64_t>(m.size.width) &&
        p.y < m.position.y + static_cast<std::int64_t>(m.size.height))
      return &m;
  }
  return nullptr;
}

bool HeadlessBackend::has_window(const std::string& label) const {
  return windows_.count(label) != 0;
}

Result<void> HeadlessBackend::show(const std::string& label) {
  if (const auto* error = scripted_failure("show")) return Result<void>::fail(*error);
  record(label, "show").visible = true;
  return Result<void>::ok();
}

Result<void> HeadlessBackend::hide(const std::string& label) {
  if (const auto* error = scripted_failure("hide")) return Result<void>::fail(*error);
  record(label, "hide").visible = false;
  return Result<void>::ok();
}

Result<void> HeadlessBackend::unminimize(const std::string& label) {
  if (const auto* error = scripted_failure("unminimize")) return Result<void>::fail(*error);
  record(label, "unminimize").minimized = false;
  return Result<void>::ok();
}

Result<void> HeadlessBackend::set_focus(const std::string& label) {
  if (const auto* error = scripted_failure("set_focus")) return Result<void>::fail(*error);
  // Other windows keep their own focused flag.
  record(label, "set_focus").focused = true;
  return Result<void>::ok();
}

// Centers in the work area of the monitor under the window's top-left corner, or of the first
// monitor when that corner is off every screen. Without monitors it fails, though the call is
// already logged.
Result<void> HeadlessBackend::center(const std::string& label) {
  if (const auto* error = scripted_failure("center")) return Result<void>::fail(*error);
  auto& w = record(label, "center");
  const Monitor* m = monitor_at(w.position);
  if (!m && !monitors_.empty()) m = &monitors_.front();
  if (!m) return Result<void>::fail("no monitor");
  // Signed arithmetic lets a window larger than the work area get a negative offset. On the
  // default monitor a 400x600 window lands at (1920 - 400) / 2 = 760 and (1040 - 600) / 2 = 220.
  w.position = {m->work_area_position.x + (static_cast<std::int32_t>(m->work_area_size.width) -
                                           static_cast<std::int32_t>(w.size.width)) /
                                              2,
                m->work_area_position.y + (static_cast<std::int32_t>(m->work_area_size.height) -
                                           static_cast<std::int32_t>(w.size.height)) /
                                              2};
  host_->window_event(label, WindowEvent::moved(w.position));
  return Result<void>::ok();
}

Result<PhysicalPosition> HeadlessBackend::outer_position(const std::string& label) {
  if (const auto* error = scripted_failure("outer_position"))
    return Result<PhysicalPosition>::fail(*error);
  return Result<PhysicalPosition>::ok(windows_.at(label).position);
}

Result<PhysicalSize> HeadlessBackend::outer_size(const std::string& label) {
  if (const auto* error = scripted_failure("outer_size")) return Result<PhysicalSize>::fail(*error);
  return Result<PhysicalSize>::ok(windows_.at(label).size);
}

Result<PhysicalSize> HeadlessBackend::inner_size(const std::string& label) {
  // The same stored size as outer_size, since these windows have no separate frame size.
  return Result<PhysicalSize>::ok(windows_.at(label).size);
}

Result<void> HeadlessBackend::set_position(const std::string& label, PhysicalPosition position) {
  if (const auto* error = scripted_failure("set_position")) return Result<void>::fail(*error);
  // The log text holds both coordinates, such as "set_position 10,-5", so a test can compare it as
  // a plain string.
  record(label, "set_position " + std::to_string(position.x) + "," + std::to_string(position.y))
      .position = position;
  host_->window_event(label, WindowEvent::moved(position));
  return Result<void>::ok();
}

Result<void> HeadlessBackend::set_size(const std::string& label, LogicalSize size) {
  if (const auto* error = scripted_failure("set_size")) return Result<void>::fail(*error);
  // The log shows the logical size and the state keeps the physical one: 300x200 at scale 1.5 is
  // logged as "set_size 300x200" and stored as 450x300.
  auto& w = record(label, "set_size " + std::to_string(std::lround(size.width)) + "x" +
                              std::to_string(std::lround(size.height)));
  const double scale = scale_at(w.position);
  w.size = {static_cast<std::uint32_t>(std::lround(size.width * scale)),
            static_cast<std::uint32_t>(std::lround(size.height * scale))};
  return Result<void>::ok();
}

Result<void> HeadlessBackend::set_always_on_top(const std::string& label, bool on_top) {
  if (const auto* error = scripted_failure("set_always_on_top")) return Result<void>::fail(*error);
  record(label, on_top ? "set_always_on_top true" : "set_always_on_top false").always_on_top =
      on_top;
  return Result<void>::ok();
}

Result<void> HeadlessBackend::start_dragging(const std::string& label) {
  if (const auto* error = scripted_failure("start_dragging")) return Result<void>::fail(*error);
  // Only logged; the position changes when a test follows up with user_move.
  record(label, "start_dragging");
  return Result<void>::ok();
}

Result<double> HeadlessBackend::scale_factor(const std::string& label) {
  if (const auto* error = scripted_failure("scale_factor")) return Result<double>::fail(*error);
  return Result<double>::ok(scale_at(windows_.at(label).position));
}

// Falls back to the first monitor for a position off every screen, and to 1.0 without monitors, so
// there is always a scale to multiply by.
double HeadlessBackend::scale_at(PhysicalPosition position) const {
  const Monitor* m = monitor_at(position);
  if (!m && !monitors_.empty()) m = &monitors_.front();
  return m ? m->scale_factor : 1.0;
}

// Makes the operation fail with this text on every call until restore_operation; a second script
// for the same name replaces the first. The name must match the string its method passes to
// scripted_failure.
void HeadlessBackend::fail_operation(const std::string& operation, std::string error) {
  failures_[operation] = std::move(error);
}

void HeadlessBackend::restore_operation(const std::string& operation) {
  failures_.erase(operation);
}

// Null means no failure is scripted. The pointer leads into failures_, so it must not be kept past
// a restore_operation.
const std::string* HeadlessBackend::scripted_failure(const std::string& operation) const {
  const auto it = failures_.find(operation);
  return it == failures_.end() ? nullptr : &it->second;
}

Result<bool> HeadlessBackend::is_visible(const std::string& label) {
  if (const auto* error = scripted_failure("is_visible")) return Result<bool>::fail(*error);
  return Result<bool>::ok(windows_.at(label).visible);
}

Result<bool> HeadlessBackend::is_minimized(const std::string& label) {
  if (const auto* error = scripted_failure("is_minimized")) return Result<bool>::fail(*error);
  return Result<bool>::ok(windows_.at(label).minimized);
}

Result<bool> HeadlessBackend::is_maximized(const std::string& label) {
  if (const auto* error = scripted_failure("is_maximized")) return Result<bool>::fail(*error);
  return Result<bool>::ok(windows_.at(label).maximized);
}

Result<bool> HeadlessBackend::is_fullscreen(const std::string& label) {
  if (const auto* error = scripted_failure("is_fullscreen")) return Result<bool>::fail(*error);
  return Result<bool>::ok(windows_.at(label).fullscreen);
}

Result<std::optional<Monitor>> HeadlessBackend::current_monitor(const std::string& label) {
  if (const auto* error = scripted_failure("current_monitor"))
    return Result<std::optional<Monitor>>::fail(*error);
  // No fallback here: a window off every screen has no current monitor, which is a success holding
  // nullopt rather than a failure.
  const Monitor* m = monitor_at(windows_.at(label).position);
  return Result<std::optional<Monitor>>::ok(m ? std::optional<Monitor>(*m) : std::nullopt);
}

Result<std::vector<Monitor>> HeadlessBackend::available_monitors() {
  if (const auto* error = scripted_failure("available_monitors"))
    return Result<std::vector<Monitor>>::fail(*error);
  return Result<std::vector<Monitor>>::ok(monitors_);
}

void HeadlessBackend::close(const std::string& label) {
  // Sends no event, and an unknown label is ignored. Later operations on a closed label throw from
  // at().
  windows_.erase(label);
}

Result<void> HeadlessBackend::emit(const std::string& event, const std::string& json) {
  if (const auto* error = scripted_failure("emit")) return Result<void>::fail(*error);
  // Kept in order for tests to read; no page receives it.
  emitted_.emplace_back(event, json);
  return Result<void>::ok();
}

Result<void> HeadlessBackend::create_tray(const TrayConfig& tray_config) {
  if (const auto* error = scripted_failure("create_tray")) return Result<void>::fail(*error);
  // Replaces any earlier tray together with its menu, including texts changed since.
  tray_ = tray_config;
  return Result<void>::ok();
}

Result<void> HeadlessBackend::set_menu_item_text(const std::string& item_id,
                                                 const std::string& text) {
  if (const auto* error = scripted_failure("set_menu_item_text")) return Result<void>::fail(*error);
  if (!tray_) return Result<void>::fail("no tray menu");
  for (auto& entry : tray_->menu)
    if (entry.id == item_id) {
      entry.text = text;
      return Result<void>::ok();
    }
  return Result<void>::fail("no menu item " + item_id);
}

} // namespace shell

// The Qt 6 backend: frameless translucent webview windows, the page's own origin, the bridge over
// QWebChannel, screens in physical pixels and the system tray.
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QMoveEvent>
#include <QPointer>
#include <QScreen>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlScheme>
#include <QWebEngineView>
#include <QWindow>

#include <unistd.h>
#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "absolute_locations.h"
#include "bridge_object.h"
#include "monitors.h"
#include "origin.h"
#include "os/exit.h"
#include "page.h"
#include "scheme_handler.h"
#include "shell/qt_backend.h"
#include "tray_mouse_filter.h"
#include "window_geometry.h"
#include "x11_geometry.h"

namespace shell {

namespace qt {
namespace {

// Drives one Qt application on behalf of the host: init prepares the environment, the page's
// scheme, the web profile and the geometry helper, and run creates the configured windows, spins
// the event loop and tears everything down. Page calls travel from a window's bridge through
// page_invoke to the host, and each reply finds its way back through the same bridge; window and
// tray input goes to the host as events. The window map, keyed by label, links these paths, and
// the geometry helper keeps its own record under the same labels. Other threads get in through
// post, whose receiver object is guarded by a mutex.
QImage to_qimage(const RgbaImage& image) {
  // QImage only borrows the buffer it is given, so the deep copy is what lets the result outlive
  // the RgbaImage. Rows are tightly packed at four bytes a pixel: a 32 by 32 image must hold 32 *
  // 4 * 32 = 4096 bytes.
  return QImage(image.rgba.data(), static_cast<int>(image.width), static_cast<int>(image.height),
                static_cast<int>(image.width * 4), QImage::Format_RGBA8888)
      .copy();
}

// Whether Qt will open an X display and nothing else: neither told otherwise nor on a Wayland
// session, where Qt tries Wayland first.
bool x11_only() {
  const QByteArray platforms = qgetenv("QT_QPA_PLATFORM");
  // With no platform named, only a session type of exactly "wayland" gives false; an unset one
  // counts as X11. With a list, every entry must be xcb: "xcb:arg" passes, "xcb;wayland" does not,
  // because Qt could fall back to the second.
  if (platforms.isEmpty()) return qgetenv("XDG_SESSION_TYPE") != "wayland";
  // Tried in turn, each optionally with ":arguments".
  for (const QByteArray& platform : platforms.split(';'))
    if (platform.split(':').front() != "xcb") return false;
  return true;
}

const char* xcb_error_text(int error) {
  switch (error) {
  case XCB_CONN_CLOSED_PARSE_ERR:
    return "the display name is not valid";
  case XCB_CONN_CLOSED_INVALID_SCREEN:
    return "the display has no such screen";
  case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
    return "out of memory";
  default:
    return "the X server cannot be reached";
  }
}

// WORKAROUND: Qt aborts the process when it cannot open the X display (a stale DISPLAY, say);
// opening it once beforehand turns that into an error we can report.
Result<void> x_display_reachable() {
  const QByteArray name = qgetenv("DISPLAY");
  int screen = 0;
  // A null name makes xcb read DISPLAY itself. xcb_connect returns an object even on failure, so
  // the error is asked of that object, and it must be disconnected in both cases; the error is
  // read first because disconnecting frees it.
  xcb_connection_t* connection = xcb_connect(name.isEmpty() ? nullptr : name.constData(), &screen);
  const int error = xcb_connection_has_error(connection);
  xcb_disconnect(connection);
  if (error == 0) return Result<void>::ok();
  return Result<void>::fail("cannot open the display \"" + name.toStdString() +
                            "\": " + xcb_error_text(error));
}

class QtBackend;

// Knows its window by label and passes moves and close requests to the backend, which looks the
// label up again. An event that arrives when the label is not in the map is therefore dropped
// there.
class WindowView final : public QWebEngineView {
public:
  WindowView(QtBackend& backend, std::string label) : backend_(backend), label_(std::move(label)) {}

protected:
  void moveEvent(QMoveEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  QtBackend& backend_;
  std::string label_;
};

// The view is owned by the backend and deleted in close or teardown; the bridge belongs to the
// view's page and goes with it.
struct WindowEntry {
  WindowView* view = nullptr;
  QPointer<BridgeObject> bridge; // gone if the page deletes it through the channel
};

class QtBackend final : public Backend {
public:
  // After a normal run this is the second teardown; it finds null pointers and empty containers
  // and has nothing left to do. It does the work when init failed halfway or run was never called.
  ~QtBackend() override { teardown(); }

  Result<void> init(const AppConfig& config, BackendHost& host) override {
    config_ = config;
    host_ = &host;
    if (config_.scheme.empty() || config_.host.empty())
      return Result<void>::fail("the page's origin needs a scheme and a host");
    origin_ = {QString::fromStdString(config_.scheme), QString::fromStdString(config_.host)};
    // Chromium's sandbox refuses to run as root; anyone else keeps it.
    if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // A platform named explicitly, such as "offscreen", may need no display, so the check applies
    // only when none is named.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
      return Result<void>::fail("no display to show the window on");
    if (x11_only())
      if (auto reachable = x_display_reachable(); !reachable) return reachable;
    make_locations_absolute();
    register_scheme(origin_.scheme.toUtf8());
    app_ = std::make_unique<QApplication>(argc_, argv_);
    // The program lives on in the tray with its windows hidden or closed; the loop ends through
    // request_exit instead.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QString::fromStdString(config_.product_name));
    QApplication::setApplicationVersion(QString::fromStdString(config_.version));
    // The thread that runs init becomes the UI thread that on_ui_thread compares with, so run
    // belongs on the same one.
    ui_thread_ = std::this_thread::get_id();

    QFile channel_script(":/qtwebchannel/qwebchannel.js");
    if (!channel_script.open(QIODevice::ReadOnly))
      return Result<void>::fail("the web channel's page script is missing");

    // A named profile keeps local storage across starts; the default one keeps nothing.
    const QString name = QString::fromStdString(config_.identifier.empty() ? config_.product_name
                                                                           : config_.identifier);
    profile_ = new QWebEngineProfile(name, app_.get());
    profile_->installUrlSchemeHandler(
        origin_.scheme.toUtf8(),
        new SchemeHandler(config_.assets, config_.content_security_policy, origin_.host, profile_));
    profile_->settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
    profile_->settings()->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);
    add_script("zok-webchannel", QString::fromUtf8(channel_script.readAll()));
    // The configuration's own scripts, so what runs is what its policy admits.
    for (std::size_t i = 0; i < config_.page_scripts.size(); ++i)
      add_script("zok-page-script-" + QString::number(i),
                 QString::fromStdString(config_.page_scripts[i]));

    // Held until init returns, so another thread's post waits until the setup is complete. The
    // mutex is not recursive: nothing called from here on in init may call post.
    std::lock_guard lock(post_mutex_);
    poster_ = new QObject(app_.get());
    watch_quit_signals();
    if (x11::active())
      geometry_ =
          make_x11_window_geometry([this](const std::string& label) { window_moved(label); });
    else
      geometry_ = make_qt_window_geometry();
    return Result<void>::ok();
  }

  int run() override {
    for (const auto& wc : config_.windows)
      if (wc.create) create_window(wc);
    // The configured windows exist by now, so the host can already address them by label, although
    // their pages are still loading.
    host_->ready();
    const int code = QApplication::exec();
    teardown();
    return code;
  }

  // Going through post lets any thread ask, and the exit takes effect inside the running loop;
  // QCoreApplication::exit called before exec would be lost. Once teardown has removed the poster
  // the request is dropped.
  void request_exit(int code) override {
    post([code] { QCoreApplication::exit(code); });
  }

  bool on_ui_thread() const override { return std::this_thread::get_id() == ui_thread_; }

  bool post(std::function<void()> task) override {
    // The lock spans both the test and the queueing, so teardown cannot delete the poster in
    // between. The queued connection defers the task even when the caller is on the UI thread, so
    // a task may itself post without meeting this lock. True means queued, not run: tasks still
    // waiting when the poster is deleted are discarded.
    std::lock_guard lock(post_mutex_);
    if (!poster_) return false;
    QMetaObject::invokeMethod(poster_, std::move(task), Qt::QueuedConnection);
    return true;
  }

  bool has_window(const std::string& label) const override { return windows_.count(label) != 0; }

  Result<void> show(const std::string& label) override {
    // Qt still counts a window shown that was taken away behind its back, and would not map it.
    if (geometry_->withdrawn(label)) (void)hide(label);
    // The geometry helper hears of a show before the widget is mapped, and in hide only after it
    // is unmapped.
    geometry_->showing(label);
    view(label)->show();
    return Result<void>::ok();
  }

  Result<void> hide(const std::string& label) override {
    view(label)->hide();
    geometry_->hidden(label);
    return Result<void>::ok();
  }

  Result<void> unminimize(const std::string& label) override {
    auto* v = view(label);
    // Clears just the minimized bit, so a window that was maximized before comes back maximized.
    if (v->isMinimized()) v->setWindowState(v->windowState() & ~Qt::WindowMinimized);
    return Result<void>::ok();
  }

  Result<void> set_focus(const std::string& label) override {
    auto* v = view(label);
    v->raise();
    v->activateWindow();
    return Result<void>::ok();
  }

  Result<void> center(const std::string& label) override {
    const QScreen* screen = geometry_->screen(label);
    if (!screen) return Result<void>::fail("no monitor");
    geometry_->center(label, screen);
    return Result<void>::ok();
  }

  Result<PhysicalPosition> outer_position(const std::string& label) override {
    return Result<PhysicalPosition>::ok(geometry_->position(label));
  }

  Result<PhysicalSize> outer_size(const std::string& label) override {
    return Result<PhysicalSize>::ok(geometry_->size(label));
  }

  Result<PhysicalSize> inner_size(const std::string& label) override {
    auto* v = view(label);
    // The widget's own size leaves out the window frame. A 400 by 300 widget on a screen with
    // ratio 1.5 reads as 600 by 450.
    return Result<PhysicalSize>::ok(to_physical(v->size(), screen_of(v)));
  }

  Result<void> set_position(const std::string& label, PhysicalPosition position) override {
    geometry_->set_position(label, position);
    return Result<void>::ok();
  }

  Result<void> set_size(const std::string& label, LogicalSize size) override {
    // Written as a negated comparison so that not-a-number is refused as well; a test for <= 0
    // would let it through.
    if (!(size.width > 0) || !(size.height > 0)) return Result<void>::fail("invalid window size");
    geometry_->set_size(label, size);
    return Result<void>::ok();
  }

  Result<void> set_always_on_top(const std::string& label, bool on_top) override {
    auto* v = view(label);
    Qt::WindowFlags flags = v->windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, on_top);
    // WORKAROUND: QWidget::setWindowFlags re-creates and re-shows the window; setting the flag
    // on the native window and only recording it on the widget keeps it on screen.
    v->overrideWindowFlags(flags);
    // There is no native window until the widget is first created on screen; until then the flags
    // recorded on the widget are enough, as Qt creates the window from them.
    if (QWindow* handle = v->windowHandle()) handle->setFlags(flags);
    return Result<void>::ok();
  }

  Result<void> start_dragging(const std::string& label) override {
    QWindow* handle = view(label)->windowHandle();
    if (!handle || !handle->startSystemMove())
      return Result<void>::fail("the window system refused to move the window");
    return Result<void>::ok();
  }

  Result<double> scale_factor(const std::string& label) override {
    return Result<double>::ok(geometry_->screen(label)->devicePixelRatio());
  }

  Result<bool> is_visible(const std::string& label) override {
    // Qt goes on reporting a withdrawn window as visible, hence the second test. A minimized
    // window counts as visible here.
    return Result<bool>::ok(view(label)->isVisible() && !geometry_->withdrawn(label));
  }

  Result<bool> is_minimized(const std::string& label) override {
    return Result<bool>::ok(view(label)->isMinimized());
  }

  Result<bool> is_maximized(const std::string& label) override {
    return Result<bool>::ok(view(label)->isMaximized());
  }

  Result<bool> is_fullscreen(const std::string& label) override {
    return Result<bool>::ok(view(label)->isFullScreen());
  }

  Result<std::optional<Monitor>> current_monitor(const std::string& label) override {
    const QScreen* screen = geometry_->screen(label);
    // Lying on no screen is an answer, not a failure: the result is ok and holds no monitor.
    return Result<std::optional<Monitor>>::ok(screen ? std::optional(monitor_of(screen))
                                                     : std::nullopt);
  }

  Result<std::vector<Monitor>> available_monitors() override {
    std::vector<Monitor> all;
    for (const QScreen* s : QGuiApplication::screens())
      all.push_back(monitor_of(s));
    return Result<std::vector<Monitor>>::ok(std::move(all));
  }

  void close(const std::string& label) override {
    const auto it = windows_.find(label);
    if (it == windows_.end()) return;
    // Hiding takes the window off the screen at once, while the deletion waits for the event loop,
    // because close can be called from within the view's own close event or a call from its page.
    // Erasing the entry makes has_window false right away, so late moves are ignored. An unknown
    // label does nothing.
    it->second.view->hide();
    it->second.view->deleteLater();
    windows_.erase(it);
    geometry_->remove(label);
  }

  Result<void> emit(const std::string& event, const std::string& json) override {
    // Goes to every window in label order; one whose page has deleted its bridge is skipped
    // without failing the call.
    for (auto& [label, entry] : windows_)
      if (entry.bridge)
        entry.bridge->deliver_event(QString::fromStdString(event), QString::fromStdString(json));
    return Result<void>::ok();
  }

  Result<void> create_tray(const TrayConfig& tray_config) override {
    if (tray_) return Result<void>::fail("the tray icon exists already");
    // The tray icon does not take ownership of its context menu, so the menu has no parent and
    // teardown deletes it.
    menu_ = new QMenu();
    for (const auto& entry : tray_config.menu) {
      QAction* action = menu_->addAction(QString::fromStdString(entry.text));
      action->setEnabled(entry.enabled);
      // With the poster as context object the connection ends when teardown deletes it, before the
      // menu goes. The id is copied into the handler, as the configuration entry may not live as
      // long.
      QObject::connect(action, &QAction::triggered, poster_,
                       [this, id = entry.id] { host_->menu_event(id); });
      // The action belongs to the menu; this is only a lookup for set_menu_item_text. If two
      // entries share an id, the later one is the one whose text can be changed, though both
      // report the id.
      actions_[entry.id] = action;
    }
    menu_on_left_ = tray_config.menu_on_left_click;
    tray_mouse_ = std::make_unique<TrayMouseFilter>(
        [this](const TrayIconEvent& event, QPoint at) { tray_mouse(event, at); });
    app_->installEventFilter(tray_mouse_.get());
    tray_ = new QSystemTrayIcon(app_.get());
    // For a tray host that shows the menu itself (a StatusNotifier host over D-Bus).
    tray_->setContextMenu(menu_);
    tray_->setToolTip(QString::fromStdString(tray_config.tooltip));
    if (tray_config.icon) tray_->setIcon(QIcon(QPixmap::fromImage(to_qimage(*tray_config.icon))));
    QObject::connect(tray_, &QSystemTrayIcon::activated, poster_,
                     [this](auto reason) { tray_activated(reason); });
    // Without a tray host Qt keeps the icon and shows it once a host appears.
    tray_->show();
    return Result<void>::ok();
  }

  Result<void> set_menu_item_text(const std::string& item_id, const std::string& text) override {
    const auto it = actions_.find(item_id);
    if (it == actions_.end()) return Result<void>::fail("no menu item " + item_id);
    it->second->setText(QString::fromStdString(text));
    return Result<void>::ok();
  }

  // From the window views, and from the window geometry when the window system tells of a change.
  void window_moved(const std::string& label) {
    // Moves can come before create_window has registered the label or after close has erased it.
    // An empty answer from the geometry helper means there is nothing to tell the host.
    if (!has_window(label)) return;
    if (const auto now = geometry_->moved(label))
      host_->window_event(label, WindowEvent::moved(*now));
  }

  void window_close_requested(const std::string& label) {
    if (has_window(label)) host_->window_event(label, WindowEvent::close_requested());
  }

private:
  // Once per process, before its first QApplication: QtWebEngine takes no scheme after that.
  static void register_scheme(const QByteArray& name) {
    // The initialiser of a static local runs on the first call alone, so a later backend in the
    // same process keeps the first one's scheme name.
    static const bool registered = [&name] {
      QWebEngineUrlScheme scheme(name);
      // Host syntax gives addresses a host but no port or user part, which is why Origin compares
      // just scheme and host. The secure flag makes the page a secure context, as web features
      // that demand one require.
      scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
      scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled |
                      QWebEngineUrlScheme::LocalAccessAllowed);
      QWebEngineUrlScheme::registerScheme(scheme);
      return true;
    }();
    (void)registered;
  }

  // A quit signal (a logout) ends the loop like the quit item, so the teardown after it writes
  // the page's storage out instead of the process dying on the spot.
  void watch_quit_signals() {
    const int fd = os::quit_signal_fd();
    if (fd < 0) return;
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, poster_);
    QObject::connect(notifier, &QSocketNotifier::activated, poster_, [this, fd] {
      // The notifier fires for as long as the descriptor is readable, so without draining it would
      // fire again on each turn of the loop.
      os::drain_quit_signals(fd);
      host_->quit_requested();
    });
  }

  void add_script(const QString& name, const QString& source) {
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    // Document creation comes before the page's own scripts run, and the main world shares its
    // globals with them, so they can use what is defined here. Frames inside the page do not get
    // the script.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    profile_->scripts()->insert(script);
  }

  // Throws std::out_of_range for an unknown label, so callers of the operations built on it must
  // pass a label for which has_window is true.
  WindowView* view(const std::string& label) { return windows_.at(label).view; }

  void create_window(const WindowConfig& wc) {
    auto* v = new WindowView(*this, wc.label);
    Qt::WindowFlags flags = Qt::Window;
    if (!wc.decorations) flags |= Qt::FramelessWindowHint;
    if (!wc.shadow) flags |= Qt::NoDropShadowWindowHint;
    if (wc.always_on_top) flags |= Qt::WindowStaysOnTopHint;
    v->setWindowFlags(flags);
    if (wc.transparent) v->setAttribute(Qt::WA_TranslucentBackground);
    v->setWindowTitle(QString::fromStdString(wc.title));
    if (config_.default_window_icon)
      v->setWindowIcon(QIcon(QPixmap::fromImage(to_qimage(*config_.default_window_icon))));

    // The page is a child of the view and so dies with it, which has to happen before the profile
    // it uses is deleted.
    auto* page = new Page(origin_, profile_, v);
    // Both layers must be clear: the widget's translucent background set above and the page's own,
    // which would otherwise paint over it.
    if (wc.transparent) page->setBackgroundColor(Qt::transparent);
    const std::string label = wc.label;
    auto* bridge =
        new BridgeObject(page, [this, label](BridgeObject& self, int id, std::string command,
                                             QString payload, bool raw) {
          page_invoke(label, self, id, std::move(command), payload, raw);
        });
    auto* channel = new QWebChannel(page);
    channel->registerObject("bridge", bridge);
    page->setWebChannel(channel);
    // Each new load is announced to the bridge, whose generation page_invoke notes with every call
    // and hands back with the reply.
    QObject::connect(page, &QWebEnginePage::loadStarted, bridge,
                     [bridge] { bridge->new_document(); });
    bridge->setParent(page);
    v->setPage(page);

    v->resize(round_i32(wc.width), round_i32(wc.height));
    if (wc.min_width || wc.min_height)
      v->setMinimumSize(round_i32(wc.min_width.value_or(0)), round_i32(wc.min_height.value_or(0)));
    // A limit given for one dimension leaves the other at Qt's bound for "no limit"; the minimum
    // above uses 0 in the same way.
    if (wc.max_width || wc.max_height)
      v->setMaximumSize(round_i32(wc.max_width.value_or(QWIDGETSIZE_MAX)),
                        round_i32(wc.max_height.value_or(QWIDGETSIZE_MAX)));
    // Must follow the limits, since it freezes the size they produced: a width of 300 with a
    // minimum of 400 has already grown to 400 and is fixed there.
    if (!wc.resizable) v->setFixedSize(v->size());
    geometry_->add(wc.label, v, wc);
    // Registered before loading and showing, so that moves caused by the show already find the
    // window.
    windows_[wc.label] = WindowEntry{v, bridge};

    const QString start = QString::fromStdString(wc.url);
    const qsizetype query = start.indexOf('?');
    QUrl url;
    url.setScheme(origin_.scheme);
    url.setHost(origin_.host);
    // The query is split off by hand because setPath would encode the question mark.
    // "index.html?tab=2" has it at index 10 and gives the path "/index.html" and the query
    // "tab=2". Without one the index is -1, for which left returns the whole string.
    url.setPath("/" + start.left(query));
    if (query >= 0) url.setQuery(start.mid(query + 1));
    v->load(url);
    if (wc.visible) v->show();
    if (wc.focus) v->activateWindow();
  }

  void page_invoke(const std::string& label, BridgeObject& bridge, int id, std::string command,
                   const QString& payload, bool raw) {
    const unsigned generation = bridge.generation();
    QPointer<BridgeObject> target(&bridge);
    // The host may answer long after this call, so the reply holds a guarded pointer, which turns
    // null if the bridge is gone, and the generation in force when the call was made.
    ReplyFn reply = [target, generation, id](bool ok, std::string json) {
      if (target) target->send_reply(generation, id, ok, QString::fromStdString(json));
    };
    Payload args;
    if (raw) {
      // Raw arguments arrive as base64: "AQID" becomes the bytes 1, 2, 3. The decoder skips
      // characters outside the alphabet, so this branch never reports an error.
      const QByteArray bytes = QByteArray::fromBase64(payload.toLatin1());
      args = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    } else {
      // With exceptions turned off, bad JSON yields a discarded value; the page then gets a failed
      // reply and the host is not invoked.
      args = nlohmann::json::parse(payload.toStdString(), nullptr, false);
      if (std::get<nlohmann::json>(args).is_discarded()) {
        reply(false, nlohmann::json("the arguments are not valid JSON").dump());
        return;
      }
    }
    // Judged by the page's address at the time of the call; the host receives the outcome as a
    // flag along with the command.
    host_->invoke(label, origin_.holds(bridge.page()->url()), std::move(command), std::move(args),
                  std::move(reply));
  }

  // A tray host that reports activations only (over D-Bus): each is a released click.
  void tray_activated(QSystemTrayIcon::ActivationReason reason) {
    TrayIconEvent event;
    switch (reason) {
    case QSystemTrayIcon::Trigger:
      // An activation carries no position, so the menu opens at the mouse pointer. A plain trigger
      // sends the event with its default fields.
      if (menu_on_left_ && menu_) menu_->popup(QCursor::pos());
      break;
    case QSystemTrayIcon::DoubleClick:
      event.kind = TrayIconEvent::Kind::DoubleClick;
      break;
    case QSystemTrayIcon::MiddleClick:
      event.button = MouseButton::Middle;
      break;
    case QSystemTrayIcon::Context:
      event.button = MouseButton::Right;
      break;
    default:
      // Other reasons are not reported to the host.
      return;
    }
    host_->tray_event(event);
  }

  // The icon's own mouse input (the X11 tray): the menu opens when the button comes up.
  void tray_mouse(const TrayIconEvent& event, QPoint at) {
    if (event.kind == TrayIconEvent::Kind::Click && event.state == ButtonState::Released && menu_ &&
        (event.button == MouseButton::Right ||
         (event.button == MouseButton::Left && menu_on_left_)))
      menu_->popup(at);
    host_->tray_event(event);
  }

  void teardown() {
    // Either may be missing when init stopped early. The filter comes off the application before
    // it is destroyed.
    if (tray_mouse_ && app_) app_->removeEventFilter(tray_mouse_.get());
    tray_mouse_.reset();
    {
      std::lock_guard lock(post_mutex_);
      // Goes first, taking with it the queued tasks, the quit notifier and the tray and menu
      // connections, so none of them can reach what is dismantled below. From then on post returns
      // false.
      delete poster_;
      poster_ = nullptr;
    }
    // Deleting the views deletes their pages, which must not outlive the profile. The map is
    // emptied before the geometry helper goes, so window_moved cannot find a label without a
    // helper to ask.
    for (auto& [label, entry] : windows_)
      delete entry.view;
    windows_.clear();
    geometry_.reset();
    delete tray_;
    tray_ = nullptr;
    delete menu_;
    menu_ = nullptr;
    // The menu has just deleted the actions these pointers refer to.
    actions_.clear();
    delete profile_;
    profile_ = nullptr;
    // Last, because widgets and the profile must be destroyed while the application object still
    // exists.
    app_.reset();
  }

  AppConfig config_;
  Origin origin_;
  // Borrowed from the caller of init and must outlive this backend's use of it.
  BackendHost* host_ = nullptr;
  // QApplication keeps references to the argument count and array for its whole life, so they are
  // members and not locals of init. The name takes 8 characters plus the terminator, and the array
  // ends in null as argv does.
  int argc_ = 1;
  char arg0_[9] = "zok-tray";
  char* argv_[2] = {arg0_, nullptr};
  std::unique_ptr<QApplication> app_;
  std::thread::id ui_thread_;
  std::unique_ptr<WindowGeometry> geometry_;
  QWebEngineProfile* profile_ = nullptr;
  // Guards the poster pointer, which post may read from any thread while init sets it or teardown
  // clears it.
  std::mutex post_mutex_;
  QObject* poster_ = nullptr;
  std::map<std::string, WindowEntry> windows_;
  QSystemTrayIcon* tray_ = nullptr;
  QMenu* menu_ = nullptr;
  bool menu_on_left_ = true;
  std::unique_ptr<TrayMouseFilter> tray_mouse_;
  std::map<std::string, QAction*> actions_;
};

void WindowView::moveEvent(QMoveEvent* event) {
  // The base class handles the move first, so the geometry read by the backend is the new one.
  QWebEngineView::moveEvent(event);
  backend_.window_moved(label_);
}

void WindowView::closeEvent(QCloseEvent* event) {
  // The handlers decide; a close nobody prevents goes through close().
  event->ignore();
  // Ignoring the event keeps the widget open, so the window stays until the backend's close is
  // called for it.
  backend_.window_close_requested(label_);
}

} // namespace
} // namespace qt

// Constructing the backend touches no Qt application yet; init must succeed before run or any
// window operation.
std::unique_ptr<Backend> make_qt_backend() {
  return std::make_unique<qt::QtBackend>();
}

} // namespace shell

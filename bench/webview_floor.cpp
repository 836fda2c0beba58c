// The webview floor: a bare frameless translucent QWebEngineView on a tiny page of its own, what
// zok-tray's window costs at the least. Built twice: 420x560 on a static page, and with
// FLOOR_CLOCK 380x44 on a page that sets one line of text once a second.
#include <QApplication>
#include <QSocketNotifier>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

namespace {

#ifdef FLOOR_CLOCK
constexpr int WIDTH = 380;
constexpr int HEIGHT = 44;
constexpr char PAGE[] = "qrc:/floor/clock.html";
#else
constexpr int WIDTH = 420;
constexpr int HEIGHT = 560;
constexpr char PAGE[] = "qrc:/floor/view.html";
#endif

int quit_pipe[2] = {-1, -1};

void on_quit_signal(int) {
  const char byte = 0;
  (void)!::write(quit_pipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the loop, as they do in zok-tray, so the profile is written out the same
// way at the end of each run.
void quit_on_signals(QApplication& app) {
  if (::pipe2(quit_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action {};
  action.sa_handler = on_quit_signal;
  sigemptyset(&action.sa_mask);
  for (const int sig : {SIGTERM, SIGINT})
    ::sigaction(sig, &action, nullptr);
  auto* notifier = new QSocketNotifier(quit_pipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
}

} // namespace

int main(int argc, char** argv) {
  // As in zok-tray: Chromium's sandbox refuses to run as root; anyone else keeps it.
  if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  QApplication app(argc, argv);
  quit_on_signals(app);

  // Named, so that it lives on disk across starts like zok-tray's; the default one keeps nothing.
  QWebEngineProfile profile(QStringLiteral("floor"));
  // Declared after the profile, so destroyed before it.
  QWebEnginePage page(&profile);
  page.setBackgroundColor(Qt::transparent);

  QWebEngineView view;
  view.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
  view.setAttribute(Qt::WA_TranslucentBackground);
  view.setWindowTitle(QStringLiteral("floor"));
  view.setPage(&page);
  view.resize(WIDTH, HEIGHT);
  view.load(QUrl(QString::fromLatin1(PAGE)));
  view.show();
  // The view, declared last, goes first and leaves the page it does not own.
  return QApplication::exec();
}

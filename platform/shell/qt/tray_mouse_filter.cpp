// The tray icon's clicks with their button and state, hovering as enter, move and leave.
#include "tray_mouse_filter.h"

#include <QCursor>
#include <QEvent>
#include <QMouseEvent>

namespace shell::qt {

// Turns the tray widget's raw mouse events into reports with a global position, testing the
// event's type first and the widget's identity second. The return value decides whether the widget
// still gets the event. Hovering is reported and passed on, while button events stop here.
bool TrayMouseFilter::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                     type == QEvent::MouseButtonDblClick;
  if (!mouse && type != QEvent::Enter && type != QEvent::Leave && type != QEvent::MouseMove)
    return false;
  if (!watched->isWidgetType() || watched->objectName() != "QSystemTrayIconSys") return false;
  TrayIconEvent e;
  // A Leave event carries no position, so hovering uses the cursor's; button events replace it
  // with their own.
  QPoint at = QCursor::pos();
  if (type == QEvent::Enter || type == QEvent::Leave || type == QEvent::MouseMove) {
    e.kind = type == QEvent::Enter   ? TrayIconEvent::Kind::Enter
             : type == QEvent::Leave ? TrayIconEvent::Kind::Leave
                                     : TrayIconEvent::Kind::Move;
    report_(e, at);
    return false;
  }
  const auto* m = static_cast<QMouseEvent*>(event);
  at = m->globalPosition().toPoint();
  switch (m->button()) {
  case Qt::LeftButton:
    e.button = MouseButton::Left;
    break;
  case Qt::RightButton:
    e.button = MouseButton::Right;
    break;
  case Qt::MiddleButton:
    e.button = MouseButton::Middle;
    break;
  default:
    // Other buttons are swallowed without a report.
    return true;
  }
  // Qt sends a double click in place of the second press.
  if (type == QEvent::MouseButtonDblClick && e.button == MouseButton::Left)
    e.kind = TrayIconEvent::Kind::DoubleClick;
  else
    e.state = type == QEvent::MouseButtonRelease ? ButtonState::Released : ButtonState::Pressed;
  // A left double click arrives as Pressed, Released, DoubleClick, Released; with the right or
  // middle button the third is another Pressed.
  report_(e, at);
  return true;
}

} // namespace shell::qt

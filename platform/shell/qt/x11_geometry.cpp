// X11 geometry through Qt's own xcb connection.
#include "x11_geometry.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace shell::qt::x11 {
namespace {

// Queries the X server about windows and the root, and sends it configure requests, over the
// connection Qt already holds. A query waits for its reply, which a Reply frees, and without a
// connection the public functions return an empty optional, false or 0. Moves and resizes do not
// wait: they flush and return a sequence number, to be compared with those that ConfigureWatch
// passes on from Qt's event stream.
struct FreeReply {
  void operator()(void* p) const { std::free(p); }
};
template <class T> using Reply = std::unique_ptr<T, FreeReply>;

// Null without an application or off X11. The connection stays Qt's and must not be closed here.
xcb_connection_t* connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

// The first screen's root; the connection must not be null.
xcb_window_t root(xcb_connection_t* c) {
  return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// The 1 means "only if it exists": a name nobody has interned gives XCB_ATOM_NONE instead of a new
// atom.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// A CARDINAL[] property of the root window.
std::vector<std::uint32_t> root_cardinals(xcb_connection_t* c, const char* name) {
  const xcb_atom_t property = atom(c, name);
  if (property == XCB_ATOM_NONE) return {};
  // The length counts 32-bit units: 1024 of them hold 256 work areas of four values each.
  const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      c, xcb_get_property(c, 0, root(c), property, XCB_ATOM_CARDINAL, 0, 1024), nullptr));
  // A property that is not set has format 0 and ends here too.
  if (!reply || reply->format != 32 || reply->type != XCB_ATOM_CARDINAL) return {};
  const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
  // The length is in bytes: 64 bytes are 16 values.
  const int count = xcb_get_property_value_length(reply.get()) / 4;
  return std::vector<std::uint32_t>(values, values + count);
}

// X positions are INT16 and sizes CARD16 on the wire; larger values would wrap.
std::uint32_t coordinate(int v) {
  // The cast keeps the low 16 bits of a negative value, so -5 reaches the server as -5, while
  // 40000 is cut to 32767.
  return static_cast<std::uint32_t>(std::clamp(v, -32768, 32767));
}
std::uint32_t extent(int v) {
  // At least 1, because the server rejects a width or height of zero.
  return static_cast<std::uint32_t>(std::clamp(v, 1, 65535));
}

} // namespace

bool active() {
  return QGuiApplication::platformName() == QLatin1String("xcb") && connection() != nullptr;
}

std::optional<QPoint> window_position(WId window) {
  xcb_connection_t* c = connection();
  if (!c) return std::nullopt;
  // The window's own (0, 0) is translated because a window manager may have put the window inside
  // a frame, and its geometry would then be relative to that frame.
  const Reply<xcb_translate_coordinates_reply_t> reply(xcb_translate_coordinates_reply(
      c, xcb_translate_coordinates(c, static_cast<xcb_window_t>(window), root(c), 0, 0), nullptr));
  if (!reply) return std::nullopt;
  return QPoint(reply->dst_x, reply->dst_y);
}

std::optional<QSize> window_size(WId window) {
  xcb_connection_t* c = connection();
  if (!c) return std::nullopt;
  const Reply<xcb_get_geometry_reply_t> reply(
      xcb_get_geometry_reply(c, xcb_get_geometry(c, static_cast<xcb_window_t>(window)), nullptr));
  if (!reply) return std::nullopt;
  return QSize(reply->width, reply->height);
}

std::uint32_t move_window(WId window, QPoint position) {
  xcb_connection_t* c = connection();
  if (!c) return 0;
  // xcb reads the values in the order of the mask's bits: x before y.
  const std::uint32_t values[] = {coordinate(position.x()), coordinate(position.y())};
  const xcb_void_cookie_t sent = xcb_configure_window(
      c, static_cast<xcb_window_t>(window), XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
  // Without the flush the request could stay in xcb's buffer, as nothing here waits for a reply.
  xcb_flush(c);
  // The cookie's number is wider than the 16 bits an event carries: request 65537 shows up there
  // as 1.
  return sent.sequence;
}

std::uint32_t resize_window(WId window, QSize size) {
  xcb_connection_t* c = connection();
  if (!c) return 0;
  const std::uint32_t values[] = {extent(size.width()), extent(size.height())};
  const xcb_void_cookie_t sent =
      xcb_configure_window(c, static_cast<xcb_window_t>(window),
                           XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
  xcb_flush(c);
  return sent.sequence;
}

bool unmapped_not_iconic(WId window) {
  xcb_connection_t* c = connection();
  if (!c) return false;
  const auto w = static_cast<xcb_window_t>(window);
  const Reply<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
  // A window whose attributes cannot be read, for instance a destroyed one, does not count as
  // unmapped.
  if (!attributes || attributes->map_state != XCB_MAP_STATE_UNMAPPED) return false;
  const xcb_atom_t wm_state = atom(c, "WM_STATE");
  // If nobody has interned WM_STATE, no window can carry it, so this one is not iconified.
  if (wm_state == XCB_ATOM_NONE) return true;
  const Reply<xcb_get_property_reply_t> state(
      xcb_get_property_reply(c, xcb_get_property(c, 0, w, wm_state, wm_state, 0, 1), nullptr));
  if (!state || state->format != 32 || xcb_get_property_value_length(state.get()) < 4) return true;
  constexpr std::uint32_t ICONIC_STATE = 3;
  return *static_cast<const std::uint32_t*>(xcb_get_property_value(state.get())) != ICONIC_STATE;
}

std::optional<QSize> root_size() {
  xcb_connection_t* c = connection();
  if (!c) return std::nullopt;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  return QSize(screen->width_in_pixels, screen->height_in_pixels);
}

std::optional<QRect> work_area() {
  xcb_connection_t* c = connection();
  if (!c) return std::nullopt;
  const auto areas = root_cardinals(c, "_NET_WORKAREA");
  const auto desktop = root_cardinals(c, "_NET_CURRENT_DESKTOP");
  std::size_t index = desktop.empty() ? 0 : desktop.front();
  if (areas.size() < 4) return std::nullopt;
  // Each desktop has four values: desktop 2 reads 8 to 11. With 16 values desktop 3 still fits (4
  // * 3 + 4 = 16), and desktop 4 falls back to the first area.
  if (4 * index + 4 > areas.size()) index = 0;
  const auto* a = &areas[4 * index];
  // Signed on purpose: a work area may start left of or above the root's origin.
  const QRect area(static_cast<std::int32_t>(a[0]), static_cast<std::int32_t>(a[1]),
                   static_cast<int>(std::min<std::uint32_t>(a[2], 65535)),
                   static_cast<int>(std::min<std::uint32_t>(a[3], 65535)));
  if (area.isEmpty()) return std::nullopt;
  return area;
}

bool ConfigureWatch::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
  if (type != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  // The high bit marks events that the window manager sent itself; those count too.
  switch (event->response_type & 0x7F) {
  case XCB_CONFIGURE_NOTIFY:
    // The window member names the window that changed; the structure's event member can be its
    // parent.
    on_configure_(reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window, false,
                  event->sequence);
    break;
  case XCB_MAP_NOTIFY:
    on_configure_(reinterpret_cast<const xcb_map_notify_event_t*>(event)->window, true,
                  event->sequence);
    break;
  default:
    break;
  }
  // False in every case, so Qt still handles the event.
  return false;
}

} // namespace shell::qt::x11

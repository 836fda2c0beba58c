// Window events with close prevention, and the tray menu's events and relabelling.
#include <gtest/gtest.h>

#include "headless_app.h"

namespace {

// Claims no command. The tests here make no page calls, so it only fills the handler argument that
// HeadlessApp requires.
bool none(shell::InvokeRequest&&) {
  return false;
}

// The handler sees the same two events in both passes, a move and then a close request. Only the
// outcome differs: the window still exists after a prevented close and is gone otherwise.
TEST(ShellWindowEvents, CloseGoesThroughUnlessAHandlerPreventsIt) {
  for (const bool prevent : {true, false}) {
    // Declared before app because the event handler holds a reference to it and must not outlive
    // it.
    std::vector<shell::WindowEvent::Kind> seen;
    HeadlessApp app(none, {}, [&](shell::Builder& b) {
      b.on_window_event([&](const shell::Window& w, const shell::WindowEvent& e) {
        EXPECT_EQ(w.label(), "main");
        seen.push_back(e.kind());
        if (prevent && e.kind() == shell::WindowEvent::Kind::CloseRequested) e.prevent_close();
      });
    });
    app.backend->user_move("main", {5, 6});
    app.backend->user_close("main");
    const std::vector<shell::WindowEvent::Kind> want = {shell::WindowEvent::Kind::Moved,
                                                        shell::WindowEvent::Kind::CloseRequested};
    EXPECT_EQ(seen, want);
    EXPECT_EQ(app.app->get_webview_window("main").has_value(), prevent);
  }
}

// Clicks arrive as item ids, and a label changed after the tray was built must show up in the tray
// that already exists.
TEST(ShellTray, MenuEventsCarryTheItemIdAndItemsRelabel) {
  HeadlessApp app(none);
  const auto& a = *app.app;
  auto open = shell::MenuItem::create(a, "open", "열기", true);
  auto snap = shell::MenuItem::create(a, "snap_toggle", "자석 스냅: 켜짐", true);
  ASSERT_TRUE(open && snap);
  // Listing the same item twice makes the menu fail as a whole.
  EXPECT_FALSE(shell::Menu::with_items(a, {open.value(), open.value()}));
  auto menu = shell::Menu::with_items(a, {open.value(), snap.value()});
  ASSERT_TRUE(menu);
  std::vector<std::string> clicked;
  shell::TrayIconBuilder tray;
  tray.menu(menu.value())
      .tooltip("tip")
      .on_menu_event(
          [&](const shell::App&, const shell::MenuEvent& e) { clicked.push_back(e.id); });
  ASSERT_TRUE(tray.build(a));

  ASSERT_TRUE(snap.value().set_text("자석 스냅: 꺼짐"));
  // Clicked in the reverse of menu order, so the expected ids cannot come from the items'
  // positions.
  app.backend->click_menu("snap_toggle");
  app.backend->click_menu("open");
  EXPECT_EQ(clicked, (std::vector<std::string>{"snap_toggle", "open"}));
  ASSERT_TRUE(app.backend->tray());
  // Entries keep the order given to with_items: open is 0 and snap_toggle is 1. Only the
  // relabelled one may differ from its first text.
  EXPECT_EQ(app.backend->tray()->menu[1].text, "자석 스냅: 꺼짐");
  EXPECT_EQ(app.backend->tray()->menu[0].text, "열기");
}

} // namespace

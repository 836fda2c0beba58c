// The tray menu's five items and the tray icon's click, on the headless shell.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "endless_peer.h"
#include "tray_app_fixture.h"
#include "tray_shell/placement_state.h"
#include "tray_shell/settings_store.h"

namespace {

using shell::ButtonState;
using shell::MouseButton;
using shell::PhysicalPosition;
using shell::PhysicalSize;
using shell::TrayIconEvent;
using Calls = std::vector<std::string>;
using Emitted = std::vector<std::pair<std::string, std::string>>;

class TrayMenu : public tray_test::TrayAppTest {
protected:
  void SetUp() override {
    start();
    ASSERT_FALSE(backend().exit_requested());
    place({700, 300}, {420, 560});
    snap_workers.clear();
    std::filesystem::remove(dir.at("tray-state.json"));
  }

  Emitted take_emitted() {
    auto& emitted = const_cast<Emitted&>(backend().emitted());
    return std::exchange(emitted, {});
  }
  const std::string& snap_label() const { return backend().tray()->menu.at(2).text; }
};

TEST_F(TrayMenu, OpenShowsTheDashboardAndTellsThePage) {
  mini_state().mini = true;
  place({770, 892}, {380, 44});
  main().visible = false;
  backend().click_menu("open");
  EXPECT_FALSE(mini_state().mini.load());
  EXPECT_EQ(take_calls(), (Calls{"set_position 770,536", "set_size 420x400",
                                 "set_always_on_top false", "show", "unminimize", "set_focus"}));
  EXPECT_EQ(take_emitted(), (Emitted{{"zok://mode", R"({"mini":false})"}}));
  EXPECT_TRUE(main().visible);
  EXPECT_EQ(saved_position(), (PhysicalPosition{770, 536}));
}

// From the dashboard twice: the mini bar, then the dashboard again, from the native flag.
TEST_F(TrayMenu, MiniTogglesTheModeFromTheNativeFlag) {
  backend().click_menu("mini");
  EXPECT_TRUE(mini_state().mini.load());
  EXPECT_EQ(take_calls(), (Calls{"set_size 380x44", "set_always_on_top true", "show", "unminimize",
                                 "set_focus"}));
  EXPECT_EQ(main().size, (PhysicalSize{380, 44}));

  backend().click_menu("mini");
  EXPECT_FALSE(mini_state().mini.load());
  EXPECT_EQ(main().size, (PhysicalSize{420, 400}));
  EXPECT_FALSE(main().always_on_top);
  EXPECT_EQ(take_emitted(),
            (Emitted{{"zok://mode", R"({"mini":true})"}, {"zok://mode", R"({"mini":false})"}}));
}

TEST_F(TrayMenu, ModeSwitchErrorsAreDropped) {
  backend().fail_operation("set_size", "the window system refused");
  backend().fail_operation("emit", "no page");
  backend().click_menu("mini");
  EXPECT_TRUE(mini_state().mini.load());
  EXPECT_EQ(take_calls(), (Calls{"show", "unminimize", "set_focus"}));
}

TEST_F(TrayMenu, SnapToggleFlipsRelabelsTellsThePageAndSaves) {
  const auto generation = tray::SNAP_GENERATION.load();
  backend().click_menu("snap_toggle");
  EXPECT_FALSE(tray::SNAP_ENABLED.load());
  EXPECT_EQ(tray::SNAP_GENERATION.load(), generation + 1);
  EXPECT_EQ(snap_label(), "자석 스냅: 꺼짐");
  EXPECT_EQ(take_emitted(), (Emitted{{"zok://snap", "false"}}));
  auto saved = tray::load_tray_ui_state();
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, (tray::TrayUiState{700, 300, false, false, 104, 4, "translucent"}));

  // Hidden in the tray the window still exists: the page hears of it and the state is saved.
  main().visible = false;
  backend().click_menu("snap_toggle");
  EXPECT_TRUE(tray::SNAP_ENABLED.load());
  EXPECT_EQ(snap_label(), "자석 스냅: 켜짐");
  EXPECT_EQ(take_emitted(), (Emitted{{"zok://snap", "true"}}));
  saved = tray::load_tray_ui_state();
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->snap_enabled);

  // Minimized: told, not saved.
  main().minimized = true;
  backend().click_menu("snap_toggle");
  EXPECT_EQ(take_emitted(), (Emitted{{"zok://snap", "false"}}));
  EXPECT_TRUE(tray::load_tray_ui_state()->snap_enabled);
}

TEST_F(TrayMenu, ARelabelThatFailsStillSwitchesSnapping) {
  backend().fail_operation("set_menu_item_text", "the menu is gone");
  backend().click_menu("snap_toggle");
  EXPECT_FALSE(tray::SNAP_ENABLED.load());
  EXPECT_EQ(take_emitted(), (Emitted{{"zok://snap", "false"}}));
}

TEST_F(TrayMenu, QuitEndsTheLoopWithCodeZero) {
  backend().click_menu("quit");
  EXPECT_TRUE(backend().exit_requested());
  EXPECT_EQ(backend().exit_code(), 0);
}

// Ids are compared exactly.
TEST_F(TrayMenu, AnyOtherIdDoesNothing) {
  for (const char* id : {"Quit", "quit ", "", "snap", "OPEN"})
    backend().click_menu(id);
  EXPECT_FALSE(backend().exit_requested());
  EXPECT_TRUE(tray::SNAP_ENABLED.load());
  EXPECT_EQ(take_calls(), Calls{});
  EXPECT_EQ(take_emitted(), Emitted{});
}

// A loopback listener that takes one request and answers it; gives up after its deadline.
std::string serve_one_abort(int listener) {
  pollfd p{listener, POLLIN, 0};
  if (::poll(&p, 1, 20'000) != 1) return "no connection";
  const int c = ::accept(listener, nullptr, nullptr);
  const std::string request = zok_test::read_abort_request(c);
  const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
  (void)::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
  ::close(c);
  return request;
}

TEST_F(TrayMenu, AbortSendsTheDaemonItsAbortAndShowsNothing) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  dir.write(
      "daemon.lock",
      nlohmann::json{{"port", ntohs(addr.sin_port)}, {"token", "menu-token-0123456789"}}.dump());
  auto served = std::async(std::launch::async, serve_one_abort, listener);
  backend().click_menu("abort");
  const std::string request = served.get();
  ::close(listener);
  EXPECT_TRUE(request.starts_with("POST /abort HTTP/1.1\r\n")) << request;
  EXPECT_NE(request.find("Authorization: Bearer menu-token-0123456789\r\n"), std::string::npos);
  EXPECT_EQ(take_calls(), Calls{});
  EXPECT_EQ(take_emitted(), Emitted{});
}

// A daemon that trickles its answer, a byte every 0.2 s, so no single read ever runs out: the
// menu still holds the UI thread no longer than the connect and one read time-out.
TEST_F(TrayMenu, AbortAgainstATricklingDaemonEndsWithinTheConnectAndReadBounds) {
  zok_test::EndlessPeer peer(std::chrono::milliseconds(200), 1);
  dir.write("daemon.lock",
            nlohmann::json{{"port", peer.port()}, {"token", "menu-token-0123456789"}}.dump());
  const auto start = std::chrono::steady_clock::now();
  backend().click_menu("abort");
  const auto held = std::chrono::steady_clock::now() - start;
  EXPECT_LE(held, std::chrono::milliseconds(800 + 1500));
  EXPECT_FALSE(peer.sent().empty()) << "the request never reached the daemon";
  EXPECT_EQ(take_calls(), Calls{});
}

TEST_F(TrayMenu, AbortWithoutADaemonDoesNothingVisible) {
  backend().click_menu("abort");
  EXPECT_FALSE(backend().exit_requested());
  EXPECT_EQ(take_calls(), Calls{});
  EXPECT_EQ(take_emitted(), Emitted{});
}

TrayIconEvent click(MouseButton button, ButtonState state) {
  return TrayIconEvent{TrayIconEvent::Kind::Click, button, state};
}

TEST_F(TrayMenu, AReleasedLeftClickHidesAVisibleWindowAndShowsAHiddenOne) {
  backend().tray_input(click(MouseButton::Left, ButtonState::Released));
  EXPECT_EQ(take_calls(), Calls{"hide"});
  EXPECT_FALSE(main().visible);

  backend().tray_input(click(MouseButton::Left, ButtonState::Released));
  EXPECT_EQ(take_calls(), (Calls{"show", "unminimize", "set_focus"}));
  EXPECT_TRUE(main().visible);

  // Minimized but not hidden counts as visible.
  main().minimized = true;
  backend().tray_input(click(MouseButton::Left, ButtonState::Released));
  EXPECT_EQ(take_calls(), Calls{"hide"});

  // When the question fails the window is shown.
  main().visible = true;
  backend().fail_operation("is_visible", "no answer");
  backend().tray_input(click(MouseButton::Left, ButtonState::Released));
  EXPECT_EQ(take_calls(), (Calls{"show", "unminimize", "set_focus"}));
  // Neither the mode nor the page is touched.
  EXPECT_FALSE(mini_state().mini.load());
  EXPECT_EQ(take_emitted(), Emitted{});
}

TEST_F(TrayMenu, NoOtherIconInputDoesAnything) {
  const TrayIconEvent others[] = {
      click(MouseButton::Left, ButtonState::Pressed),
      click(MouseButton::Right, ButtonState::Released),
      click(MouseButton::Right, ButtonState::Pressed),
      click(MouseButton::Middle, ButtonState::Released),
      {TrayIconEvent::Kind::DoubleClick, MouseButton::Left, ButtonState::Released},
      {TrayIconEvent::Kind::Enter, MouseButton::Left, ButtonState::Released},
      {TrayIconEvent::Kind::Move, MouseButton::Left, ButtonState::Released},
      {TrayIconEvent::Kind::Leave, MouseButton::Left, ButtonState::Released},
  };
  for (const auto& event : others)
    backend().tray_input(event);
  EXPECT_EQ(take_calls(), Calls{});
  EXPECT_TRUE(main().visible);
}

} // namespace

// The command table: exact names, argument reading in table order, bodies only on success.
#include <gtest/gtest.h>

#include "headless_app.h"
#include "tray_shell/commands.h"

namespace {

using nlohmann::json;

// Bodies that record what they received and answer with it.
struct Recorder {
  // One JSON array per body call, the name first and then the arguments in parameter order. The
  // bodies append here through a captured pointer to this Recorder, so it must stay in place for
  // as long as they can be called.
  std::vector<json> calls;

  // Starts from the built-in set and replaces five bodies, so a command not replaced here would
  // still run its real body and leave no trace in calls.
  tray::CommandBodies bodies() {
    tray::CommandBodies b = tray::built_command_bodies();
    // The reply carries the same JSON that is stored, so a successful call answers with what its
    // body received.
    auto note = [this](json call) {
      calls.push_back(call);
      return tray::Reply::ok(call);
    };
    // Two plain strings make a JSON array here, ["start_drag","main"]. The JSON library builds an
    // object only when each element is itself a pair that starts with a string.
    b.start_drag = [note](const shell::Window& w) { return note({"start_drag", w.label()}); };
    b.nudge_window = [note](const shell::Window&, std::int32_t dx, std::int32_t dy) {
      return note({"nudge_window", dx, dy});
    };
    b.fit_window_height = [note](const shell::Window&, double h) {
      return note({"fit_window_height", h});
    };
    b.set_window_mode = [note](const shell::Window&, tray::MiniState& state, bool mini) {
      // The managed mode is read before anything changes it, so the first value is the state
      // handed to the body and the second is the argument: false, then true in the matching row.
      return note({"set_window_mode", state.mini.load(), mini});
    };
    b.update_tray_settings = [note](const shell::Window&, bool snap, std::int32_t margin,
                                    std::uint32_t collapse, std::string hud) {
      return note({"update_tray_settings", snap, margin, collapse, hud});
    };
    return b;
  }
};

struct Case {
  const char* command;
  const char* args;
  const char* body_saw;    // the body's call as JSON, or nullptr when no body may run
  const char* error_names; // for an argument error: the key it must name
};

// The failing numbers sit just outside their types: 1.5 is no integer, 2147483648 is one above the
// largest int32_t, and -1 has no uint32_t value. Keys the command does not know, such as dz, do
// not cause an error.
const Case CASES[] = {
    {"start_drag", "{}", R"(["start_drag","main"])", nullptr},
    {"nudge_window", R"({"dx":-3,"dy":4,"dz":1})", R"(["nudge_window",-3,4])", nullptr},
    {"nudge_window", R"({"dx":1.5,"dy":0})", nullptr, "dx"},
    {"nudge_window", R"({"dy":0})", nullptr, "dx"},
    // dy is not read once dx failed: the error names dx although dy is bad too.
    {"nudge_window", R"({"dx":"1","dy":"x"})", nullptr, "dx"},
    {"nudge_window", R"({"dx":1,"dy":2147483648})", nullptr, "dy"},
    {"fit_window_height", R"({"height":312})", R"(["fit_window_height",312.0])", nullptr},
    {"set_window_mode", R"({"mini":true,"extra":"ignored"})", R"(["set_window_mode",false,true])",
     nullptr},
    {"set_window_mode", R"({"mini":1})", nullptr, "mini"},
    {"update_tray_settings",
     R"({"snapEnabled":false,"bottomCenterMargin":-7,"autoCollapseSec":10,"hudOpacity":"solid"})",
     R"(["update_tray_settings",false,-7,10,"solid"])", nullptr},
    {"update_tray_settings",
     R"({"snapEnabled":true,"bottomCenterMargin":104,"autoCollapseSec":-1,"hudOpacity":"solid"})",
     nullptr, "autoCollapseSec"},
    {"update_tray_settings", R"({"snapEnabled":true,"bottomCenterMargin":104})", nullptr,
     "autoCollapseSec"},
};

// Member order matters. bodies is made from recorder, and the handler in app uses bodies through
// this, so app is built last and destroyed first. Copying or moving a Dispatch would leave those
// pointers aimed at the old object.
struct Dispatch {
  Recorder recorder;
  tray::CommandBodies bodies = recorder.bodies();
  // What the table returned for the latest request. It also stays false when no request gets as
  // far as the handler.
  bool last_known = false;
  HeadlessApp app{[this](shell::InvokeRequest&& r) {
                    last_known = tray::dispatch_command_with(std::move(r), bodies);
                    return last_known;
                  },
                  [](std::string_view label, std::string_view) { return label == "main"; },
                  [](shell::Builder& b) { b.manage(tray::MiniState{false}); }};
};

TEST(TrayDispatch, ReadsArgumentsInTableOrder) {
  for (const auto& c : CASES) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    // A fresh application and recorder for each row, so exactly one reply and at most one recorded
    // call can belong to it.
    Dispatch d;
    d.app.backend->page_invoke(1, "main", c.command, json::parse(c.args));
    const auto& replies = d.app.replies();
    ASSERT_EQ(replies.size(), 1u);
    if (c.body_saw) {
      ASSERT_EQ(d.recorder.calls.size(), 1u);
      // Both sides are parsed JSON, so spacing does not matter and 312 equals 312.0.
      EXPECT_EQ(d.recorder.calls[0], json::parse(c.body_saw));
      EXPECT_TRUE(replies[0].ok);
    } else {
      EXPECT_TRUE(d.recorder.calls.empty()) << "the body ran after an argument error";
      EXPECT_FALSE(replies[0].ok);
      // The key is searched for together with its backticks, so a chance "dx" elsewhere in the
      // message does not count.
      const std::string want = "`" + std::string(c.error_names) + "`";
      EXPECT_NE(replies[0].json.find(want), std::string::npos) << replies[0].json;
    }
  }
}

// Near misses in letter case, trailing space, length and punctuation must all fail to match. The
// table then returns false without running a body, and the page still gets one failed reply.
TEST(TrayDispatch, UnknownAndCaseChangedNamesAreLeftToTheShell) {
  for (const char* name :
       {"Start_drag", "START_DRAG", "start_drag ", "start", "", "nudge-window"}) {
    Dispatch d;
    d.app.backend->page_invoke(1, "main", name, json::object());
    EXPECT_FALSE(d.last_known) << name;
    ASSERT_EQ(d.app.replies().size(), 1u);
    EXPECT_FALSE(d.app.replies()[0].ok);
    EXPECT_TRUE(d.recorder.calls.empty());
  }
}

// The two bytes spell an empty JSON object. The call must fail at dx, the first argument
// nudge_window reads, before its body can run.
TEST(TrayDispatch, RawPayloadIsAnArgumentError) {
  Dispatch d;
  d.app.backend->page_invoke(1, "main", "nudge_window", std::vector<std::uint8_t>{'{', '}'});
  ASSERT_EQ(d.app.replies().size(), 1u);
  EXPECT_FALSE(d.app.replies()[0].ok);
  EXPECT_NE(d.app.replies()[0].json.find("`dx`"), std::string::npos);
  EXPECT_TRUE(d.recorder.calls.empty());
}

// The application does have a window "main2", but the grant callback accepts only "main", so the
// refusal comes from the grant and not from a missing window.
TEST(TrayDispatch, RefusedWindowNeverReachesTheTable) {
  Dispatch d;
  d.app.backend->page_invoke(1, "main2", "start_drag", json::object());
  ASSERT_EQ(d.app.replies().size(), 1u);
  EXPECT_FALSE(d.app.replies()[0].ok);
  EXPECT_TRUE(d.recorder.calls.empty());
}

} // namespace

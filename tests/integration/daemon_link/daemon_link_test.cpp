// The daemon link against real processes: the test runtime's daemon started through a fake node,
// the loopback exchanges, and the machine check with fake node and winget on PATH.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "daemon_link/daemon_client.h"
#include "daemon_link/ensure_daemon.h"
#include "daemon_link/environment.h"
#include "daemon_link/messages.h"
#include "daemon_link/node_probe.h"
#include "endless_peer.h"
#include "peak_memory.h"
#include "test_support.h"

namespace {

using zok_test::read_text;
using zok_test::ScopedEnv;
using zok_test::ScratchDir;

const std::string FIXTURES = ZOK_DAEMON_LINK_FIXTURES;
const std::string RUNTIME = FIXTURES + "/runtime";
const std::string SCRIPT = RUNTIME + "/src/daemon/cli.ts";

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string item; std::getline(in, item, sep);)
    out.push_back(item);
  return out;
}

// A port that nothing listens on: bound, read back and closed again.
std::uint16_t closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

class DaemonLink : public testing::Test {
protected:
  ScratchDir dir;
  std::string lock_path = dir.at("data/daemon.lock");
  std::string node_log = dir.at("node.log");
  std::string pids = dir.at("daemon.pids");
  std::string exe = dir.mkdir("app/bin") + "/zok-tray";
  ScopedEnv e1{"ZOK_DAEMON_LOCK", std::nullopt};
  ScopedEnv e2{"ZOK_DATA_DIR", dir.mkdir("data")};
  ScopedEnv e3{"LOCALAPPDATA", std::nullopt};
  ScopedEnv e4{"USERPROFILE", dir.mkdir("home")};
  ScopedEnv e5{"ZOK_APP_ROOT", RUNTIME};
  ScopedEnv e6{"PATH", dir.mkdir("bin")}; // only the fakes: the machine's own node stays unseen
  ScopedEnv e7{"REAL_NODE", std::string(ZOK_REAL_NODE)};
  ScopedEnv e8{"FAKE_NODE_LOG", node_log};
  ScopedEnv e9{"ZOK_TEST_DAEMON_PIDS", pids};
  ScopedEnv e10{"ZOK_TEST_DAEMON_MODE", std::nullopt};
  ScopedEnv e11{"ZOK_TEST_DAEMON_RECORD", std::nullopt};

  void SetUp() override {
    dir.write("bin/node", read_text(FIXTURES + "/fake_node.sh"), true);
    dir.write("bin/winget", read_text(FIXTURES + "/fake_winget.sh"), true);
  }

  // Every daemon a test started is ended by its pid; none is our child. A daemon that is gone
  // may have left its pid to an unrelated process, so only a process that still names our lock
  // file on its command line is ended.
  void TearDown() override {
    for (const auto& line : split(read_text(pids), '\n')) {
      if (line.empty()) continue;
      std::string cmdline = read_text("/proc/" + line + "/cmdline");
      std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
      if (cmdline.find(lock_path) != std::string::npos)
        ::kill(static_cast<pid_t>(std::stol(line)), SIGKILL);
    }
  }

  std::vector<std::vector<std::string>> node_starts() const {
    std::vector<std::vector<std::string>> starts;
    for (const auto& line : split(read_text(node_log), '\n'))
      if (!line.empty()) starts.push_back(split(line, '\t'));
    return starts;
  }

  void write_lock(std::uint16_t port, const std::string& token) {
    dir.write("data/daemon.lock", nlohmann::json{{"port", port}, {"token", token}}.dump());
  }

  tray::LockFile start_healthy_daemon() {
    const auto started = tray::ensure_daemon_running_from(exe);
    if (!started) throw std::runtime_error(started.error());
    return started.value();
  }
};

TEST_F(DaemonLink, StaleLockLeadsToAStartThatHoldsNoneOfOurDescriptors) {
  write_lock(closed_port(), "stale-token-0123456789");
  const std::string marker = dir.write("marker", "x");
  const int inherited = ::open(marker.c_str(), O_RDONLY); // no close-on-exec, on purpose
  ASSERT_GE(inherited, 0);

  const auto result = tray::ensure_daemon_running_from(exe);
  ::close(inherited);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result.value(), tray::read_lock_file(lock_path));
  EXPECT_EQ(result.value().token, "test-token-0123456789");

  const auto starts = node_starts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(std::vector<std::string>(starts[0].begin() + 1, starts[0].end()),
            (std::vector<std::string>{"--experimental-strip-types", SCRIPT, "--lock", lock_path}));

  const std::string proc = "/proc/" + starts[0][0];
  for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd")) {
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
    EXPECT_NE(target, marker);
    const std::string fd = entry.path().filename().string();
    if (fd == "0" || fd == "1" || fd == "2") {
      EXPECT_EQ(target, "/dev/null") << fd;
    }
  }
  // Re-parented away from us, and nothing of it is left for us to reap.
  const std::string stat = read_text(proc + "/stat");
  const auto fields = split(stat.substr(stat.rfind(')') + 2), ' ');
  EXPECT_NE(fields.at(1), std::to_string(::getpid()));
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(DaemonLink, AnsweringDaemonTakesTheFastPath) {
  const auto first = start_healthy_daemon();
  std::filesystem::remove(node_log);
  const auto again = tray::ensure_daemon_running_from(exe);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again.value(), first);
  EXPECT_TRUE(node_starts().empty());
}

// Short bounds: the program's own are pinned below.
tray::LinkBounds short_bounds() {
  tray::LinkBounds b;
  b.health_connect = b.health_io = b.abort_connect = b.abort_read = std::chrono::milliseconds(150);
  b.version_probe = std::chrono::milliseconds(300);
  b.start_deadline = std::chrono::milliseconds(300);
  b.start_poll = std::chrono::milliseconds(20);
  return b;
}

TEST(LinkBounds, TheProgramsOwnBounds) {
  using std::chrono::milliseconds;
  const tray::LinkBounds b = tray::LINK_BOUNDS;
  EXPECT_EQ(b.health_connect, milliseconds(600));
  EXPECT_EQ(b.health_io, milliseconds(800));
  EXPECT_EQ(b.abort_connect, milliseconds(800));
  EXPECT_EQ(b.abort_read, milliseconds(1500));
  EXPECT_EQ(b.abort_reply_time, milliseconds(5000));
  EXPECT_EQ(b.abort_reply_bytes, 1024u * 1024u);
  EXPECT_EQ(b.version_probe, milliseconds(10'000));
  EXPECT_EQ(b.start_deadline, milliseconds(4500));
  EXPECT_EQ(b.start_poll, milliseconds(120));

  // The menu's abort, on the UI thread, gets one read time-out for its whole reply; nothing else
  // differs.
  tray::LinkBounds menu = tray::MENU_ABORT_BOUNDS;
  EXPECT_EQ(menu.abort_reply_time, milliseconds(1500));
  menu.abort_reply_time = b.abort_reply_time;
  EXPECT_TRUE(menu == b);
}

// Run on a thread of its own; a failure when it has not ended after 20 s.
template <class F> auto within_deadline(F f) -> std::optional<decltype(f())> {
  auto run = std::async(std::launch::async, std::move(f));
  if (run.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "still running after 20 s";
    return std::nullopt;
  }
  return run.get();
}

TEST_F(DaemonLink, DaemonWithoutValidLockTimesOutAndStaysAlive) {
  ScopedEnv mode("ZOK_TEST_DAEMON_MODE", "bad-lock");
  const auto result = tray::ensure_daemon_running_from(exe, short_bounds());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), tray::MSG_DAEMON_START_TIMEOUT);
  const auto starts = node_starts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(::kill(static_cast<pid_t>(std::stol(starts[0][0])), 0), 0);
}

// On a clock of its own: the first read 120 ms after the start, one every 120 ms, and none
// begun once 4.5 s have passed.
TEST_F(DaemonLink, TheDaemonWaitPollsEvery120msUntil4500ms) {
  ScopedEnv mode("ZOK_TEST_DAEMON_MODE", "bad-lock");
  zok_test::FakeClock fake;
  tray::WaitClock clock;
  clock.now = &zok_test::FakeClock::now;
  clock.sleep = [&fake](std::chrono::nanoseconds d) { fake.sleep(d); };
  const auto result = tray::ensure_daemon_running_from(exe, tray::LINK_BOUNDS, clock);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), tray::MSG_DAEMON_START_TIMEOUT);
  // Reads at 120, 240, ... 4560 ms: the last sleep began at 4440 ms, before the deadline.
  const auto& sleeps = fake.sleeps();
  EXPECT_EQ(sleeps.size(), 38u);
  EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), std::chrono::milliseconds(120)),
            static_cast<std::ptrdiff_t>(sleeps.size()));

  // A poll that meets the deadline exactly: at the deadline no further sleep begins.
  tray::LinkBounds even = tray::LINK_BOUNDS;
  even.start_poll = std::chrono::milliseconds(150);
  fake.clear_sleeps();
  EXPECT_EQ(tray::ensure_daemon_running_from(exe, even, clock).error(),
            tray::MSG_DAEMON_START_TIMEOUT);
  EXPECT_EQ(sleeps.size(), 30u);
}

TEST_F(DaemonLink, AStaleLockFileIsNoRunningDaemon) {
  write_lock(closed_port(), "stale-token-0123456789");
  EXPECT_FALSE(tray::probe_environment(short_bounds()).daemon_ok);
}

TEST_F(DaemonLink, StartFailures) {
  {
    ScopedEnv root("ZOK_APP_ROOT", std::nullopt);
    const auto result = tray::ensure_daemon_running_from(exe);
    EXPECT_EQ(result.error(), tray::MSG_DAEMON_SCRIPT_NOT_FOUND);
  }
  {
    ScopedEnv path("PATH", dir.mkdir("empty-bin"));
    const auto result = tray::ensure_daemon_running_from(exe);
    EXPECT_EQ(result.error(), std::string(tray::MSG_DAEMON_START_FAILED) + std::strerror(ENOENT));
  }
  {
    ScopedEnv data("ZOK_DATA_DIR", std::nullopt);
    ScopedEnv home("HOME", std::nullopt);
    ScopedEnv profile("USERPROFILE", std::nullopt);
    EXPECT_EQ(tray::ensure_daemon_running_from(exe).error(), tray::MSG_LOCK_PATH_UNKNOWN);
    EXPECT_EQ(tray::send_emergency_abort().error(), tray::MSG_NO_LOCK_PATH);
  }
  EXPECT_TRUE(node_starts().empty());
}

TEST_F(DaemonLink, AbortSendsTheExactRequestAndReturnsTheRawReply) {
  const std::string record = dir.at("requests.jsonl");
  ScopedEnv rec("ZOK_TEST_DAEMON_RECORD", record);
  const auto lock = start_healthy_daemon();
  EXPECT_TRUE(tray::daemon_health_ok(lock.port));

  const auto reply = tray::send_emergency_abort();
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_TRUE(reply.value().starts_with("HTTP/1.1 200 OK\r\n")) << reply.value();
  EXPECT_NE(reply.value().find("\r\n\r\n"), std::string::npos) << reply.value();
  EXPECT_NE(reply.value().find("{\"aborted\":true}"), std::string::npos) << reply.value();

  const auto seen = split(read_text(record), '\n');
  ASSERT_GE(seen.size(), 2u);
  const auto health = nlohmann::json::parse(seen[seen.size() - 2]);
  EXPECT_EQ(health["url"], "/health");
  EXPECT_FALSE(health["headers"].contains("authorization"));
  const auto abort = nlohmann::json::parse(seen.back());
  EXPECT_EQ(abort["method"], "POST");
  EXPECT_EQ(abort["url"], "/abort");
  EXPECT_EQ(abort["body"], "{}");
  EXPECT_EQ(abort["headers"]["host"], "127.0.0.1:" + std::to_string(lock.port));
  EXPECT_EQ(abort["headers"]["authorization"], "Bearer " + lock.token);
  EXPECT_EQ(abort["headers"]["content-type"], "application/json");
  EXPECT_EQ(abort["headers"]["content-length"], "2");
  EXPECT_EQ(abort["headers"]["connection"], "close");
}

TEST_F(DaemonLink, AbortSucceedsWithWhateverTheDaemonAnswers) {
  const auto lock = start_healthy_daemon();
  write_lock(lock.port, "wrong-token-0123456789");
  const auto unauthorized = tray::send_emergency_abort();
  ASSERT_TRUE(unauthorized) << unauthorized.error();
  EXPECT_TRUE(unauthorized.value().starts_with("HTTP/1.1 401 Unauthorized\r\n"));

  std::filesystem::remove(lock_path);
  EXPECT_EQ(tray::send_emergency_abort().error(), tray::MSG_NO_RUNNING_DAEMON);

  write_lock(closed_port(), "test-token-0123456789");
  EXPECT_EQ(tray::send_emergency_abort().error(),
            std::string(tray::MSG_CONNECT_FAILED) + std::strerror(ECONNREFUSED));
}

TEST_F(DaemonLink, SilentDaemonFailsHealthAndAbortEndsEmptyAfterItsReadBound) {
  ScopedEnv mode("ZOK_TEST_DAEMON_MODE", "silent");
  const auto started = os::start_detached_process(
      {ZOK_REAL_NODE, {"--experimental-strip-types", SCRIPT, "--lock", lock_path}, {}, false});
  ASSERT_TRUE(started) << started.error();
  std::optional<tray::LockFile> lock;
  for (int i = 0; i < 400 && !lock; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    lock = tray::read_lock_file(lock_path);
  }
  ASSERT_TRUE(lock);
  const auto health =
      within_deadline([&] { return tray::daemon_health_ok(lock->port, short_bounds()); });
  ASSERT_TRUE(health);
  EXPECT_FALSE(*health);
  const auto reply = within_deadline([] { return tray::send_emergency_abort(short_bounds()); });
  ASSERT_TRUE(reply);
  ASSERT_TRUE(*reply) << reply->error();
  EXPECT_EQ(reply->value(), "");
}

// Version queries that never answer count as programs that did not start.
TEST_F(DaemonLink, VersionQueriesThatNeverEndCountAsNotStarted) {
  ScopedEnv node("FAKE_NODE_HANG", "1");
  ScopedEnv winget("FAKE_WINGET_HANG", "1");
  // The fake really hangs rather than failing at once.
  os::ChildCommand version = tray::hidden_command("node");
  version.args = {"-v"};
  ASSERT_TRUE(os::run_child(version, std::chrono::milliseconds(300)).timed_out);
  const auto probe = within_deadline([] { return tray::probe_node_version(short_bounds()); });
  ASSERT_TRUE(probe);
  EXPECT_FALSE(probe->ok);
  EXPECT_EQ(probe->version, "");
  const auto status = within_deadline([] { return tray::probe_environment(short_bounds()); });
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->node_ok);
  EXPECT_EQ(status->node_version, "");
  EXPECT_FALSE(status->winget_ok);
}

// A node that answers "-v" with 100 MB: the check still answers in its bound, with the first
// 64 KiB of the answer as the version, and holding the rest never grew our memory.
TEST_F(DaemonLink, AFloodedVersionAnswerKeepsItsHead) {
  ScopedEnv flood("FAKE_NODE_FLOOD", "100000000");
  const zok_test::PeakMemory memory;
  const auto status = within_deadline([] { return tray::probe_environment(); });
  EXPECT_LT(memory.growth(), 20u << 20);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->node_ok);
  EXPECT_EQ(status->node_version.size(), 64u * 1024u);
  EXPECT_TRUE(status->node_version == "v22.1.0" + std::string(64 * 1024 - 7, 'x'));
}

// A byte every 20 ms never lets a single 150 ms read run out: only the whole reply's bound ends
// the wait, with what came by then.
TEST_F(DaemonLink, AbortStopsReadingATricklingPeerAtItsTimeBound) {
  zok_test::EndlessPeer peer(std::chrono::milliseconds(20), 1);
  write_lock(peer.port(), "test-token-0123456789");
  tray::LinkBounds bounds = short_bounds();
  bounds.abort_reply_time = std::chrono::milliseconds(400);
  const auto reply = within_deadline([&] { return tray::send_emergency_abort(bounds); });
  ASSERT_TRUE(reply);
  ASSERT_TRUE(*reply) << reply->error();
  const std::string sent = peer.sent();
  EXPECT_TRUE(reply->value().starts_with("HTTP/1.1 200 OK\r\n")) << reply->value();
  EXPECT_GT(reply->value().size(), std::string_view("HTTP/1.1 200 OK\r\n").size());
  EXPECT_TRUE(sent.starts_with(reply->value())) << "the reply is not what the peer sent";
}

TEST_F(DaemonLink, AbortKeepsNoMoreThanItsSizeBound) {
  zok_test::EndlessPeer peer(std::chrono::milliseconds(0), 4000);
  write_lock(peer.port(), "test-token-0123456789");
  tray::LinkBounds bounds = short_bounds();
  bounds.abort_reply_time = std::chrono::seconds(10);
  bounds.abort_reply_bytes = 64 * 1024;
  const auto reply = within_deadline([&] { return tray::send_emergency_abort(bounds); });
  ASSERT_TRUE(reply);
  ASSERT_TRUE(*reply) << reply->error();
  const std::string sent = peer.sent();
  EXPECT_EQ(reply->value().size(), 64u * 1024u);
  EXPECT_TRUE(sent.starts_with(reply->value())) << "the reply is not what the peer sent";
}

// A peer that resets the connection, at once or after the first bytes of the request: connect,
// write or read fail in turn, and the process lives on (SIGPIPE keeps its default action in this
// test program, so a write that raised it would end the test).
TEST_F(DaemonLink, ResetConnectionNeverRaisesSigpipe) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 16), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  write_lock(ntohs(addr.sin_port), "test-token-0123456789");
  constexpr int ROUNDS = 20;
  std::thread resetter([&] {
    for (int i = 0; i < ROUNDS; ++i) {
      const int c = ::accept(listener, nullptr, nullptr);
      if (i % 2 == 1) {
        char first;
        ::recv(c, &first, 1, 0);
      }
      const linger hard{1, 0};
      ::setsockopt(c, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      ::close(c);
    }
  });
  for (int i = 0; i < ROUNDS; ++i) {
    const auto reply = tray::send_emergency_abort();
    if (reply) {
      EXPECT_EQ(reply.value(), "");
    } else {
      EXPECT_TRUE(reply.error().starts_with(tray::MSG_ABORT_SEND_FAILED) ||
                  reply.error().starts_with(tray::MSG_CONNECT_FAILED))
          << reply.error();
    }
  }
  resetter.join();
  ::close(listener);
}

struct ProbeCase {
  const char* name;
  std::optional<std::string> node_version; // none: no node on PATH
  const char* node_exit;
  std::optional<std::string> winget_exit; // none: no winget on PATH
  bool daemon;
  std::optional<std::string> credentials;
  tray::EnvironmentStatus expected;
};

const ProbeCase PROBE_CASES[] = {
    {"all_present",
     " \t v22.1.0\r\n",
     "0",
     "0",
     true,
     R"({"x":{"subscriptionType":"max"}})",
     {true, "v22.1.0", true, true, 100, "Claude Max 5\xC3\x97 ($100)"}},
    {"old_node_failing_winget",
     "v20.20.2\n",
     "0",
     "1",
     false,
     R"({"rateLimitTier":"pro"})",
     {false, "v20.20.2", false, false, 20, "Claude Pro ($20)"}},
    {"node_exit_1",
     "v22.1.0",
     "1",
     std::nullopt,
     false,
     std::nullopt,
     {false, "", false, false, 0, ""}},
    {"nothing_installed",
     std::nullopt,
     "0",
     std::nullopt,
     false,
     "{",
     {false, "", false, false, 0, ""}},
};

void PrintTo(const ProbeCase& c, std::ostream* out) {
  *out << c.name;
}

class EnvironmentProbe : public DaemonLink, public testing::WithParamInterface<ProbeCase> {};

TEST_P(EnvironmentProbe, FoldsEveryProbeIntoTheStatus) {
  const ProbeCase& c = GetParam();
  ScopedEnv version("FAKE_NODE_VERSION", c.node_version.value_or(""));
  ScopedEnv node_exit("FAKE_NODE_EXIT", std::string(c.node_exit));
  ScopedEnv winget_exit("FAKE_WINGET_EXIT", c.winget_exit.value_or("0"));
  if (c.daemon) start_healthy_daemon();
  // The daemon start above needs node; the probes then see only what the case says is there.
  if (!c.node_version) std::filesystem::remove(dir.at("bin/node"));
  if (!c.winget_exit) std::filesystem::remove(dir.at("bin/winget"));
  if (c.credentials) dir.write("home/.claude/.credentials.json", *c.credentials);

  const tray::EnvironmentStatus s = tray::probe_environment();
  EXPECT_EQ(s.node_ok, c.expected.node_ok);
  EXPECT_EQ(s.node_version, c.expected.node_version);
  EXPECT_EQ(s.winget_ok, c.expected.winget_ok);
  EXPECT_EQ(s.daemon_ok, c.expected.daemon_ok);
  EXPECT_EQ(s.detected_plan_usd, c.expected.detected_plan_usd);
  EXPECT_EQ(s.detected_plan_label, c.expected.detected_plan_label);
}

INSTANTIATE_TEST_SUITE_P(Cases, EnvironmentProbe, testing::ValuesIn(PROBE_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(DaemonLink, FindNodeExeKeepsLocalAppDataAsItIs) {
  EXPECT_EQ(tray::find_node_exe(), "node");
  const std::string local = dir.mkdir("local "); // a trailing blank is part of the folder
  dir.write("local /Programs/nodejs/node", "", true);
  ScopedEnv appdata("LOCALAPPDATA", local);
  EXPECT_EQ(tray::find_node_exe(), local + "/Programs/nodejs/node");
  ScopedEnv trimmed("LOCALAPPDATA", dir.at("local"));
  EXPECT_EQ(tray::find_node_exe(), "node");
}

} // namespace

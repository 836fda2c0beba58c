// The POSIX single-instance guard: one holder, the "show yourself" request, no leak to children.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "os/single_instance.h"
#include "test_support.h"

// Exercises the instance claim with repeated claims inside one process, each standing for another
// start of the program. The fixture points XDG_RUNTIME_DIR at a scratch folder, so the lock and
// socket files stay private to the test. The first claim's guard has to stay alive throughout,
// since later claims are expected to find it holding the lock and to send it their request. Waits
// on other threads are bounded, so a hang shows up as a failed check.
extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr const char* NAME = "Local\\ProjectZOK_Tray_SingleInstance_v1";

class SingleInstance : public ::testing::Test {
protected:
  zok_test::ScratchDir scratch_;
  // Must follow scratch_, whose path it uses, and come before any claim, which looks for its
  // folder through this variable.
  zok_test::ScopedEnv runtime_env_{"XDG_RUNTIME_DIR", scratch_.path()};
  fs::path dir_{scratch_.path()};
};

TEST_F(SingleInstance, SecondClaimAsksTheFirstToShowItself) {
  auto first = os::claim_single_instance(NAME, "VARNO");
  ASSERT_EQ(first.outcome, os::InstanceClaim::Outcome::First);
  ASSERT_TRUE(first.guard);
  EXPECT_TRUE(fs::exists(dir_ / "Local_ProjectZOK_Tray_SingleInstance_v1.lock"));

  std::promise<void> asked;
  first.guard->listen_for_activation([&asked] { asked.set_value(); });
  auto second = os::claim_single_instance(NAME, "VARNO");
  EXPECT_EQ(second.outcome, os::InstanceClaim::Outcome::AlreadyRunning);
  EXPECT_FALSE(second.guard);
  // The request is heard on another thread, so the test waits for the promise instead of checking
  // a flag straight away.
  ASSERT_EQ(asked.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready)
      << "the first instance never heard the request";
}

TEST_F(SingleInstance, ChildProcessDoesNotHoldTheLock) {
  auto claim = os::claim_single_instance(NAME, "VARNO");
  ASSERT_EQ(claim.outcome, os::InstanceClaim::Outcome::First);
  // Made canonical because the links under /proc are compared with it as full paths.
  const fs::path lock = fs::canonical(dir_ / "Local_ProjectZOK_Tray_SingleInstance_v1.lock");

  pid_t child = 0;
  char sleep_arg0[] = "sleep";
  char sleep_arg1[] = "30";
  char* args[] = {sleep_arg0, sleep_arg1, nullptr};
  // Without file actions the child inherits each descriptor not marked close-on-exec, which is
  // exactly what the test looks for.
  ASSERT_EQ(posix_spawnp(&child, "sleep", nullptr, nullptr, args, environ), 0);
  // /proc shows the child's descriptors once it runs the new program.
  const fs::path exe = fs::path("/proc") / std::to_string(child) / "exe";
  // Before the exec, close-on-exec descriptors are still open in the child and would look like a
  // leak. The wait ends after 2000 x 5 ms, about 10 s plus overhead, even if the name never
  // matches.
  for (int i = 0; i < 2000; ++i) {
    std::error_code ec;
    if (fs::read_symlink(exe, ec).filename() == "sleep") break;
    usleep(5000);
  }
  bool held = false;
  std::error_code ec;
  for (const auto& fd :
       fs::directory_iterator(fs::path("/proc") / std::to_string(child) / "fd", ec))
    if (fs::read_symlink(fd.path(), ec) == lock) held = true;
  // An unreadable fd folder would give an empty loop and leave held false, so the error is checked
  // as well.
  EXPECT_FALSE(ec) << ec.message();
  // The child is ended and reaped before the final check, so no sleeping process or zombie stays
  // behind.
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(held) << "the child inherited the instance lock";
}

// Runs the claim on a thread of its own; its outcome, or none when it did not end in time.
std::optional<os::InstanceClaim::Outcome> claim_within(std::chrono::seconds limit) {
  // Shared with the thread, because after a timeout this function returns while the thread may
  // still need the promise.
  auto done = std::make_shared<std::promise<os::InstanceClaim::Outcome>>();
  auto outcome = done->get_future();
  // Detached, since joining a hung claim would hang the test too; the future of std::async would
  // also block in its destructor.
  std::thread([done] {
    done->set_value(os::claim_single_instance(NAME, "VARNO").outcome);
  }).detach();
  if (outcome.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return outcome.get();
}

// A first instance that takes no requests (stopped, say) fills its listener's queue; later
// starts still end, each within its bound.
TEST_F(SingleInstance, LaterStartsEndWhenTheFirstTakesNoRequests) {
  auto first = os::claim_single_instance(NAME, "VARNO");
  ASSERT_EQ(first.outcome, os::InstanceClaim::Outcome::First);
  std::vector<std::future<std::optional<os::InstanceClaim::Outcome>>> later;
  // The 12 claims run at the same time, and the first instance has not called
  // listen_for_activation(), so their requests pile up.
  for (int i = 0; i < 12; ++i)
    later.push_back(
        std::async(std::launch::async, [] { return claim_within(std::chrono::seconds(20)); }));
  for (auto& f : later) {
    const auto outcome = f.get();
    ASSERT_TRUE(outcome) << "a later start hung";
    EXPECT_EQ(*outcome, os::InstanceClaim::Outcome::AlreadyRunning);
  }
}

// A client that connects and never sends must not keep the next start's request from the first.
TEST_F(SingleInstance, ASilentClientDoesNotHoldUpTheNextRequest) {
  auto first = os::claim_single_instance(NAME, "VARNO");
  ASSERT_EQ(first.outcome, os::InstanceClaim::Outcome::First);
  std::promise<void> asked;
  first.guard->listen_for_activation([&asked] { asked.set_value(); });

  const int silent = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = (dir_ / "Local_ProjectZOK_Tray_SingleInstance_v1.sock").string();
  // The extra byte copies the terminating null; the whole path has to fit into sun_path.
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(connect(silent, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);

  EXPECT_EQ(claim_within(std::chrono::seconds(20)), os::InstanceClaim::Outcome::AlreadyRunning);
  EXPECT_EQ(asked.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready)
      << "the request waited behind the silent client";
  // Closed only after both checks, so the silent connection stays open while the second request is
  // made.
  close(silent);
}

} // namespace

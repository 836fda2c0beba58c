// Hook round trip: zok-hook against curl and a static no-op, all posting to one instant daemon.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// Times a child process from just before fork until it has been reaped, feeding each one the same
// event. main starts InstantDaemon first, because the port the kernel picks goes into the
// children's environment and curl's URL, then has run_program run the three contenders in turn and
// keeps times and peak memory once the warm-up is over. One failed run or unexpected output ends
// the benchmark. The daemon must be stopped before its bad-request count is final. The exit status
// is 0 when the targets are met, 1 when one is missed and 2 when nothing could be judged.
extern char** environ;

namespace {

constexpr std::size_t EVENT_BYTES = 1024;
constexpr int DEFAULT_ROUNDS = 300;
constexpr int WARMUP_ROUNDS = 30;
// Upper bounds on zok-hook's median divided by the other's: at 0.15, a curl median of 8000 µs
// allows the hook 1200 µs.
constexpr double TARGET_VS_CURL = 0.15;
constexpr double TARGET_VS_FLOOR = 2.0;
constexpr long TARGET_RSS_KIB = 4096;
constexpr std::string_view TOKEN = "bench-token-0123456789abcdefghij"; // 32 bytes
// Sent by the daemon and also compared byte for byte with what zok-hook and curl print.
constexpr std::string_view ANSWER_BODY =
    R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"allow"}})";

// A pre-tool event padded to exactly EVENT_BYTES.
std::string make_event() {
  // The head is 102 bytes and the tail 3, so 919 x's fill the 1024. Were the two ever longer than
  // EVENT_BYTES, the unsigned subtraction would wrap.
  const std::string head =
      R"({"session_id":"bench","hook_event_name":"PreToolUse","tool_name":"Bash",)"
      R"("tool_input":{"command":"echo )";
  const std::string tail = R"("}})";
  return head + std::string(EVENT_BYTES - head.size() - tail.size(), 'x') + tail;
}

// Folds only the line's letters, so name must already be lower case: 'C' (67) becomes 'c' (99)
// before the comparison.
bool ieq_prefix(std::string_view line, std::string_view name) {
  if (line.size() < name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char a = line[i] >= 'A' && line[i] <= 'Z' ? static_cast<char>(line[i] + 32) : line[i];
    if (a != name[i]) return false;
  }
  return true;
}

// Header value of `name` (lower case, with its colon) in the head, or empty.
std::string_view header(std::string_view head, std::string_view name) {
  std::size_t pos = 0;
  while (pos < head.size()) {
    std::size_t eol = head.find("\r\n", pos);
    if (eol == std::string_view::npos) eol = head.size();
    std::string_view line = head.substr(pos, eol - pos);
    // The colon in name keeps a longer header name that merely starts the same from matching. The
    // first match wins.
    if (ieq_prefix(line, name)) {
      line.remove_prefix(name.size());
      while (!line.empty() && line.front() == ' ')
        line.remove_prefix(1);
      return line;
    }
    // On the last line eol is head.size(), so this steps past the end and stops the loop.
    pos = eol + 2;
  }
  return {};
}

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a peer that has hung up
// into a false result instead of a SIGPIPE.
bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The stand-in daemon: one request per connection, read by its Content-Length, answered at once.
class InstantDaemon {
public:
  // The zeroed sin_port lets the kernel choose a free port, which getsockname then reads back.
  // Listening begins before the thread starts, so a client that connects right after start() waits
  // in the backlog instead of being refused.
  bool start() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(listen_fd_, 64) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return false;
    port_ = ntohs(addr.sin_port);
    answer_ = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(ANSWER_BODY.size()) +
              "\r\nConnection: close\r\n\r\n" + std::string(ANSWER_BODY);
    thread_ = std::thread([this] { serve(); });
    return true;
  }

  void stop() {
    // The flag covers a thread busy between two accepts, the shutdown one blocked inside accept.
    // The descriptor is closed only after the join, so the thread can never use a number that has
    // been reused.
    stopping_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR); // wakes the blocked accept
    if (thread_.joinable()) thread_.join();
    ::close(listen_fd_);
  }

  std::uint16_t port() const { return port_; }
  long bad_requests() const { return bad_requests_; }

private:
  // Serves connections one after another, which is enough because main runs one child at a time.
  void serve() {
    while (!stopping_) {
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      if (!answer_one(fd)) ++bad_requests_;
      ::close(fd);
    }
  }

  // Reads until the head and the announced body are in, then sends the prepared answer. A peer
  // that closes early, a head without Content-Length or a failed send returns false, which serve
  // counts as a bad request.
  bool answer_one(int fd) {
    std::string received;
    char chunk[4096];
    std::size_t head_end = std::string::npos;
    std::size_t wanted = 0;
    for (;;) {
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      received.append(chunk, static_cast<std::size_t>(n));
      if (head_end == std::string::npos) {
        head_end = received.find("\r\n\r\n");
        if (head_end == std::string::npos) continue;
        const std::string_view head = std::string_view(received).substr(0, head_end);
        const std::string_view length = header(head, "content-length:");
        if (length.empty()) return false;
        // Total bytes to wait for: with the blank line found at 120 and a length of 1024, 120 + 4
        // + 1024 = 1148. Body bytes that came along with the head are thus counted already.
        wanted = head_end + 4 + std::strtoul(std::string(length).c_str(), nullptr, 10);
        // Spare curl the pause it makes before the body when it asks first.
        if (ieq_prefix(header(head, "expect:"), "100-continue") &&
            !send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n"))
          return false;
      }
      if (received.size() >= wanted) break;
    }
    return send_all(fd, answer_);
  }

  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::string answer_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  // Incremented on the daemon's thread and read from main's, hence atomic.
  std::atomic<long> bad_requests_{0};
};

struct Run {
  double micros = 0;
  long max_rss_kib = 0;
  bool exited_zero = false;
  std::string output;
};

// The monotonic clock keeps a change of the system time out of the measured intervals.
double now_micros() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

// Starts argv with `input` on its standard input and drains its standard output; times it all.
// A real fork, not vfork: ru_maxrss then holds the larger of the program's peak and the few pages
// fork copied from this (static, hence small) driver, never this driver's whole size.
std::optional<Run> run_program(const std::vector<char*>& argv, char* const* envp,
                               std::string_view input) {
  // Close-on-exec matters here: a child that kept its own copy of in[1] would never see the end of
  // its standard input. The copies dup2 makes on 0 and 1 do not carry the flag and survive the
  // exec.
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return std::nullopt;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return std::nullopt;
  }
  Run run;
  const double start = now_micros();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // _exit skips the exit handlers and stdio buffers copied from the parent. Status 126 or 127
    // leaves exited_zero false, so main reports the run as failed.
    if (::dup2(in[0], 0) < 0 || ::dup2(out[1], 1) < 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp);
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  if (pid < 0) {
    ::close(in[1]);
    ::close(out[0]);
    return std::nullopt;
  }
  // The event fits the pipe buffer, so this never waits for the child.
  while (!input.empty()) {
    const ssize_t n = ::write(in[1], input.data(), input.size());
    if (n < 0 && errno == EINTR) continue;
    // A child that exits without reading gives EPIPE here, as main ignores SIGPIPE. The run is
    // still judged by its status and output.
    if (n <= 0) break;
    input.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(in[1]);
  char chunk[4096];
  // Drains to end of file before waiting, since a child blocked on a full pipe would never exit.
  // The end comes only because the parent has closed its own out[1].
  for (;;) {
    const ssize_t n = ::read(out[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    run.output.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this one child, so an earlier, larger one cannot raise the figure.
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.micros = now_micros() - start;
  run.max_rss_kib = usage.ru_maxrss;
  run.exited_zero = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// Needed because execve does not search PATH. Empty and relative entries are skipped, and the last
// entry, which has no colon after it, is still tried before giving up.
std::optional<std::string> find_on_path(const char* name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string_view rest(path);
  for (;;) {
    const std::size_t colon = rest.find(':');
    const std::string dir(rest.substr(0, colon));
    if (!dir.empty() && dir.front() == '/') {
      const std::string candidate = dir + "/" + name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

// Our environment without anything that would steer the relay or curl elsewhere.
std::vector<std::string> child_environment(std::uint16_t port, const std::string& data_dir) {
  // Compared as prefixes: "ZOK_" drops a whole family of variables, while the names ending in '='
  // drop just that one variable.
  static constexpr std::string_view DROPPED[] = {
      "ZOK_", "http_proxy=", "HTTP_PROXY=", "all_proxy=", "ALL_PROXY="};
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (std::none_of(std::begin(DROPPED), std::end(DROPPED),
                     [&](std::string_view d) { return entry.substr(0, d.size()) == d; }))
      env.emplace_back(entry);
  }
  env.push_back("ZOK_DAEMON_PORT=" + std::to_string(port));
  env.push_back("ZOK_DAEMON_TOKEN=" + std::string(TOKEN));
  env.push_back("ZOK_DATA_DIR=" + data_dir);
  return env;
}

// Sorts its own copy, so the caller's samples keep their order. For 300 samples it averages v[149]
// and v[150]. v must not be empty, which main ensures by requiring at least one round.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

const char* verdict(bool pass) {
  return pass ? "PASS" : "FAIL";
}

struct Contender {
  const char* name;
  std::vector<char*> argv;
  std::string expected_output;
  std::vector<double> micros;
  long peak_rss_kib = 0;
};

} // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s ZOK_HOOK FLOOR [ROUNDS]\n", argv[0]);
    return 2;
  }
  // atoi gives 0 for text that is not a number, which the next check rejects.
  const int rounds = argc > 3 ? std::atoi(argv[3]) : DEFAULT_ROUNDS;
  if (rounds < 1) {
    std::fprintf(stderr, "rounds must be at least 1\n");
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  const auto curl = find_on_path("curl");
  if (!curl) {
    std::fprintf(stderr, "curl not found on PATH\n");
    return 2;
  }

  const char* tmp = std::getenv("TMPDIR");
  std::string dir_template =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zok-bench-XXXXXX";
  // mkdtemp overwrites the X's in place, so the real name exists only after this call.
  if (::mkdtemp(dir_template.data()) == nullptr) {
    std::perror("mkdtemp");
    return 2;
  }
  const std::string data_dir = dir_template;

  InstantDaemon daemon;
  if (!daemon.start()) {
    std::perror("daemon");
    ::rmdir(data_dir.c_str());
    return 2;
  }
  std::vector<std::string> env_text = child_environment(daemon.port(), data_dir);
  // These pointers lead into env_text's strings, which must stay alive and unchanged until the
  // last run. The same holds for curl_args and curl_argv.
  std::vector<char*> envp;
  for (auto& e : env_text)
    envp.push_back(e.data());
  envp.push_back(nullptr);

  std::string hook_path = argv[1], floor_path = argv[2], curl_path = *curl;
  std::string kind = "pre-tool";
  std::string url = "http://127.0.0.1:" + std::to_string(daemon.port()) + "/hook/pre-tool";
  // -q first: no ~/.curlrc, so every machine runs the same curl.
  std::vector<std::string> curl_args = {curl_path, "-q",   "-s",
                                        "-X",      "POST", "--data-binary",
                                        "@-",      "-H",   "Content-Type: application/json",
                                        url};
  std::vector<char*> curl_argv;
  for (auto& a : curl_args)
    curl_argv.push_back(a.data());
  curl_argv.push_back(nullptr);

  // The results below pick contenders by index, so this order must hold: 0 hook, 1 curl, 2 floor.
  Contender contenders[] = {
      {"zok-hook", {hook_path.data(), kind.data(), nullptr}, std::string(ANSWER_BODY), {}, 0},
      {"curl", curl_argv, std::string(ANSWER_BODY), {}, 0},
      {"floor", {floor_path.data(), nullptr}, "", {}, 0},
  };
  const std::string event = make_event();

  // Round robin, each round starting one further, so no program always follows the same one.
  bool sound = true;
  for (int round = 0; round < WARMUP_ROUNDS + rounds && sound; ++round) {
    for (int i = 0; i < 3; ++i) {
      // Round 4 runs curl, floor, zok-hook: (4 + 0) % 3 = 1, then 2, then 0.
      Contender& c = contenders[(round + i) % 3];
      const auto run = run_program(c.argv, envp.data(), event);
      // Warm-up runs are checked as well, so a broken setup stops the benchmark at once.
      if (!run || !run->exited_zero || run->output != c.expected_output) {
        std::fprintf(stderr, "%s: failed run or unexpected output (%zu bytes)\n", c.name,
                     run ? run->output.size() : 0);
        sound = false;
        break;
      }
      if (round < WARMUP_ROUNDS) continue;
      c.micros.push_back(run->micros);
      c.peak_rss_kib = std::max(c.peak_rss_kib, run->max_rss_kib);
    }
  }
  daemon.stop();
  ::rmdir(data_dir.c_str());
  if (!sound) return 2;
  // A client could print the right answer after a connection the daemon rejected, so this is
  // checked separately.
  if (daemon.bad_requests() != 0) {
    std::fprintf(stderr, "daemon saw %ld malformed requests\n", daemon.bad_requests());
    return 2;
  }

  const double hook = median(contenders[0].micros);
  const double vs_curl = hook / median(contenders[1].micros);
  const double vs_floor = hook / median(contenders[2].micros);
  const long rss = contenders[0].peak_rss_kib;
  std::printf("hook round trip: %d rounds after %d warm-up, %zu-byte event\n", rounds,
              WARMUP_ROUNDS, EVENT_BYTES);
  for (const Contender& c : contenders)
    std::printf("  %-9s median %9.1f µs   peak RSS %6ld KiB\n", c.name, median(c.micros),
                c.peak_rss_kib);
  std::printf("  zok-hook/curl   %6.3f  (target <= %.2f)     %s\n", vs_curl, TARGET_VS_CURL,
              verdict(vs_curl <= TARGET_VS_CURL));
  std::printf("  zok-hook/floor  %6.3f  (target <= %.2f)     %s\n", vs_floor, TARGET_VS_FLOOR,
              verdict(vs_floor <= TARGET_VS_FLOOR));
  std::printf("  zok-hook RSS    %6ld KiB (target <= %ld KiB) %s\n", rss, TARGET_RSS_KIB,
              verdict(rss <= TARGET_RSS_KIB));
  const bool pass =
      vs_curl <= TARGET_VS_CURL && vs_floor <= TARGET_VS_FLOOR && rss <= TARGET_RSS_KIB;
  return pass ? 0 : 1;
}

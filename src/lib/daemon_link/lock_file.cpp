// Reading the daemon's lock file with a strict, event-driven JSON parse.
#include "daemon_link/lock_file.h"

#include <nlohmann/json.hpp>

#include "os/fs.h"
#include "os/utf8.h"

namespace tray {
namespace {

// Far above any real lock file; only keeps a stray huge file out of memory.
constexpr std::size_t MAX_LOCK_FILE_BYTES = 1 << 20;
constexpr std::size_t MIN_TOKEN_BYTES = 16;

using Json = nlohmann::json;

// Watches the top-level members only. nlohmann keeps the last of repeated keys, so repeats are
// caught here as they stream past.
class LockSax {
public:
  bool seen_port = false;
  bool seen_token = false;
  std::uint64_t port = 0;
  std::string token;

  bool null() { return scalar(); }
  bool boolean(bool) { return scalar(); }
  bool number_integer(Json::number_integer_t) { return scalar(); }
  bool number_unsigned(Json::number_unsigned_t v) {
    if (depth_ == 1 && expect_ == Expect::port) {
      if (v > 65535) return false;
      port = v;
      expect_ = Expect::other;
      return true;
    }
    return scalar();
  }
  bool number_float(Json::number_float_t, const Json::string_t&) { return scalar(); }
  bool string(Json::string_t& s) {
    if (depth_ == 1 && expect_ == Expect::token) {
      token = s;
      expect_ = Expect::other;
      return true;
    }
    return scalar();
  }
  bool binary(Json::binary_t&) { return false; }
  bool start_object(std::size_t) { return open(); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return depth_ > 0 && open(); }
  bool end_array() { return close(); }
  bool key(Json::string_t& k) {
    if (depth_ != 1) return true;
    if (k == "port") {
      if (seen_port) return false;
      seen_port = true;
      expect_ = Expect::port;
    } else if (k == "token") {
      if (seen_token) return false;
      seen_token = true;
      expect_ = Expect::token;
    } else {
      expect_ = Expect::other;
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

private:
  enum class Expect { other, port, token };

  // Any value that is not what "port" or "token" needs ends the parse; the top level must be
  // an object.
  bool scalar() { return depth_ > 1 || (depth_ == 1 && expect_ == Expect::other); }
  bool open() {
    if (!scalar() && depth_ != 0) return false;
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  int depth_ = 0;
  Expect expect_ = Expect::other;
};

bool has_control_character(std::string_view s) {
  for (const unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

} // namespace

std::optional<LockFile> parse_lock_file(std::string_view text) {
  if (!os::is_valid_utf8(text)) return std::nullopt;
  // The parser would skip a byte-order mark; the daemon never writes one.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  LockSax sax;
  if (!Json::sax_parse(text, &sax, nlohmann::detail::input_format_t::json, true))
    return std::nullopt;
  if (!sax.seen_port || !sax.seen_token) return std::nullopt;
  if (sax.port == 0 || sax.token.size() < MIN_TOKEN_BYTES) return std::nullopt;
  // The token goes into a header line; a CR, LF or other control would forge more headers.
  if (has_control_character(sax.token)) return std::nullopt;
  return LockFile{static_cast<std::uint16_t>(sax.port), sax.token};
}

std::optional<LockFile> read_lock_file(const std::string& path) {
  const auto text = os::read_file(path, MAX_LOCK_FILE_BYTES);
  if (!text) return std::nullopt;
  return parse_lock_file(*text);
}

} // namespace tray

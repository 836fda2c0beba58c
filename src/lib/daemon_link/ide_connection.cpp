// The IDE connection step: the CLI script search, the node run and its failure message.
#include "daemon_link/ide_connection.h"

#include <cstdio>

#include "common/text.h"
#include "daemon_link/messages.h"
#include "daemon_link/node_probe.h"
#include "os/child.h"
#include "os/fs.h"
#include "os/path.h"
#include "os/process.h"
#include "os/utf8.h"

namespace tray {
namespace {

// The first line whose trimmed text is not empty; lines end at LF, one CR before it dropped.
std::optional<std::string_view> first_text_line(std::string_view text) {
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    // Only the CR of a CRLF is dropped; other white space stays in the returned line, since the
    // trim below serves the blank test alone.
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (!common::trim(line).empty()) return line;
    // The last line may have no LF, and npos + 1 wraps to 0, so without this break the text would
    // not shrink and the loop would not end.
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return std::nullopt;
}

// The first max scalar values of valid UTF-8 text.
std::string_view cut_scalars(std::string_view text, std::size_t max) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and are not counted, so the cut falls just
    // before a lead byte and splits no character: with max 2, three 3-byte characters are cut to
    // their first 6 bytes.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (count == max) return text.substr(0, i);
    ++count;
  }
  return text;
}

} // namespace

std::optional<std::string> find_cli_script(const std::string& exe_dir) {
  const std::string bundled = os::path_join(exe_dir, "runtime/src/cli/zok.ts");
  if (os::is_regular_file(bundled)) return bundled;
  std::optional<std::string> dir = exe_dir;
  // The climb has no fixed depth; it ends when a folder has no parent.
  while (dir && !dir->empty()) {
    const std::string candidate = os::path_join(*dir, "src/cli/zok.ts");
    if (os::is_regular_file(candidate)) return candidate;
    dir = os::path_parent(*dir);
  }
  return std::nullopt;
}

std::string exit_status_text(std::uint32_t code) {
  // For example, 1 gives "exit code: 1" and 0xC0000005 gives "exit code: 0xc0000005".
  if ((code & 0x80000000u) == 0) return "exit code: " + std::to_string(code);
  char hex[16];
  std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(code));
  return std::string("exit code: 0x") + hex;
}

std::string install_failure_message(std::string_view err, std::string_view out,
                                    std::uint32_t code) {
  // The chosen line can be a view into either decoded string, so both must live until the message
  // is built. Decoding also gives cut_scalars the valid UTF-8 it relies on.
  const std::string err_text = os::decode_utf8_lossy(err);
  const std::string out_text = os::decode_utf8_lossy(out);
  std::optional<std::string_view> line = first_text_line(err_text);
  if (!line) line = first_text_line(out_text);
  const std::string_view chosen =
      line ? cut_scalars(*line, FAILURE_LINE_LIMIT) : std::string_view(MSG_INSTALL_FAILED_LINE);
  return std::string(chosen) + " (" + exit_status_text(code) + ")";
}

Result<std::string> register_ide_connection() {
  const auto exe = os::executable_path();
  const auto exe_dir = exe ? os::path_parent(*exe) : std::nullopt;
  if (!exe_dir) return Result<std::string>::fail(MSG_CLI_NOT_FOUND);
  const auto script = find_cli_script(*exe_dir);
  if (!script) return Result<std::string>::fail(MSG_CLI_NOT_FOUND);

  std::optional<std::string> root = script;
  // Three steps up from runtime/src/cli/zok.ts go through cli and src to runtime, the folder that
  // holds src; the script then runs with that as its working folder.
  for (int i = 0; i < 3 && root; ++i)
    root = os::path_parent(*root);
  if (!root) return Result<std::string>::fail(MSG_RUN_PATH_NOT_FOUND);

  os::ChildCommand command = hidden_command(find_node_exe());
  command.args = {"--experimental-strip-types", *script, "install"};
  command.working_dir = *root;
  const os::ChildResult run = os::run_child(command);
  // This test comes first because the exit code says something only about a child that started.
  if (!run.started) return Result<std::string>::fail(MSG_RUN_FAILED + run.error);
  if (run.exit_code == 0) return Result<std::string>::ok(MSG_IDE_CONNECTED);
  return Result<std::string>::fail(install_failure_message(run.err, run.out, run.exit_code));
}

} // namespace tray

// The daemon link's user-facing failure texts, used exactly as the user sees them.
#pragma once

namespace tray {

// Emergency abort.
inline constexpr const char* MSG_NO_LOCK_PATH = "daemon.lock 없음";
inline constexpr const char* MSG_NO_RUNNING_DAEMON = "실행 중인 zok-daemon 없음";
inline constexpr const char* MSG_CONNECT_FAILED = "데몬 연결 실패: ";
inline constexpr const char* MSG_ABORT_SEND_FAILED = "중단 요청 전송 실패: ";

// Daemon start.
inline constexpr const char* MSG_LOCK_PATH_UNKNOWN = "daemon.lock 경로를 결정할 수 없습니다.";
inline constexpr const char* MSG_DAEMON_SCRIPT_NOT_FOUND =
    "zok-daemon 경로(src/daemon/cli.ts)를 찾을 수 없습니다.";
inline constexpr const char* MSG_DAEMON_START_FAILED = "zok-daemon 자동 기동 실패: ";
inline constexpr const char* MSG_DAEMON_START_TIMEOUT = "zok-daemon 기동 대기 시간 초과";

// IDE connection through the runtime's install step.
inline constexpr const char* MSG_IDE_CONNECTED =
    "IDE 연결 설정을 갱신했습니다. IDE를 다시 시작해 주세요.";
inline constexpr const char* MSG_CLI_NOT_FOUND = "VARNO CLI(src/cli/zok.ts)를 찾을 수 없습니다.";
inline constexpr const char* MSG_RUN_PATH_NOT_FOUND = "VARNO 실행 경로를 찾을 수 없습니다.";
inline constexpr const char* MSG_RUN_FAILED = "VARNO 실행 실패: ";
inline constexpr const char* MSG_INSTALL_FAILED_LINE = "설치 실패";

// The asynchronous commands: prefixes for a job that ended without a result, and setup's texts.
inline constexpr const char* MSG_BACKGROUND_JOB_ERROR = "백그라운드 작업 오류: ";
inline constexpr const char* MSG_RECONNECT_JOB_ERROR = "재연결 작업 오류: ";
inline constexpr const char* MSG_ENV_CHECK_JOB_ERROR = "환경 점검 오류: ";
inline constexpr const char* MSG_ENV_SETUP_JOB_ERROR = "환경 구성 오류: ";
inline constexpr const char* MSG_NODE_REQUIRED =
    "Node.js 22 이상이 필요합니다. https://nodejs.org 에서 LTS 버전을 설치해주세요.";
inline constexpr const char* MSG_IDE_CONNECT_FAILED = "IDE 연결 실패: ";
inline constexpr const char* MSG_ENV_SETUP_DONE =
    "환경 구성 완료 (Node.js 확인 · IDE 자동 연결 · 데몬 기동)";

} // namespace tray

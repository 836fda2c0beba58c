// The tray shell's user-facing texts, used exactly as the user sees them.
#pragma once

namespace tray {

// Settings store.
inline constexpr const char* MSG_TRAY_STATE_PATH_UNKNOWN = "트레이 설정 경로를 찾을 수 없습니다.";
inline constexpr const char* MSG_UNSUPPORTED_DISPLAY_SETTING = "지원하지 않는 표시 설정입니다.";
inline constexpr const char* MSG_POISONED_LOCK = "poisoned lock: another task failed inside";

// The tray icon and its menu; the snap item's label follows the snap state.
inline constexpr const char* TRAY_TOOLTIP = "VARNO · Multi-AI & Token Monitor";
inline constexpr const char* LABEL_OPEN = "대시보드 열기 (420×560)";
inline constexpr const char* LABEL_MINI = "작게/크게 보기 (380×44 · 항상 위)";
inline constexpr const char* LABEL_SNAP_ON = "자석 스냅: 켜짐";
inline constexpr const char* LABEL_SNAP_OFF = "자석 스냅: 꺼짐";
inline constexpr const char* LABEL_ABORT = "비상 중단 (실행 중 작업 취소)";
inline constexpr const char* LABEL_QUIT = "종료";

// Window commands: prefixes before the window error's text.
inline constexpr const char* MSG_DRAG_FAILED = "창 드래그 실패: ";
inline constexpr const char* MSG_HIDE_FAILED = "창 숨김 실패: ";
inline constexpr const char* MSG_ALWAYS_ON_TOP_FAILED = "항상 위 설정 실패: ";

} // namespace tray

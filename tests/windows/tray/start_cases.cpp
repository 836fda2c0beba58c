// zok-tray's start on Windows: the single-instance mutex and the running window brought back,
// the 8 MiB context thread, and the default window icon read from icon group 32512.
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "context/app_context.h"
#include "os/env.h"
#include "support.h"
#include "tray_shell/single_instance.h"
#include "tray_shell/start.h"
#include "win.h"

namespace wine_test {
namespace {

// The reservation of the calling thread's stack, from its lowest address to its top.
std::size_t stack_reservation() {
  ULONG_PTR low = 0;
  ULONG_PTR high = 0;
  ::GetCurrentThreadStackLimits(&low, &high);
  return static_cast<std::size_t>(high - low);
}

// Two top-level windows of a running instance on a thread that serves their messages: "VARNO",
// hidden and minimized as when it sits in the tray, and another one in front.
class InstanceWindows {
public:
  InstanceWindows() {
    thread_ = std::thread([this] {
      thread_id_ = ::GetCurrentThreadId();
      WNDCLASSW wc{};
      wc.lpfnWndProc = ::DefWindowProcW;
      wc.hInstance = ::GetModuleHandleW(nullptr);
      wc.lpszClassName = L"ZokTestInstanceWindow";
      ::RegisterClassW(&wc);
      varno = ::CreateWindowExW(0, wc.lpszClassName, L"VARNO", WS_OVERLAPPEDWINDOW, 10, 10, 380, 44,
                                nullptr, nullptr, wc.hInstance, nullptr);
      other = ::CreateWindowExW(0, wc.lpszClassName, L"another program", WS_OVERLAPPEDWINDOW, 50,
                                50, 200, 200, nullptr, nullptr, wc.hInstance, nullptr);
      ::ShowWindow(varno, SW_SHOWMINNOACTIVE);
      ::ShowWindow(varno, SW_HIDE);
      ::ShowWindow(other, SW_SHOW);
      ::SetForegroundWindow(other);
      ready = true;
      MSG msg;
      while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
      }
    });
    wait_until([&] { return ready.load(); }, 20s);
  }
  ~InstanceWindows() {
    ::PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
  }
  InstanceWindows(const InstanceWindows&) = delete;
  InstanceWindows& operator=(const InstanceWindows&) = delete;

  // Set by the window thread; the windows below are read only once it is.
  std::atomic<bool> ready{false};
  HWND varno = nullptr;
  HWND other = nullptr;

private:
  std::thread thread_;
  std::atomic<DWORD> thread_id_{0};
};

// Alone: under Wine every new console takes the front, also that of another case's child.
TEST(Start, second_start_brings_the_window_back) {
  InstanceWindows windows;
  ASSERT_TRUE(windows.ready && windows.varno && windows.other) << "the instance's windows exist";
  ASSERT_TRUE(!::IsWindowVisible(windows.varno) && ::IsIconic(windows.varno) &&
              ::GetForegroundWindow() == windows.other)
      << "VARNO starts hidden and minimized, another window in front";

  std::atomic<shell::HeadlessBackend*> backend{nullptr};
  DWORD config_thread = 0;
  std::size_t config_stack = 0;
  std::optional<std::uint32_t> second_code;
  bool came_back = false;
  std::string state;
  std::thread second_start([&] {
    if (!wait_until([&] { return backend.load() != nullptr; }, 30s)) return;
    second_code = run_copy(scratch("second\\zok-tray.exe"), "second_start");
    came_back = wait_until(
        [&] {
          return ::IsWindowVisible(windows.varno) && !::IsIconic(windows.varno) &&
                 ::GetForegroundWindow() == windows.varno;
        },
        10s);
    state = std::string("visible ") + (::IsWindowVisible(windows.varno) ? "yes" : "no") +
            ", minimized " + (::IsIconic(windows.varno) ? "yes" : "no") + ", in front " +
            (::GetForegroundWindow() == windows.varno ? "yes" : "no");
    backend.load()->request_exit(0);
  });
  const std::optional<int> code = tray::start_tray(
      [&] {
        config_thread = ::GetCurrentThreadId();
        config_stack = stack_reservation();
        return shell::AppConfig{};
      },
      [&] {
        auto made = std::make_unique<shell::HeadlessBackend>();
        backend = made.get();
        return made;
      });
  second_start.join();

  EXPECT_EQ(code, std::optional<int>(0)) << "the first instance ran to its exit";
  EXPECT_EQ(second_code, std::optional<std::uint32_t>(0)) << "the second start's own checks";
  EXPECT_TRUE(came_back) << "VARNO shown, restored and in front after the second start: " + state;
  EXPECT_TRUE(config_thread != 0 && config_thread != ::GetCurrentThreadId())
      << "the context is built on a thread of its own";
  EXPECT_EQ(config_stack, tray::CONTEXT_THREAD_STACK) << "that thread's stack reservation";
}

// Runs in a copy while the first instance waits.
TEST(Inner, second_start) {
  const auto name = os::win::to_wide(tray::SINGLE_INSTANCE_MUTEX_NAME).value();
  os::win::UniqueHandle mutex(::OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.c_str()));
  ASSERT_TRUE(bool(mutex)) << "the first instance made Local\\ProjectZOK_Tray_SingleInstance_v1";
  // Created without initial ownership, so anyone may take it.
  EXPECT_EQ(::WaitForSingleObject(mutex.get(), 0), DWORD{WAIT_OBJECT_0})
      << "the mutex is not owned";
  ::ReleaseMutex(mutex.get());

  bool configured = false;
  bool backend_made = false;
  const std::optional<int> code = tray::start_tray(
      [&] {
        configured = true;
        return shell::AppConfig{};
      },
      [&] {
        backend_made = true;
        return std::make_unique<shell::HeadlessBackend>();
      });
  EXPECT_EQ(code, std::optional<int>()) << "a second start ends at once";
  EXPECT_TRUE(!configured && !backend_made) << "a second start builds nothing";
}

std::vector<std::uint8_t> file_bytes(const std::string& path) {
  const auto text = read_text(path);
  return text ? std::vector<std::uint8_t>(text->begin(), text->end()) : std::vector<std::uint8_t>();
}

TEST(Start, default_icon_from_the_own_icon_group) {
  const auto icon = context::load_default_window_icon();
  ASSERT_TRUE(icon.has_value()) << "the driver's icon group 32512 is read";
  EXPECT_EQ(icon->width, 32u) << "width at the system icon size";
  EXPECT_EQ(icon->height, 32u) << "height at the system icon size";
  // icons/32x32.png as the harness decoded it: rows top down, R, G, B, A, its own alpha kept.
  const auto expected = file_bytes(scratch("icon-32.rgba"));
  ASSERT_EQ(expected.size(), 32 * 32 * 4) << "the harness's decoded icon";
  EXPECT_EQ(icon->rgba, expected) << "the pixels of the 32 x 32 image, red first";
}

// Icon images as the resource compiler stores them: a bitmap header of double height, the
// colour rows and then the AND mask rows, both bottom up.
constexpr int SIDE = 32;

bool transparent_in_mask(int x, int y) {
  return (x + y) % 3 == 0;
}

std::vector<std::uint8_t> bitmap_icon(WORD bits) {
  const std::size_t color_row = static_cast<std::size_t>(SIDE) * bits / 8;
  const std::size_t palette = bits == 1 ? 8 : 0;
  std::vector<std::uint8_t> image(sizeof(BITMAPINFOHEADER) + palette + color_row * SIDE + 4 * SIDE);
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = SIDE;
  header.biHeight = 2 * SIDE;
  header.biPlanes = 1;
  header.biBitCount = bits;
  std::memcpy(image.data(), &header, sizeof header);
  std::uint8_t* colors = image.data() + sizeof header + palette;
  std::uint8_t* mask = colors + color_row * SIDE;
  if (bits == 1) std::memset(image.data() + sizeof header + 4, 0xFF, 3); // black, white
  for (int y = 0; y < SIDE; ++y) {
    const int row = SIDE - 1 - y;
    for (int x = 0; x < SIDE; ++x) {
      if (transparent_in_mask(x, y))
        mask[row * 4 + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      if (bits != 32) continue;
      std::uint8_t* p = colors + row * color_row + x * 4;
      p[0] = static_cast<std::uint8_t>(x * 8); // B
      p[1] = static_cast<std::uint8_t>(y * 8); // G
      p[2] = 200;                              // R
      p[3] = 0;                                // no alpha anywhere: the mask decides
    }
  }
  return image;
}

#pragma pack(push, 2)
struct GroupEntry {
  BYTE width, height, colors, reserved;
  WORD planes, bits;
  DWORD bytes;
  WORD id;
};
struct Group {
  WORD reserved, type, count;
  GroupEntry entry;
};
#pragma pack(pop)

constexpr WORD NEUTRAL = MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL);
constexpr WORD ICON_ID = 100;

// Gives the copy's group 32512 the one image; with no image the copy keeps no resources at all.
bool replace_icon_group(const std::string& exe, const std::vector<std::uint8_t>& image, WORD bits) {
  // WORKAROUND: Wine does not delete a single resource, but drops them all on request.
  const HANDLE update =
      ::BeginUpdateResourceW(os::win::to_wide(exe).value().c_str(), image.empty());
  if (!update) return false;
  bool ok = true;
  if (!image.empty()) {
    Group group{0, 1, 1, {SIDE, SIDE, 0, 0, 1, bits, static_cast<DWORD>(image.size()), ICON_ID}};
    ok = ::UpdateResourceW(update, RT_ICON, MAKEINTRESOURCEW(ICON_ID), NEUTRAL,
                           const_cast<std::uint8_t*>(image.data()),
                           static_cast<DWORD>(image.size())) &&
         ::UpdateResourceW(update, RT_GROUP_ICON, MAKEINTRESOURCEW(32512), NEUTRAL, &group,
                           sizeof group);
  }
  return ::EndUpdateResourceW(update, !ok) && ok;
}

TEST(Start, default_icon_rules_for_other_groups) {
  // Without alpha the mask gives it (mask 0: opaque); red and blue change places.
  std::vector<std::uint8_t> masked(SIDE * SIDE * 4);
  for (int y = 0; y < SIDE; ++y)
    for (int x = 0; x < SIDE; ++x) {
      std::uint8_t* p = masked.data() + (y * SIDE + x) * 4;
      p[0] = 200;
      p[1] = static_cast<std::uint8_t>(y * 8);
      p[2] = static_cast<std::uint8_t>(x * 8);
      p[3] = transparent_in_mask(x, y) ? 0 : 255;
    }
  struct Variant {
    const char* name;
    std::vector<std::uint8_t> image;
    WORD bits;
    std::optional<std::vector<std::uint8_t>> pixels;
  };
  const Variant variants[] = {
      {"alpha_from_mask", bitmap_icon(32), 32, masked},
      {"monochrome", bitmap_icon(1), 1, std::nullopt},
      {"no_group", {}, 0, std::nullopt},
  };
  for (const auto& v : variants) {
    const std::string exe = scratch(std::string("icons\\") + v.name + ".exe");
    ASSERT_TRUE(copy_driver(exe) && replace_icon_group(exe, v.image, v.bits))
        << std::string("a copy with the icon group ") + v.name;
    const std::string out = scratch(std::string("icons\\") + v.name + ".out");
    set_env("ZOK_TEST_ICON_OUT", out);
    EXPECT_EQ(run_inner(exe, "icon"), std::optional<std::uint32_t>(0))
        << std::string("the copy with ") + v.name + " ran";
    const auto got = file_bytes(out);
    if (!v.pixels) {
      EXPECT_TRUE(got.empty()) << std::string("no default icon for ") + v.name;
      continue;
    }
    EXPECT_EQ(got, *v.pixels) << std::string("the pixels for ") + v.name;
  }
}

// Writes the default icon's RGBA bytes (32 x 32 expected) to ZOK_TEST_ICON_OUT; nothing for none.
TEST(Inner, icon) {
  const auto icon = context::load_default_window_icon();
  std::string bytes;
  if (icon) {
    EXPECT_TRUE(icon->width == SIDE && icon->height == SIDE) << "a 32 x 32 icon";
    bytes.assign(icon->rgba.begin(), icon->rgba.end());
  }
  const os::EnvValue out = os::env_read("ZOK_TEST_ICON_OUT");
  ASSERT_TRUE(out.state == os::EnvValue::text && write_text(out.value, bytes))
      << "the result written";
}

} // namespace

} // namespace wine_test

// The Qt shell's read-back of a move or resize that the window system has not carried out yet.
#include <gtest/gtest.h>

#include "pending_geometry.h"

namespace {

using Pending = shell::qt::PendingGeometry<int>;

TEST(PendingGeometry, ReadsAsAskedUntilTheSystemReportsAChange) {
  Pending p;
  EXPECT_EQ(p.read(5), 5) << "nothing asked: what the system says";
  p.ask(100, 5);
  EXPECT_EQ(p.read(5), 100) << "still where it was: the request is on its way";
  EXPECT_EQ(p.read(100), 100);
  // Done: a later return to the old place is the system's word, not a stale request.
  EXPECT_EQ(p.read(5), 5);
}

TEST(PendingGeometry, ASystemThatPlacesElsewhereIsBelieved) {
  Pending p;
  p.ask(100, 5);
  EXPECT_EQ(p.read(98), 98);
  EXPECT_EQ(p.read(5), 5);
}

TEST(PendingGeometry, ALaterRequestReplacesTheEarlierOne) {
  Pending p;
  p.ask(100, 5);
  p.ask(200, 5); // the system still reports the old place
  EXPECT_EQ(p.read(5), 200);
  // The first request's echo is where the window really is for now.
  EXPECT_EQ(p.read(100), 100);
  EXPECT_EQ(p.read(200), 200);
}

// A window manager that keeps the window where it is (a maximised one) says so in its answer.
TEST(PendingGeometry, AnAnswerToTheRequestEndsItWhereverTheWindowIs) {
  struct Case {
    const char* name;
    std::uint32_t request;
    std::uint16_t report;
    bool answers;
  };
  const Case cases[] = {
      {"a report from before the request", 700, 699, false},
      {"the report of the request itself", 700, 700, true},
      {"a later report", 700, 701, true},
      {"a later report past the 16-bit wrap", 65535, 2, true},
      {"an earlier report before the wrap", 65537, 65535, false},
  };
  for (const Case& c : cases) {
    Pending p;
    p.ask(100, 5, c.request);
    p.reported(c.report);
    EXPECT_EQ(p.read(5), c.answers ? 5 : 100) << c.name;
  }
}

TEST(PendingGeometry, ARequestNeverAnsweredStandsForASecondAtMost) {
  const auto asked_at = Pending::Clock::now();
  Pending p;
  p.ask(100, 5, 700, asked_at);
  EXPECT_EQ(p.read(5, asked_at + std::chrono::milliseconds(999)), 100);
  EXPECT_EQ(p.read(5, asked_at + std::chrono::milliseconds(1000)), 5);
  EXPECT_EQ(p.read(5, asked_at), 5) << "once over, over";
}

} // namespace

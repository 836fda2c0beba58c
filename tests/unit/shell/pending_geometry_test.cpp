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

} // namespace

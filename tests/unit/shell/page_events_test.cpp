// A page's events: held until its document listens, in emit order, across a new document, with
// the oldest dropped once too many wait.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/page_events.h"

namespace {

struct Page {
  std::vector<std::string> got;
  shell::PageEvents events{[this](const std::string& name, const std::string& json) {
    got.push_back(name + " " + json);
  }};
};

TEST(PageEvents, HeldUntilTheFirstListenThenDeliveredInOrder) {
  Page page;
  page.events.emit("zok://mode", R"({"mini":true})");
  page.events.emit("zok://snap", "false");
  EXPECT_TRUE(page.got.empty());
  page.events.listening();
  page.events.emit("zok://snap", "true");
  page.events.listening(); // a later listen of the same document sends nothing twice
  EXPECT_EQ(page.got, (std::vector<std::string>{R"(zok://mode {"mini":true})", "zok://snap false",
                                                "zok://snap true"}));
}

TEST(PageEvents, ANewDocumentGetsWhatWasSentWhileItLoaded) {
  Page page;
  page.events.listening();
  page.events.emit("zok://snap", "1");
  page.events.new_document();
  page.events.emit("zok://snap", "2");
  page.events.emit("zok://snap", "3");
  EXPECT_EQ(page.got, std::vector<std::string>{"zok://snap 1"});
  page.events.new_document(); // reloaded again before it listened: nothing is lost
  page.events.emit("zok://snap", "4");
  page.events.listening();
  EXPECT_EQ(page.got, (std::vector<std::string>{"zok://snap 1", "zok://snap 2", "zok://snap 3",
                                                "zok://snap 4"}));
}

TEST(PageEvents, AtMost256WaitAndTheOldestGoFirst) {
  Page page;
  for (int i = 0; i < 300; ++i)
    page.events.emit("zok://snap", std::to_string(i));
  EXPECT_EQ(page.events.held(), 256u);
  page.events.listening();
  ASSERT_EQ(page.got.size(), 256u);
  EXPECT_EQ(page.got.front(), "zok://snap 44");
  EXPECT_EQ(page.got.back(), "zok://snap 299");
}

} // namespace

#include "Murla/Clients/Relaunch/RelaunchClientLive.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace {

// "Restart now" ends this instance only once the new one is under way.
TEST(LiveRelaunch, QuitsOnlyWhenTheNewInstanceStarted) {
  struct Row {
    const char* program;
    int quits;
  };
  for (const Row& row : {Row{"/nonexistent/murla", 0}, Row{"/bin/true", 1}}) {
    SCOPED_TRACE(row.program);
    int quits = 0;
    const RelaunchClient client =
        liveRelaunch(QProcessEnvironment::systemEnvironment(), row.program, [&quits] { ++quits; });
    client.relaunch();
    QCoreApplication::processEvents();
    EXPECT_EQ(quits, row.quits);
  }
}

}  // namespace

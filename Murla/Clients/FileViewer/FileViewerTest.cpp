/*
 * Checks the D-Bus route of the live viewer against a fake file manager on the session bus.
 */
#include "Murla/Clients/FileViewer/FileViewer.h"

#include <gtest/gtest.h>

#include <QTest>

#include <future>

#include "TestSupport/FakeFileManager.h"
#include "TestSupport/TestStack.h"

namespace {

TEST(FileViewer, AsksTheFileManagerOnTheSessionBusWithAFileURI) {
  MURLA_REQUIRE_SESSION_BUS();
  FakeFileManager fake;
  ASSERT_TRUE(fake.isRegistered());

  const FileViewer viewer = FileViewer::live();
  // showFolder blocks until it is answered, so it runs on another thread while qWaitFor keeps this
  // thread's event loop turning.
  auto done = std::async(std::launch::async, [&] { viewer.showFolder("/tmp/refine models/ä"); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return fake.folders().size() == 1; }, 10000));
  done.get();
  EXPECT_EQ(fake.folders().value(0).toStdString(), "file:///tmp/refine%20models/%C3%A4");
}

}  // namespace

#include "Murla/Features/Settings/Views/ScrollPastControls.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <functional>

#include "TestSupport/QtTestStack.h"
#include "TestSupport/XTestInput.h"  // last: Xlib macros

namespace {
constexpr int scrollWaitMs = 5000;

// A page that scrolls, and wheel turns through the X server.
class ScrollPastControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MURLA_REQUIRE_X11();
    ASSERT_TRUE(input.available());
    page.setWidgetResizable(true);
  }

  // Puts content into the page, guards it and shows it active.
  ::testing::AssertionResult showGuardedPage() {
    page.setWidget(content);
    scrollPastUnfocusedControls(&page);
    page.setGeometry(40, 40, 300, 300);
    return showActive(&page);
  }

  XTestInput input;
  QScrollArea page;
  QWidget* content = new QWidget(&page);  // the page's widget once shown
};

// Wheel turns through the X server over each kind of control on a page that scrolls, one of them added
// after the page was set up.
TEST_F(ScrollPastControlsTest, TheWheelScrollsThePageOverAControlWithoutFocusAndTurnsTheFocusedOne) {
  auto* layout = new QVBoxLayout(content);
  auto* slider = new QSlider(Qt::Horizontal);
  slider->setRange(0, 100);
  slider->setValue(50);
  auto* picker = new QComboBox;
  picker->addItems({"one", "two", "three"});
  picker->setCurrentIndex(1);
  auto* spinBox = new QSpinBox;
  spinBox->setValue(50);
  for (QWidget* control : {static_cast<QWidget*>(slider), static_cast<QWidget*>(picker), static_cast<QWidget*>(spinBox)}) {
    layout->addSpacing(400);
    layout->addWidget(control);
  }
  ASSERT_TRUE(showGuardedPage());
  auto* late = new QDoubleSpinBox;
  late->setValue(50);
  layout->addSpacing(400);
  layout->addWidget(late);
  layout->addSpacing(400);
  // The page grown around it, settled before any point on it is taken.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        return late->isVisible() && content->height() >= layout->sizeHint().height();
      },
      scrollWaitMs));
  // The window hands its first focus to its first control.
  if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
  QScrollBar* bar = page.verticalScrollBar();

  struct Row {
    const char* name;
    QWidget* control;
    std::function<double()> value;
  };
  const Row rows[] = {
      {"a slider", slider, [&] { return double(slider->value()); }},
      {"a picker", picker, [&] { return double(picker->currentIndex()); }},
      {"a spin box", spinBox, [&] { return double(spinBox->value()); }},
      {"a spin box added later", late, [&] { return late->value(); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    page.ensureWidgetVisible(row.control, 0, 100);
    QCoreApplication::processEvents();
    const auto centre = [&] { return row.control->mapToGlobal(row.control->rect().center()); };
    const double value = row.value();
    int scrolled = bar->value();
    ASSERT_LT(scrolled, bar->maximum());
    input.wheel(centre(), -1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() != scrolled; }, scrollWaitMs)) << "the page did not scroll";
    EXPECT_EQ(row.value(), value);
    EXPECT_FALSE(row.control->hasFocus()) << "the wheel gave it the focus";

    page.ensureWidgetVisible(row.control, 0, 100);
    row.control->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return row.control->hasFocus(); }, scrollWaitMs));
    scrolled = bar->value();
    input.wheel(centre(), -1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return row.value() != value; }, scrollWaitMs)) << "the focused control kept still";
    EXPECT_EQ(bar->value(), scrolled);
    row.control->clearFocus();
  }
}

// The scroll bars are what scrolls: they keep the wheel without the focus.
TEST_F(ScrollPastControlsTest, AScrollBarInsideThePageKeepsTheWheel) {
  content->setMinimumHeight(2000);
  ASSERT_TRUE(showGuardedPage());
  QScrollBar* bar = page.verticalScrollBar();
  ASSERT_FALSE(bar->hasFocus());
  input.wheel(bar->mapToGlobal(bar->rect().center()), -1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() > 0; }, scrollWaitMs));
}
}  // namespace

#include "Murla/Features/Settings/Views/ScrollPastControls.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QChildEvent>
#include <QComboBox>
#include <QEvent>
#include <QScrollBar>
#include <QWidget>

namespace {
// The controls whose value a wheel turn changes. Read only once the widget is fully made (at its polish or
// later): while a widget is being constructed it is not yet of its final type.
bool changesWithWheel(const QObject* object) {
  if (qobject_cast<const QScrollBar*>(object)) return false;
  return qobject_cast<const QAbstractSlider*>(object) || qobject_cast<const QComboBox*>(object) ||
         qobject_cast<const QAbstractSpinBox*>(object);
}

void keepFocusFromWheel(QWidget* widget) {
  if (changesWithWheel(widget) && (widget->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus)
    widget->setFocusPolicy(Qt::StrongFocus);
}

// Watches every widget of the page: children added later are watched from their parent's ChildAdded.
class UnfocusedControlWheel : public QObject {
 public:
  explicit UnfocusedControlWheel(QWidget* page) : QObject(page) { watch(page); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::ChildAdded:
        if (QObject* child = static_cast<QChildEvent*>(event)->child(); child->isWidgetType())
          watch(static_cast<QWidget*>(child));
        break;
      case QEvent::Polish:
        keepFocusFromWheel(static_cast<QWidget*>(watched));
        break;
      case QEvent::Wheel:
        // Declined, the wheel goes on to the control's parents, and so to the page's scroll area.
        if (changesWithWheel(watched) && !static_cast<QWidget*>(watched)->hasFocus()) {
          event->ignore();
          return true;
        }
        break;
      default:
        break;
    }
    return false;
  }

 private:
  void watch(QWidget* root) {
    root->installEventFilter(this);  // installing again keeps one filter
    keepFocusFromWheel(root);
    for (QWidget* widget : root->findChildren<QWidget*>()) {
      widget->installEventFilter(this);
      keepFocusFromWheel(widget);
    }
  }
};
}  // namespace

void scrollPastUnfocusedControls(QWidget* page) { new UnfocusedControlWheel(page); }

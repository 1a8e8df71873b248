#include "Murla/Features/Settings/ModelCards/ModelCardColumn.h"

#include <QEvent>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <functional>

namespace {

// Calls back each time the owner is shown.
class ShowWatcher : public QObject {
 public:
  ShowWatcher(QWidget* owner, std::function<void()> onShown) : QObject(owner), onShown_(std::move(onShown)) {
    owner->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parent() && event->type() == QEvent::Show) onShown_();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> onShown_;
};

}  // namespace

ModelCardColumn::ModelCardColumn(QWidget* owner, QVBoxLayout* column, CommandHandler onCommand)
    : owner_(owner), column_(column), tabAnchor_(new QWidget(owner)), onCommand_(std::move(onCommand)) {
  tabAnchor_->setObjectName("cardsTabAnchor");
  tabAnchor_->setFocusPolicy(Qt::TabFocus);
  tabAnchor_->hide();
  // An order set while the settings window was still being built did not hold (its sections are made
  // before it is shown): it is made again whenever the owner is shown.
  new ShowWatcher(owner, [this] { orderTabs(); });
}

ModelCardView* ModelCardColumn::card(const std::string& key) const {
  auto row = std::find_if(rows_.begin(), rows_.end(), [&](const Row& r) { return r.key == key; });
  return row == rows_.end() ? nullptr : row->view;
}

std::vector<ModelCardView*> ModelCardColumn::cards() const {
  std::vector<ModelCardView*> views;
  for (const Row& row : rows_) views.push_back(row.view);
  return views;
}

void ModelCardColumn::setKeys(const std::vector<std::string>& keys,
                              const std::function<ModelCard(std::size_t)>& cardAt) {
  const bool sameRows = std::equal(keys.begin(), keys.end(), rows_.begin(), rows_.end(),
                                   [](const std::string& key, const Row& row) { return key == row.key; });
  if (sameRows) return;
  std::vector<Row> rows;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::string& key = keys[i];
    ModelCardView* view = card(key);
    if (!view) {
      view = new ModelCardView(cardAt(i), owner_);
      view->setObjectName(QString::fromStdString("card:" + key));
      view->setCommandHandler([this, key](ModelCardCommand c) { onCommand_(key, c); });
    }
    rows.push_back({key, view});
  }
  for (const Row& old : rows_)
    if (std::none_of(rows.begin(), rows.end(), [&](const Row& r) { return r.view == old.view; })) {
      old.view->hide();
      old.view->deleteLater();  // it may be the card whose command is being handled
    }
  for (const Row& row : rows) column_->removeWidget(row.view);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    column_->insertWidget(static_cast<int>(i), rows[i].view);
    rows[i].view->show();
  }
  rows_ = std::move(rows);
  orderTabs();
}

// A new widget joins the end of its window's tab order: each card, its download button and what follows
// the cards are moved behind the one before, starting at the anchor. Qt moves a widget without its
// children, so the button is moved on its own.
void ModelCardColumn::orderTabs() {
  QWidget* previous = tabAnchor_;
  for (const Row& row : rows_) {
    QWidget::setTabOrder(previous, row.view);
    QWidget::setTabOrder(row.view, row.view->downloadButton());
    previous = row.view->downloadButton();
  }
  for (int i = static_cast<int>(rows_.size()); i < column_->count(); ++i) {
    QWidget* widget = column_->itemAt(i)->widget();
    if (!widget || widget->focusPolicy() == Qt::NoFocus) continue;
    QWidget::setTabOrder(previous, widget);
    previous = widget;
  }
}

#pragma once
// The cards of a model list, one per key (a model's identifier), kept at the top of a column layout.
//
// setKeys makes the column show one card per key, in order: the cards of keys still shown are kept (an
// open menu stays valid), missing ones are made, and the others are hidden and deleted once the event
// loop runs (one of them may be the card whose command is being handled). A card is named "card:<key>"
// and reports its commands with its key. The owner refreshes the cards' contents itself. GUI thread only.
//
// Tab goes through the column in its order: the cards (each followed by its download button), then what
// the column holds under them ("Show more"), wherever the owner sits in its window's tab order, also for
// cards made after the window was built.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "Murla/Features/Settings/ModelCards/ModelCardView.h"

class QVBoxLayout;
class QWidget;

class ModelCardColumn {
 public:
  using CommandHandler = std::function<void(const std::string& key, ModelCardCommand command)>;

  // The cards are children of owner, laid out in column above what the column already holds.
  ModelCardColumn(QWidget* owner, QVBoxLayout* column, CommandHandler onCommand);
  ModelCardColumn(const ModelCardColumn&) = delete;  // the cards' command handlers point at this column
  ModelCardColumn& operator=(const ModelCardColumn&) = delete;

  // cardAt(i) is the first content of a card made for keys[i].
  void setKeys(const std::vector<std::string>& keys, const std::function<ModelCard(std::size_t)>& cardAt);

  // The card of a key while it is shown, else null.
  ModelCardView* card(const std::string& key) const;
  std::vector<ModelCardView*> cards() const;

 private:
  struct Row {
    std::string key;
    ModelCardView* view;
  };

  void orderTabs();

  QWidget* owner_;
  QVBoxLayout* column_;
  // A hidden widget made with the column, so it sits in the window's tab order where the owner's
  // widgets do; the cards follow it there, however late they are made. Tab never stops at it.
  QWidget* tabAnchor_;
  CommandHandler onCommand_;
  std::vector<Row> rows_;
};

#pragma once
// The cards of a model list, one per key (a model's identifier), kept at the top of a column layout.
//
// setKeys makes the column show one card per key, in order: the cards of keys still shown are kept (an
// open menu stays valid), missing ones are made, and the others are hidden and deleted once the event
// loop runs (one of them may be the card whose command is being handled). A card is named "card:<key>"
// and reports its commands with its key. The owner refreshes the cards' contents itself. GUI thread only.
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

  QWidget* owner_;
  QVBoxLayout* column_;
  CommandHandler onCommand_;
  std::vector<Row> rows_;
};

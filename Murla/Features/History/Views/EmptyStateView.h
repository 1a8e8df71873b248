#pragma once
// A notice that fills a view with nothing to show: a large glyph, a title, a description and, below
// them, any action buttons, centred. GUI thread only.
#include <QPushButton>
#include <QWidget>

#include "Murla/Features/SharedViews/Glyphs.h"

class QVBoxLayout;

class EmptyStateView : public QWidget {
 public:
  EmptyStateView(Glyph glyph, const QString& title, const QString& description, QWidget* parent = nullptr);

  // A button under the description; connect its clicked signal.
  QPushButton* addAction(const QString& title);

 private:
  QVBoxLayout* layout_;
};

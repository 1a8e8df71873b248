/*
 * Builds the whole page once, in the constructor, from top to bottom: the orb's slot, a heading
 * block of capsule tag, title and subtitle, then a block of feature rows. Equal stretches above
 * and below keep the content vertically centred however tall the page is. Each row comes from
 * featureRow, which sets a glyph beside a title and its detail. Nothing is updated after that.
 */
#include "Murla/Features/Onboarding/Views/WelcomeStep.h"

#include <QHBoxLayout>
#include <QUrl>
#include <QVBoxLayout>

#include "Murla/Features/SharedViews/AboutLinks.h"
#include "Murla/Features/SharedViews/AlwaysDark.h"
#include "Murla/Features/SharedViews/MurlaStyle.h"

namespace {

struct Feature {
  Glyph glyph;
  QString title;
  QString detail;
};

QWidget* featureRow(const Feature& feature, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  // The glyph takes no spare width and the text takes it all (stretch 1). Both are aligned to the
  // top, so a detail of several lines leaves the glyph at the height of the title.
  layout->addWidget(new BrandGlyph(feature.glyph, 16, 22, row), 0, Qt::AlignTop);
  layout->addWidget(textPair(feature.title, feature.detail, row), 1, Qt::AlignTop);
  return row;
}

}  // namespace

QString WelcomeStep::makerDetail() {
  // Only the host of the web address is shown, without its scheme or path.
  return QStringLiteral("A free freebie from ") + QUrl(QString::fromUtf8(AboutLinks::makerWebsite)).host() +
         QStringLiteral(" — a creative agency that builds for the people we want to work with.");
}

WelcomeStep::WelcomeStep(OnboardingStore store, QWidget* parent) : QWidget(parent), store_(std::move(store)) {
  setObjectName("welcomeStep");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(24);
  layout->addStretch(1);

  auto* slot = new OrbSlot(110, 8, 3.2, false, this);
  orb_ = slot->orb();
  layout->addWidget(slot);

  auto* heading = new QWidget(this);
  auto* headingLayout = new QVBoxLayout(heading);
  headingLayout->setContentsMargins(0, 0, 0, 0);
  headingLayout->setSpacing(10);
  auto* badge = new CapsuleTag("Voice → Text", heading);
  headingLayout->addWidget(badge, 0, Qt::AlignHCenter);
  auto* title = whiteText("Welcome to Murla", TextStyle::title, 1, heading, QFont::DemiBold);
  // The tighter letter spacing, half a pixel less, is set on a copy of the font, as a widget's own
  // font can only be read.
  QFont titleFont = title->font();
  titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
  title->setFont(titleFont);
  headingLayout->addWidget(title, 0, Qt::AlignHCenter);
  auto* subtitle = whiteText(
      "Hold a hotkey, speak, and your transcript pastes wherever you're typing — fully on-device.",
      TextStyle::subheadline, 0.6, heading);
  subtitle->setAlignment(Qt::AlignHCenter);
  subtitle->setWordWrap(true);
  subtitle->setFixedWidth(380);
  // Reserves the height the wrapped text needs at its fixed 380 px, so that a tight layout cannot
  // squeeze the label and cut off a line.
  subtitle->setMinimumHeight(subtitle->heightForWidth(380));
  headingLayout->addWidget(subtitle, 0, Qt::AlignHCenter);
  layout->addWidget(heading);

  auto* features = new QWidget(this);
  auto* featuresLayout = new QVBoxLayout(features);
  featuresLayout->setContentsMargins(8, 0, 8, 0);
  featuresLayout->setSpacing(10);
  for (const Feature& feature : {
           Feature{Glyph::microphone, "On-device transcription",
                   "Whisper or Parakeet runs entirely on your computer. No audio leaves the machine."},
           Feature{Glyph::wand, "Refine cleanup, optional",
                   "A local LLM strips fillers, fixes backtracks, and executes spoken commands."},
           Feature{Glyph::sparkles, "Free, made by Quarlen", makerDetail()},
       })
    featuresLayout->addWidget(featureRow(feature, features));
  layout->addWidget(features);
  layout->addStretch(1);
}

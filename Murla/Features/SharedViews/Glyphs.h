#pragma once
// Murla's one set of small symbols (radio marks, check marks, download arrows, menus, list edits …).
//
// A glyph that has a freedesktop icon name is taken from the desktop's icon theme when the theme has it,
// so it matches the rest of the desktop; every glyph also has a drawing of our own, used where the theme
// has none and wherever a glyph must carry a given tint (a theme icon keeps its own colours).
// GUI thread only.
#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QString>

class QPainter;

enum class Glyph {
  radioOff,        // an empty circle: an unselected choice
  radioOn,         // a ring with a dot: the selected choice
  checkCircle,     // a filled circle with a check mark: done, downloaded
  checkmark,       // a bare check mark
  download,        // an arrow down onto a tray
  ellipsis,        // three dots: "more"
  plus,
  minus,
  trash,
  chevronRight,
  chevronDown,
  clear,           // a circled cross: clear a field
  close,           // a bare cross
  paste,
  copy,
  play,
  stop,
  warning,         // a triangle with an exclamation mark
  info,            // a circled "i"
  star,            // a filled star
  starEmpty,       // an outlined star
  gear,
  microphone,
  keyboard,
  history,         // a clock face with an arrow
  sparkles,        // refine
  textFormat,      // transforms
  arrowUpCircle,   // update available
  document,        // a page with lines of text: a changelog, notes
  circularArrows,  // two arrows chasing each other round: repeat, refresh
  heart,           // a filled heart: support
  people,          // two people: teams, sponsors
  clock,           // a clock face: when
  textBubble,      // a speech bubble with lines of text: transcripts
  circleFill,      // a filled dot: a rating mark
  arrowDownCircle, // a circled arrow down: download
  speaker,         // a loudspeaker with sound waves
  speakerSlash,    // a loudspeaker struck through: muted
  waveform,        // vertical bars of a sound wave
  textSize,        // a large and a small letter
  loginArrow,      // a circled arrow pointing right: open at login
  taskbar,         // a screen with a bar along its bottom edge
  appearance,      // a circle, half filled: light or dark
  sun,
  moon,
  sleep,           // "z z z"
  bolt,            // a lightning bolt in a circle: fast
  pause,
  circleSlash,     // a struck-through circle: do nothing
  globe,
  accessibility,   // a person with open arms
  grid,            // four dots in a square: a choice of runtimes
  network,         // three linked nodes
  cpu,             // a chip with pins
  thermometer,
  undo,            // a circled arrow turning back
  wand,            // a magic wand with two sparks: refine
  circleDashed,    // a dashed circle: not decided yet
  tap,             // a raised finger under a ripple: tapping a key
  tapFilled,       // the same, the finger filled: tapping only
  numberSquare,    // a "#" in a rounded square: a count
};

// The freedesktop icon name of a glyph, or an empty string for a glyph the naming spec has no name for.
QString glyphThemeName(Glyph glyph);

// The theme's icon where there is one, else our drawing in tint (the palette's text colour when tint is
// invalid). Pass forceDrawn to always get our drawing, in tint.
QIcon glyphIcon(Glyph glyph, const QColor& tint = {}, bool forceDrawn = false);

// Our drawing of glyph, fitted into rect (keeping it square, centred), stroked and filled in color.
void paintGlyph(QPainter& painter, Glyph glyph, const QRectF& rect, const QColor& color);

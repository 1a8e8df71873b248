#pragma once
// The mouse wheel on a page that scrolls: over a slider, a picker or a spin box that does not have the
// keyboard focus, the wheel scrolls the page and leaves the control as it was, as desktops do; a control
// that has the focus (clicked or tabbed into) takes the wheel. Scrolling down a form therefore changes no
// setting on the way. The wheel no longer gives these controls the focus (Qt::StrongFocus where Qt would
// use Qt::WheelFocus). Scroll bars keep the wheel.
//
// Covers every such control inside page, those added after the call too, for as long as page lives.
// GUI thread only.
class QWidget;

void scrollPastUnfocusedControls(QWidget* page);

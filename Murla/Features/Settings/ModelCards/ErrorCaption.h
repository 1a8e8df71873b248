#pragma once
// The red caption under a model list that says why its last download or deletion failed: plain text
// (the message comes from a server or the file system), wrapped, in the caption font and the error red
// readable on the window in either appearance (errorTextColor), following a change of appearance.
#include <QLabel>

void styleAsErrorCaption(QLabel* label);

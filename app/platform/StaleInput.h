// Input aimed at a layout that is gone. When a change of layout puts other controls where the
// operator clicked, a click or key press made before the new layout was on the screen must not
// act on the control now in its place; one made after it appeared must act, even when it arrives
// while the program is still busy with what brought the layout.
//
// On X the server stamps every input event with its time. MarkLayoutShown asks the server for its
// time once everything painted so far has reached it, and from then on the presses (below) made
// earlier are dropped as they arrive. Without X there is no such time to compare, and the
// caller drops what is queued once it is done instead (CDialog::DiscardQueuedInput).
#pragma once

class QEvent;

namespace pictavo {

// The input a change of layout makes stale: mouse buttons, the wheel and key presses (with the
// shortcut check that comes before each). Key releases are not: a key held since before (a
// modifier, a zoom key) must still be seen to go up.
bool IsPressInput(const QEvent& event);

// Call right after the new layout has been painted. False when input cannot be told apart by its
// time here (not on X, or the server cannot be asked).
bool MarkLayoutShown();

// Whether the marks tell input apart here: the X server answers.
bool LayoutMarksWork();

}  // namespace pictavo

// Dialog templates of the Adjust sheet, built in code: the password prompt (198) and the pages
// "Flesh Tones" (106), "Advanced" (187), "Capture Type" (202), "Crop" (189) and "Framing". Each sets the
// dialog's caption (a page's caption is its tab text), font and size, and adds the controls under
// their IDs with their captions; spins are attached to their value boxes.
#pragma once

namespace pictavo {

class CDialog;

void BuildPasswordTemplate(CDialog& dialog);
void BuildColourPageTemplate(CDialog& dialog);
void BuildAdvancedPageTemplate(CDialog& dialog);
void BuildCaptureTypePageTemplate(CDialog& dialog);
void BuildCropPageTemplate(CDialog& dialog);
void BuildFramingPageTemplate(CDialog& dialog);

}  // namespace pictavo

// Modal questions to the operator: message boxes with one OK button (and later the Save As
// dialog). The test double answers from a script and records text and caption.
#pragma once

#include <string>

namespace pictavo {

class Prompter {
public:
    virtual ~Prompter() = default;
    // An empty caption shows the application name, as a box without a caption does.
    virtual void MessageBox(const std::string& text, const std::string& caption = "") = 0;
    // The same box with the information icon; doubles that do not care record it as a box.
    virtual void InformationBox(const std::string& text, const std::string& caption = "") {
        MessageBox(text, caption);
    }
};

}  // namespace pictavo

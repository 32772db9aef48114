// Modal questions to the operator: message boxes with one OK button (and later the Save As
// dialog). The test double answers from a script and records text and caption.
#pragma once

#include <optional>
#include <string>

namespace pictavo {

// The Save As file dialog as a caller sets it up.
struct SaveAsRequest {
    std::string defaultExtension;  // appended to a typed name without one; may be empty
    std::string defaultFileName;   // the name the dialog starts with; may be empty
    std::string initialFolder;     // a local folder to start in; empty: the dialog's own choice
    bool hideReadOnly = true;      // no "open as read-only" box
    bool overwritePrompt = true;   // ask before an existing file is chosen
    bool operator==(const SaveAsRequest&) const = default;
};

class Prompter {
public:
    virtual ~Prompter() = default;
    // An empty caption shows the application name, as a box without a caption does.
    virtual void MessageBox(const std::string& text, const std::string& caption = "") = 0;
    // The same box with the information icon; doubles that do not care record it as a box.
    virtual void InformationBox(const std::string& text, const std::string& caption = "") {
        MessageBox(text, caption);
    }
    // The Save As dialog: the chosen file's full local path, empty when it was cancelled.
    virtual std::optional<std::string> SaveAs(const SaveAsRequest& request) = 0;
};

}  // namespace pictavo

// Message boxes that are recorded instead of shown. A test may act while a box is "open" (the
// real box runs a nested event loop) through onBox.
#pragma once

#include "platform/Prompter.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pictavo::test {

struct ShownBox {
    std::string text;
    std::string caption;  // as passed: empty means the application name
    bool information = false;
    bool operator==(const ShownBox&) const = default;
};

class ScriptedPrompter final : public Prompter {
public:
    void MessageBox(const std::string& text, const std::string& caption = "") override {
        Record({text, caption, false});
    }
    void InformationBox(const std::string& text, const std::string& caption = "") override {
        Record({text, caption, true});
    }

    // The Save As dialog: each request is recorded; the answer is saveAsAnswer (empty: cancelled).
    std::optional<std::string> SaveAs(const SaveAsRequest& request) override {
        saveAsRequests.push_back(request);
        return saveAsAnswer;
    }

    std::vector<ShownBox> boxes;
    std::function<void(const ShownBox&)> onBox;
    std::vector<SaveAsRequest> saveAsRequests;
    std::optional<std::string> saveAsAnswer;

private:
    void Record(ShownBox box) {
        boxes.push_back(box);
        if (onBox) onBox(boxes.back());
    }
};

}  // namespace pictavo::test

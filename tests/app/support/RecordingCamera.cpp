/*
 * Plays the camera for tests: calls are logged as text lines while two 16-bit registers and a
 * small state model supply the answers. A write to the command control runs the command at once
 * and may leave an answer in one of the registers, which a later read of that control returns. A
 * command that takes a parameter finds it in the parameter register, so the parameter has to be
 * written first. The clock, prompter and beeper wrappers append to the same log, which keeps their
 * lines in order with the camera calls. The builders in expect produce the same line formats for
 * comparison.
 */
#include "support/RecordingCamera.h"

#include <cstring>

#include "camera/CameraCommands.h"

namespace pictavo::test {

// The wrappers keep a reference to this object and the raw forward pointers, so the forwarded
// objects must outlive the camera. A null pointer means record only.
RecordingCamera::RecordingCamera(Clock* forwardClock, Prompter* forwardPrompter, Beeper* forwardBeeper)
    : clock_(*this, forwardClock), prompter_(*this, forwardPrompter), beeper_(*this, forwardBeeper) {}

int RecordingCamera::Open() {
    lines_.push_back("open");
    return openResult;
}

int RecordingCamera::Close() {
    lines_.push_back("close");
    return 0;
}

// The image buffer is never written; only the result and the byte count are simulated. A failing
// imageResult reports 0 bytes.
int RecordingCamera::GetImage(void* /*dest*/, int bytes, int* bytesOut) {
    lines_.push_back("image " + std::to_string(bytes));
    if (bytesOut != nullptr) *bytesOut = imageResult == 0 ? bytes : 0;
    return imageResult;
}

int RecordingCamera::GetControlValue(unsigned id, void* out, int outBytes, int* bytesOut) {
    // As the library does: the caller's buffer is cleared and one 16-bit value lands at its start.
    uint16_t value = 0;
    // Controls other than these two read as 0.
    if (id == CAM_CTL_PARAMETER) value = parameterRegister_;
    if (id == CAM_CTL_SECOND_ANSWER) value = secondAnswerRegister_;
    // A failed read leaves bytesOut and the registers alone. An entry of 0 in getResults counts as
    // success.
    if (const auto failed = getResults.find(id); failed != getResults.end() && failed->second != 0) {
        if (out != nullptr && outBytes > 0) std::memset(out, 0, static_cast<size_t>(outBytes));
        lines_.push_back("get " + std::to_string(id) + " fail");
        return failed->second;
    }
    // Clearing first lets a caller with a 4-byte buffer read it as a whole integer on a
    // little-endian machine. A buffer under 2 bytes is left untouched.
    if (out != nullptr && outBytes >= 2) {
        std::memset(out, 0, static_cast<size_t>(outBytes));
        std::memcpy(out, &value, sizeof value);
    }
    if (bytesOut != nullptr) *bytesOut = 2;
    lines_.push_back("get " + std::to_string(id) + " -> " + std::to_string(value));
    return 0;
}

// The result from setResults is looked up last and only returned: a write set to fail is still
// logged, still changes the register and still runs its command.
int RecordingCamera::SetControlValue(unsigned id, int value, int bytes) {
    lines_.push_back("set " + std::to_string(id) + " " + std::to_string(value) + " " + std::to_string(bytes));
    writes_.emplace_back(id, value);
    // Registers hold 16 bits, so 65537 is stored as 1, while the log and writes_ keep the full
    // value.
    if (id == CAM_CTL_PARAMETER) parameterRegister_ = static_cast<uint16_t>(value);
    if (id == CAM_CTL_COMMAND) RunCommand(static_cast<uint16_t>(value));
    const auto result = setResults.find(id);
    return result == setResults.end() ? 0 : result->second;
}

// Answers are appended, so a second call for the same command queues behind what is left of the
// first.
void RecordingCamera::Script(int command, std::vector<int> answers) {
    auto& queue = scripted_[command];
    queue.insert(queue.end(), answers.begin(), answers.end());
}

void RecordingCamera::AnswerAlways(int command, int answer) { fixed_[command] = answer; }

// Reads writes_, not the transcript, so clearing the transcript does not shorten this list.
std::vector<int> RecordingCamera::Written(unsigned id) const {
    std::vector<int> values;
    for (const auto& [control, value] : writes_)
        if (control == id) values.push_back(value);
    return values;
}

// The model runs first even when its answer is replaced below, so state changes and the ready
// count happen for scripted commands too.
void RecordingCamera::RunCommand(int command) {
    // A command that answers nothing leaves the parameter register as it was.
    int answer = ModelAnswer(command);
    if (auto queue = scripted_.find(command); queue != scripted_.end() && !queue->second.empty()) {
        answer = queue->second.front();
        queue->second.pop_front();
    }
    // A fixed answer wins over a scripted one, but the scripted one has already been taken from
    // its queue.
    if (auto fixed = fixed_.find(command); fixed != fixed_.end()) answer = fixed->second;
    // A negative answer, scripted or fixed, also silences the command.
    if (answer < 0) return;
    // An answer to the parameter register overwrites the parameter written there, so a parameter
    // must be written again after such a read.
    if (AnswerControlOf(command) == CAM_CTL_SECOND_ANSWER)
        secondAnswerRegister_ = static_cast<uint16_t>(answer);
    else
        parameterRegister_ = static_cast<uint16_t>(answer);
}

// The camera's reaction to a command: a state change, or the answer it puts into a register
// (-1 when it answers nothing).
int RecordingCamera::ModelAnswer(int command) {
    CameraModel& m = model_;
    const int parameter = parameterRegister_;
    switch (command) {
    case CMD_IDENTIFY: return m.modelCode;
    case CMD_READY_QUERY:
        // Counts over the camera's whole life and is not reset. With readyAfterQueries = 3,
        // queries one and two answer 0, the third and later ones answer ready.
        ++readyQueries_;
        return (m.readyAfterQueries > 0 && readyQueries_ >= m.readyAfterQueries) ? CAM_ANSWER_READY : 0;
    // When focus is stuck, the request for automatic is swallowed without an error, and only the
    // status read shows it.
    case CMD_FOCUS_AUTO: if (!m.focusStuckManual) m.focusStatus = CAM_FOCUS_STATUS_AUTO; return -1;
    case CMD_FOCUS_MANUAL: m.focusStatus = CAM_FOCUS_STATUS_MANUAL; return -1;
    case CMD_READ_FOCUS: return m.focusStuckManual ? CAM_FOCUS_STATUS_MANUAL : m.focusStatus;
    case CMD_WB_AUTO: m.whiteBalanceStatus = CAM_WB_STATUS_AUTO; return -1;
    case CMD_WB_MODE2: m.whiteBalanceStatus = CAM_WB_STATUS_FLASH; return -1;
    case CMD_WB_HOLD: m.whiteBalanceStatus = CAM_WB_STATUS_HELD; return -1;
    case CMD_READ_WB: return m.whiteBalanceStatus;
    case CMD_AE_MANUAL: m.exposureStatus = 3; return -1;
    case CMD_READ_AE: return m.exposureStatus;
    case CMD_SHUTTER_FLASH: m.shutterStatus = 5; return -1;
    case CMD_READ_SHUTTER: return m.shutterStatus;
    case CMD_GAIN_PRESET1: m.gainStatus = 1; return -1;
    case CMD_GAIN_PRESET2: m.gainStatus = 2; return -1;
    case CMD_READ_GAIN: return m.gainStatus;
    case CMD_READ_IRIS: return m.irisStatus;
    case CMD_SET_SHARPNESS: m.apertureStatus = parameter; return -1;
    case CMD_READ_APERTURE: return m.apertureStatus;
    case CMD_SET_CHROMA: m.chromaLevel = parameter; return -1;
    case CMD_READ_CHROMA: return m.chromaLevel;
    case CMD_SET_RED_GAIN: m.redGain = parameter; return -1;
    case CMD_SET_BLUE_GAIN: m.blueGain = parameter; return -1;
    case CMD_READ_RED_GAIN: return m.redGain;
    case CMD_READ_BLUE_GAIN: return m.blueGain;
    case CMD_SET_ZOOM: m.zoomPosition = parameter; return -1;
    case CMD_READ_ZOOM: return m.zoomPosition;
    default:
        // The base code itself is excluded: base + 1 gives status 5 and base + 13 gives 17. Other
        // unknown codes change nothing and answer nothing.
        if (command > CMD_IRIS_POS_BASE && command <= CMD_IRIS_POS_BASE + 13)
            m.irisStatus = command - CMD_IRIS_POS_BASE + 4;
        return -1;
    }
}

// The own count advances even when forwarding, but TickCount reports it only without a forward
// clock.
void RecordingCamera::TranscriptClock::Sleep(uint32_t milliseconds) {
    owner_.lines_.push_back("wait " + std::to_string(milliseconds));
    now_ += milliseconds;
    if (forward_ != nullptr) forward_->Sleep(milliseconds);
}

uint64_t RecordingCamera::TranscriptClock::TickCount() {
    return forward_ != nullptr ? forward_->TickCount() : now_;
}

void RecordingCamera::TranscriptPrompter::MessageBox(const std::string& text, const std::string& caption) {
    owner_.lines_.push_back("box " + text + " | " + caption);
    if (forward_ != nullptr) forward_->MessageBox(text, caption);
}

void RecordingCamera::TranscriptPrompter::InformationBox(const std::string& text, const std::string& caption) {
    owner_.lines_.push_back("info " + text + " | " + caption);
    if (forward_ != nullptr) forward_->InformationBox(text, caption);
}

// Without a forward prompter the dialog yields no file name.
std::optional<std::string> RecordingCamera::TranscriptPrompter::SaveAs(const SaveAsRequest& request) {
    owner_.lines_.push_back("save-as " + request.defaultFileName);
    return forward_ != nullptr ? forward_->SaveAs(request) : std::nullopt;
}

void RecordingCamera::TranscriptBeeper::Beep(uint32_t frequencyHz, uint32_t milliseconds) {
    owner_.lines_.push_back("beep " + std::to_string(frequencyHz) + " " + std::to_string(milliseconds));
    if (forward_ != nullptr) forward_->Beep(frequencyHz, milliseconds);
}

namespace expect {

// The text must match what SetControlValue logs, so change both together. A one-element vector is
// returned so that Seq can join the pieces.
std::vector<std::string> Set(unsigned id, int value, int bytes) {
    return {"set " + std::to_string(id) + " " + std::to_string(value) + " " + std::to_string(bytes)};
}

std::vector<std::string> Command(int code) { return Set(CAM_CTL_COMMAND, code); }

std::vector<std::string> Param(int parameter) { return Set(CAM_CTL_PARAMETER, parameter); }

// Parameter first, because the command uses the register at the moment it is written.
std::vector<std::string> CommandWithParam(int code, int parameter) {
    return Seq(Param(parameter), Command(code));
}

// Matches successful reads only; a failed one is logged with "fail" in place of the value.
std::vector<std::string> Read(unsigned id, int answer) {
    return {"get " + std::to_string(id) + " -> " + std::to_string(answer)};
}

std::vector<std::string> Wait(uint32_t milliseconds) { return {"wait " + std::to_string(milliseconds)}; }

std::vector<std::string> Box(const std::string& text, const std::string& caption) {
    return {"box " + text + " | " + caption};
}

std::vector<std::string> InfoBox(const std::string& text, const std::string& caption) {
    return {"info " + text + " | " + caption};
}

std::vector<std::string> Beep(uint32_t frequencyHz, uint32_t milliseconds) {
    return {"beep " + std::to_string(frequencyHz) + " " + std::to_string(milliseconds)};
}

}  // namespace expect

}  // namespace pictavo::test

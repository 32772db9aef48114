// A stand-in for the five camera calls that writes every call, with its arguments, into a
// transcript, together with the waits taken through its clock (and, optionally, the message
// boxes and beeps through its prompter and beeper wrappers), so a test can compare a whole
// exchange with the camera line by line.
//
// Reads are answered by a small model of the camera's mailbox: a command code written to control
// 11 makes the model put its answer into the parameter register (control 29) or, for the ready
// query and the blue gain read, into the second answer register (control 6). Scripted answers for
// a code take precedence over the model, one per command sent, until they run out.
//
// Transcript lines:
//   open / close                 CamOpen / CamClose
//   set ID VALUE BYTES           CamSetControlValue
//   get ID -> VALUE              CamGetControlValue with a 4-byte buffer ("get ID fail" failed)
//   image BYTES                  CamGetImage
//   wait MS                      a sleep through clock()
//   box TEXT | CAPTION           a message box through prompter()
//   info TEXT | CAPTION          the same with the information icon
//   save-as NAME                 the Save As dialog through prompter(), with its default name
//   beep HZ MS                   a tone through beeper()
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "camera/CameraApi.h"
#include "camlink.h"
#include "camlink_protocol.h"
#include "platform/Beeper.h"
#include "platform/Clock.h"
#include "platform/Prompter.h"

namespace pictavo::test {

// The camera's state as far as its status queries show it.
struct CameraModel {
    int modelCode = 1135;
    int readyAfterQueries = 1;  // the n-th ready query answers 175; 0: never ready
    bool focusStuckManual = false;
    int focusStatus = 2;
    int whiteBalanceStatus = 0;
    int exposureStatus = 0;
    int shutterStatus = 0;
    int gainStatus = 0;
    int irisStatus = 0;
    int apertureStatus = 10;
    int chromaLevel = 4;
    int redGain = 120;
    int blueGain = 80;
    int zoomPosition = 0;
};

class RecordingCamera final : public CameraApi {
public:
    // Waits advance `forwardClock` too when one is given (the virtual clock double).
    explicit RecordingCamera(Clock* forwardClock = nullptr, Prompter* forwardPrompter = nullptr,
                             Beeper* forwardBeeper = nullptr);

    int Open() override;
    int Close() override;
    int GetImage(void* dest, int bytes, int* bytesOut) override;
    int GetControlValue(unsigned id, void* out, int outBytes, int* bytesOut) override;
    int SetControlValue(unsigned id, int value, int bytes) override;

    Clock& clock() { return clock_; }
    Prompter& prompter() { return prompter_; }
    Beeper& beeper() { return beeper_; }

    CameraModel& model() { return model_; }
    // The next answers to `command`, one per time it is sent; afterwards the model answers again.
    void Script(int command, std::vector<int> answers);
    // `command` answers `answer` every time.
    void AnswerAlways(int command, int answer);

    int openResult = 0;
    int imageResult = 0;
    std::map<unsigned, int> setResults;  // result of CamSetControlValue per control (default 0)
    // Result of CamGetControlValue per control (default 0); a failed read leaves the cleared
    // buffer and is written "get ID fail".
    std::map<unsigned, int> getResults;

    const std::vector<std::string>& Transcript() const { return lines_; }
    void ClearTranscript() { lines_.clear(); }
    // Control values written so far, in order, for one control.
    std::vector<int> Written(unsigned id) const;
    // Command codes written to control 11 so far.
    std::vector<int> Commands() const { return Written(11); }

private:
    class TranscriptClock final : public Clock {
    public:
        TranscriptClock(RecordingCamera& owner, Clock* forward) : owner_(owner), forward_(forward) {}
        void Sleep(uint32_t milliseconds) override;
        uint64_t TickCount() override;

    private:
        RecordingCamera& owner_;
        Clock* forward_;
        uint64_t now_ = 0;
    };
    class TranscriptPrompter final : public Prompter {
    public:
        TranscriptPrompter(RecordingCamera& owner, Prompter* forward) : owner_(owner), forward_(forward) {}
        void MessageBox(const std::string& text, const std::string& caption) override;
        void InformationBox(const std::string& text, const std::string& caption) override;
        std::optional<std::string> SaveAs(const SaveAsRequest& request) override;

    private:
        RecordingCamera& owner_;
        Prompter* forward_;
    };
    class TranscriptBeeper final : public Beeper {
    public:
        TranscriptBeeper(RecordingCamera& owner, Beeper* forward) : owner_(owner), forward_(forward) {}
        void Beep(uint32_t frequencyHz, uint32_t milliseconds) override;

    private:
        RecordingCamera& owner_;
        Beeper* forward_;
    };

    void RunCommand(int command);
    int ModelAnswer(int command);

    std::vector<std::string> lines_;
    std::vector<std::pair<unsigned, int>> writes_;
    CameraModel model_;
    std::map<int, std::deque<int>> scripted_;
    std::map<int, int> fixed_;
    uint16_t parameterRegister_ = 0;
    uint16_t secondAnswerRegister_ = 0;
    int readyQueries_ = 0;
    TranscriptClock clock_;
    TranscriptPrompter prompter_;
    TranscriptBeeper beeper_;
};

// Builders for expected transcripts, written the way the camera protocol is described.
namespace expect {
std::vector<std::string> Command(int code);
std::vector<std::string> Param(int parameter);
std::vector<std::string> CommandWithParam(int code, int parameter);
std::vector<std::string> Set(unsigned id, int value, int bytes = 4);
std::vector<std::string> Read(unsigned id, int answer);
std::vector<std::string> Wait(uint32_t milliseconds);
std::vector<std::string> Box(const std::string& text, const std::string& caption);
std::vector<std::string> InfoBox(const std::string& text, const std::string& caption);
std::vector<std::string> Beep(uint32_t frequencyHz, uint32_t milliseconds);
}  // namespace expect

// Joins transcript pieces in order: Seq(Command(9), Wait(100), Read(29, 2)).
template <typename... Parts>
std::vector<std::string> Seq(const Parts&... parts) {
    std::vector<std::string> all;
    (all.insert(all.end(), parts.begin(), parts.end()), ...);
    return all;
}

}  // namespace pictavo::test

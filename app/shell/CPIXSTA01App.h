// The application object: closes an earlier instance of the station, then runs the main dialog.
#pragma once

#include <functional>
#include <utility>

class QWidget;

namespace pictavo {

struct StationServices;

class CPIXSTA01App {
public:
    explicit CPIXSTA01App(StationServices& services) : m_services(services) {}

    // Runs the program until its main window has ended.
    void InitInstance();

    // Told the main window once it exists (message boxes are owned by it, so they stay above it).
    void SetMainWindowListener(std::function<void(QWidget*)> listener) { m_onMainWindow = std::move(listener); }

    // A running station (found by its title) is restored and asked to close, synchronously: it
    // has closed its camera and saved its settings when this returns.
    static void CloseEarlierInstance();

    // The framework's profile file; no setting is kept in it.
    static constexpr const char* kProfileName = "Tresno USB.ini";

private:
    StationServices& m_services;
    std::function<void(QWidget*)> m_onMainWindow;
};

}  // namespace pictavo

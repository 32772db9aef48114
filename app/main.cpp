// The station program: the real platform services around the main dialog, on libcamlink.
#include "camera/CamlinkCamera.h"
#include "platform/DrivePaths.h"
#include "platform/MessageBoxPrompter.h"
#include "platform/RegistryHive.h"
#include "platform/SystemClock.h"
#include "platform/SystemProcessExit.h"
#include "platform/ToneBeeper.h"
#include "shell/CPIXSTA01App.h"
#include "shell/StationServices.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    // The program lives as long as its main dialog, which a host may hide for a while.
    application.setQuitOnLastWindowClosed(false);
    pictavo::CamlinkCamera camera;
    pictavo::SystemClock clock;
    pictavo::MessageBoxPrompter prompter;
    pictavo::ToneBeeper beeper;
    pictavo::SystemProcessExit processExit;
    pictavo::RegistryHive hive(pictavo::RegistryHive::DefaultPath());
    pictavo::StationServices services{camera, clock, prompter, beeper, processExit, hive};
    pictavo::EnsureDriveC();
    pictavo::CPIXSTA01App app(services);
    app.SetMainWindowListener([&prompter](QWidget* mainWindow) { prompter.SetOwner(mainWindow); });
    app.InitInstance();
    // The main window has ended: the program ends, with success (failures end it on their own).
    return 0;
}

#pragma once

// The application: runs the main window until it closes.
class MainApp {
public:
    MainApp() = default;
    // Runs the main window modally; returns false, as the program then ends.
    bool InitInstance();
};

extern MainApp theApp;

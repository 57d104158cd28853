#pragma once

#include <string>

#include "platform/ui/Dialog.h"

// Asks for the new name of a game. Given the game's current name, the edit
// opens with it, selected and focused, so that typing replaces it. NewName is
// filled from the edit only when the user confirms with OK; it starts empty.
class Rename : public Dialog {
public:
    explicit Rename(std::string currentName = std::string());

    std::string NewName;

    bool OnInitDialog() override;

protected:
    void DoDataExchange(DataExchange& dx) override;

private:
    std::string CurrentName;
};

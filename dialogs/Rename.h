#pragma once

#include <string>

#include "platform/ui/Dialog.h"

// Asks for the new name of a game. NewName is filled from the edit only when
// the user confirms with OK; it starts empty, and the dialog does not offer
// the current name.
class Rename : public Dialog {
public:
    Rename();

    std::string NewName;

protected:
    void DoDataExchange(DataExchange& dx) override;
};

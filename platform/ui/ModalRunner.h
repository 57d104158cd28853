#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

class Dialog;

// Runs modal dialogs. The GUI installs a runner that shows a real window;
// tests install a ScriptedModalRunner that plays the user.
class ModalRunner {
public:
    virtual ~ModalRunner() = default;
    // Shows the dialog (calling its BeginModal first) and returns its result
    // once it has ended.
    virtual int Run(Dialog& dialog) = 0;
};

ModalRunner& CurrentModalRunner();
// Installs a runner (nullptr restores the default); returns the previous one.
ModalRunner* SetModalRunner(ModalRunner* runner);

// Plays the user with scripts queued per dialog template. A dialog that has
// no script, or that a script leaves open, ends as cancelled.
class ScriptedModalRunner : public ModalRunner {
public:
    using Script = std::function<void(Dialog&)>;

    ScriptedModalRunner();
    ~ScriptedModalRunner() override;

    void Expect(int templateId, Script script);
    int Run(Dialog& dialog) override;
    // Template ids of the dialogs run so far, in order.
    std::vector<int> Shown() const;

private:
    mutable std::mutex Lock;
    std::map<int, std::deque<Script>> Scripts;
    std::vector<int> ShownIds;
    ModalRunner* Previous;
};

#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/ui/DialogTemplate.h"
#include "platform/ui/ProgressBar.h"

// A control of a dialog as a plain object: its state is the truth, the view
// draws it. Every control counts its changes so that the view can redraw
// only what changed.
class Control {
public:
    explicit Control(const ControlTemplate& tmpl);
    virtual ~Control() = default;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    int GetDlgCtrlID() const { return Template.Id; }
    ControlKind Kind() const { return Template.Kind; }
    const ControlTemplate& GetTemplate() const { return Template; }
    bool HasStyle(unsigned style) const { return (Template.Style & style) != 0; }

    bool IsWindowVisible() const;
    void ShowWindow(bool show);
    // A disabled control takes neither clicks nor the focus.
    bool IsWindowEnabled() const;
    void EnableWindow(bool enable);

    std::string GetWindowText() const;
    void SetWindowText(const std::string& text);

    uint64_t ChangeCount() const { return Changes.load(std::memory_order_acquire); }

protected:
    void Changed() { Changes.fetch_add(1, std::memory_order_release); }
    mutable std::mutex Lock;

private:
    const ControlTemplate Template;
    bool Visible;
    bool Enabled;
    std::string Text;
    std::atomic<uint64_t> Changes{0};
};

// A progress bar control: the bar's state (ProgressBar) under a control id.
class ProgressBarControl : public Control, public ProgressBar {
public:
    using Control::Control;
};

class PushButton : public Control {
public:
    using Control::Control;
};

class StaticText : public Control {
public:
    using Control::Control;
};

class IconControl : public Control {
public:
    using Control::Control;
};

// An edit field. Its text is the control's window text; the selection is
// kept in characters (bytes) as [start, end).
class Edit : public Control {
public:
    using Control::Control;

    bool IsReadOnly() const { return HasStyle(ControlStyle::ReadOnly); }
    bool IsPassword() const { return HasStyle(ControlStyle::Password); }

    // end -1 selects to the end of the text.
    void SetSel(int start, int end);
    void GetSel(int& start, int& end) const;
    // Counts SetSel calls, so that a view applies each selection once.
    uint64_t SelectionCount() const;

private:
    uint64_t Selections = 0;
    int SelStart = 0;
    int SelEnd = 0;
};

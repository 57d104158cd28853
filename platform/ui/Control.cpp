/*
 * Keeps a control's visible, enabled and text state, and an edit's selection, behind one lock, so
 * that several threads can read and change them. Setters release the lock before they count the
 * change, so whoever sees the new count finds the new state in place.
 */
#include "platform/ui/Control.h"

Control::Control(const ControlTemplate& tmpl)
    : Template(tmpl), Visible(!(tmpl.Style & ControlStyle::Hidden)), Enabled(!(tmpl.Style & ControlStyle::Disabled)),
      Text(tmpl.Text)
{
}

bool Control::IsWindowVisible() const
{
    std::lock_guard<std::mutex> guard(Lock);
    return Visible;
}

void Control::ShowWindow(bool show)
{
    {
        std::lock_guard<std::mutex> guard(Lock);
        Visible = show;
    }
    Changed();
}

bool Control::IsWindowEnabled() const
{
    std::lock_guard<std::mutex> guard(Lock);
    return Enabled;
}

void Control::EnableWindow(bool enable)
{
    {
        std::lock_guard<std::mutex> guard(Lock);
        if (Enabled == enable)
            return;
        Enabled = enable;
    }
    Changed();
}

std::string Control::GetWindowText() const
{
    std::lock_guard<std::mutex> guard(Lock);
    return Text;
}

void Control::SetWindowText(const std::string& text)
{
    {
        std::lock_guard<std::mutex> guard(Lock);
        if (Text == text)
            return;
        Text = text;
    }
    Changed();
}

void Edit::SetSel(int start, int end)
{
    {
        std::lock_guard<std::mutex> guard(Lock);
        SelStart = start;
        SelEnd = end;
        // Counted even for an unchanged range, so that selecting the same text again is noticed.
        // An end of -1 is stored as it is, and GetSel returns it so.
        ++Selections;
    }
    Changed();
}

void Edit::GetSel(int& start, int& end) const
{
    std::lock_guard<std::mutex> guard(Lock);
    start = SelStart;
    end = SelEnd;
}

uint64_t Edit::SelectionCount() const
{
    std::lock_guard<std::mutex> guard(Lock);
    return Selections;
}

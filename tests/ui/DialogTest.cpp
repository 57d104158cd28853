/*
 * Drives dialogs without a real window: each dialog is built from one in-memory template, the
 * user's part is played through calls such as UserTypes and UserClicks, and the tests check
 * members, focus, messages and result. Data flows both ways between members and edit controls,
 * through UpdateData or as part of opening and accepting the dialog. The timer test passes its own
 * times in, so it needs no waiting.
 */
#include <gtest/gtest.h>

#include "platform/ui/Dialog.h"
#include "platform/ui/ModalRunner.h"

#include <chrono>
#include <vector>

namespace {

DialogTemplate TestTemplate()
{
    DialogTemplate t;
    t.Id = 900;
    t.Caption = "Test";
    // The order and styles matter to the tests: OK stands first and is a tab stop, so it gets the
    // initial focus, and as default button it answers Enter. Cancel is hidden, which the Escape
    // test relies on.
    t.Controls = {
        ControlTemplate{1, ControlKind::PushButton, "OK", 0, 0, 50, 14, ControlStyle::DefaultButton | ControlStyle::TabStop},
        ControlTemplate{2, ControlKind::PushButton, "Cancel", 0, 0, 50, 14, ControlStyle::Hidden},
        ControlTemplate{10, ControlKind::Edit, "", 0, 0, 50, 14, ControlStyle::Border},
        ControlTemplate{11, ControlKind::Edit, "", 0, 0, 50, 14, ControlStyle::Border},
    };
    return t;
}

class NumberDialog : public Dialog {
public:
    NumberDialog() : Dialog(TestTemplate())
    {
        // The handler keeps a pointer to this object, so it is valid only while the dialog lives
        // at this address.
        OnMessage(Notification::Change, 10, [this] { ++Changes; });
    }
    std::string Name;
    float Number = 0;
    int Changes = 0;

protected:
    // One routine serves both directions. The order of the calls shows in the result: control 10
    // is taken before control 11 is parsed, so a bad number leaves Name updated and Number as it
    // was.
    void DoDataExchange(DataExchange& dx) override
    {
        dx.Text(10, Name);
        dx.Text(11, Number);
    }
};

TEST(DialogNumber, FormatsWithSixSignificantDigits)
{
    // Six significant digits round 1234567 to 1.23457e+06, and they hide that 0.1f is not exactly
    // 0.1.
    const std::pair<float, const char*> cases[] = {{120.0f, "120"}, {12.5f, "12.5"}, {0.0f, "0"}, {8.0f, "8"},
                                                   {1234567.0f, "1.23457e+06"}, {0.1f, "0.1"}};
    for (const auto& [value, text] : cases)
        EXPECT_EQ(FormatDialogFloat(value), text) << value;
}

TEST(DialogNumber, ParsesDecimalNumbersWithBlanksAround)
{
    struct Case {
        const char* Text;
        bool Ok;
        float Value;
    };
    // The whole text must be one decimal number, apart from blanks around it. Hexadecimal, inf and
    // nan are refused although strtof would take them, and 1e99 is refused because it exceeds the
    // float range of about 3.4e38.
    const Case cases[] = {
        {"20", true, 20.0f},   {" \t12.5 ", true, 12.5f}, {"-3", true, -3.0f}, {"1e2", true, 100.0f},
        {"", false, 0},        {"   ", false, 0},         {"abc", false, 0},   {"12abc", false, 0},
        {"1 2", false, 0},     {"0x10", false, 0},        {"inf", false, 0},   {"nan", false, 0},
        {"1e99", false, 0},
    };
    for (const Case& c : cases) {
        float value = -1;
        EXPECT_EQ(ParseDialogFloat(c.Text, value), c.Ok) << c.Text;
        if (c.Ok)
            EXPECT_FLOAT_EQ(value, c.Value) << c.Text;
    }
}

TEST(Dialog, ABadNumberPromptsMovesTheFocusAndKeepsTheMember)
{
    MessageRecorder messages;
    NumberDialog dialog;
    dialog.Number = 7;
    dialog.Name = "before";
    // The members are set first because BeginModal fills the controls from them.
    dialog.BeginModal();
    EXPECT_EQ(dialog.GetDlgItem(11)->GetWindowText(), "7");
    EXPECT_EQ(dialog.GetFocus(), 1);  // the first control that takes the focus: OK

    dialog.GetDlgItem(10)->SetWindowText("after");
    dialog.GetDlgItem(11)->SetWindowText("x");
    EXPECT_FALSE(dialog.UpdateData(true));
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Please enter a number."});
    EXPECT_EQ(dialog.Name, "after");  // taken before the number
    EXPECT_FLOAT_EQ(dialog.Number, 7);
    EXPECT_EQ(dialog.GetFocus(), 11);
    int start = 0, end = 0;
    dialog.Item<Edit>(11).GetSel(start, end);
    // A selection from 0 to -1 is the Windows form for the whole text, so the user's next typing
    // replaces the bad entry.
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, -1);

    // OK with the bad number keeps the dialog open.
    dialog.UserClicks(IDOK);
    EXPECT_FALSE(dialog.IsEnded());
    dialog.UserTypes(11, "2.5");
    // Enter goes through the default button, so it takes the data as a click on OK does.
    dialog.UserPressesEnter();
    EXPECT_TRUE(dialog.IsEnded());
    EXPECT_EQ(dialog.GetResult(), IDOK);
    EXPECT_FLOAT_EQ(dialog.Number, 2.5f);
}

TEST(Dialog, OnlyTheUsersTypingNotifiesAChange)
{
    NumberDialog dialog;
    dialog.Name = "x";
    dialog.UpdateData(false);
    EXPECT_EQ(dialog.Changes, 0);
    dialog.UserTypes(10, "xy");
    dialog.UserTypes(10, "xy");  // no change, no notification
    EXPECT_EQ(dialog.Changes, 1);
}

TEST(Dialog, EscapeCancelsEvenWithTheCancelButtonHidden)
{
    NumberDialog dialog;
    dialog.BeginModal();
    dialog.UserPressesEscape();
    EXPECT_TRUE(dialog.IsEnded());
    EXPECT_EQ(dialog.GetResult(), IDCANCEL);
}

TEST(ScriptedModalRunner, PlaysScriptsInOrderAndCancelsWhatIsLeftOpen)
{
    // The runner must exist before DoModal, which it answers. It holds one script for template
    // 900, so the first dialog uses it up and the second is cancelled.
    ScriptedModalRunner runner;
    runner.Expect(900, [](Dialog& d) {
        d.UserTypes(11, "4");
        d.UserClicks(IDOK);
    });
    NumberDialog first;
    EXPECT_EQ(first.DoModal(), IDOK);
    EXPECT_FLOAT_EQ(first.Number, 4);
    NumberDialog second;
    EXPECT_EQ(second.DoModal(), IDCANCEL);
    EXPECT_EQ(runner.Shown(), (std::vector<int>{900, 900}));
}

} // namespace

namespace {

class TimerDialog : public Dialog {
public:
    TimerDialog() : Dialog(TestTemplate())
    {
        OnMessage(Notification::Timer, 7, [this] { Fired.push_back(Now); });
        OnMessage(Notification::Timer, 8, [this] {
            ++OnceFired;
            // The timer is killed from inside its own delivery, so RunDueTimers has to cope with
            // its timers changing while it runs.
            KillTimer(8);
        });
    }
    std::chrono::steady_clock::time_point Now;
    std::vector<std::chrono::steady_clock::time_point> Fired;
    int OnceFired = 0;
};

} // namespace

TEST(DialogTimer, IsDeliveredOncePerIntervalHoweverOftenTheViewTicksAndNotOnceKilled)
{
    using namespace std::chrono_literals;
    TimerDialog dialog;
    const auto start = std::chrono::steady_clock::time_point{} + 1h;
    dialog.SetTimer(7, 250ms, start);
    dialog.SetTimer(8, 100ms, start);
    // The view ticks about 30 times a second, then stalls for a second.
    std::vector<std::chrono::milliseconds> ticks;
    for (int ms = 33; ms <= 2000; ms += 33)
        ticks.emplace_back(ms);
    ticks.emplace_back(3000);
    ticks.emplace_back(3010);
    for (auto tick : ticks) {
        // The handler gets no time argument, so Now must be set before the timers run.
        dialog.Now = start + tick;
        dialog.RunDueTimers(dialog.Now);
    }
    // The next interval counts from the delivery, not from a fixed grid: 264, 528, 792, 1056,
    // 1320, 1584, 1848 and then 3000 ms. A 250 ms grid would fire at 759, only 231 ms after 528.
    ASSERT_EQ(dialog.Fired.size(), 8u);
    EXPECT_EQ(dialog.Fired.front(), start + 264ms);   // the first tick at or past 250 ms
    for (std::size_t i = 1; i < dialog.Fired.size(); ++i)
        EXPECT_GE(dialog.Fired[i] - dialog.Fired[i - 1], 250ms) << i;
    EXPECT_EQ(dialog.Fired.back(), start + 3000ms) << "a late tick delivers once, nothing to catch up";
    EXPECT_EQ(dialog.OnceFired, 1) << "a timer its handler killed";

    dialog.KillTimer(7);
    dialog.RunDueTimers(start + 10s);
    EXPECT_EQ(dialog.Fired.size(), 8u);
}

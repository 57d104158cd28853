// The Qt view draws a list entry's detail, tooltip and icon beside its text.
#include <QBuffer>
#include <QImage>
#include <QListWidget>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/ListBox.h"
#include "resources/ResourceIds.h"
#include "resources/Resources.h"

namespace {

// Fills the Xbox list of a main dialog with entries whose icons are raw pixels, encoded pictures,
// broken data or missing, and compares the Qt rows with what was set. Pixels, Encoded and Filled
// build the icons. Entries are changed in the ListBox, and the checks read the QListWidget only
// after Sync has brought the changes over.
std::shared_ptr<const ListIcon> Pixels(uint32_t width, uint32_t height, std::vector<uint8_t> bytes)
{
    auto icon = std::make_shared<ListIcon>();
    icon->Kind = ListIcon::Form::Rgba;
    icon->Width = width;
    icon->Height = height;
    icon->Bytes = std::move(bytes);
    return icon;
}

// Writes the image through a buffer into data, then copies the bytes into the icon. Width and
// Height are not set here, as an encoded picture carries its own size.
std::shared_ptr<const ListIcon> Encoded(ListIcon::Form form, const QImage& image, const char* format)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    auto icon = std::make_shared<ListIcon>();
    icon->Kind = form;
    icon->Bytes.assign(data.begin(), data.end());
    return icon;
}

// Four bytes for each pixel: Filled(4, ...) gives 16 bytes, just what a 2 by 2 icon needs.
std::vector<uint8_t> Filled(uint32_t pixels, std::array<uint8_t, 4> colour)
{
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < pixels; ++i)
        bytes.insert(bytes.end(), colour.begin(), colour.end());
    return bytes;
}

TEST(ListEntryLook, TheViewShowsDetailTooltipAndIcon)
{
    Dialog dialog(DialogResource(IDD_MAIN));
    QtDialogView view(dialog);
    auto& list = dynamic_cast<ListBox&>(*dialog.GetDlgItem(IDC_XBOX_LIST));
    QImage green(16, 16, QImage::Format_RGB32);
    green.fill(QColor(0, 160, 0));

    struct Case {
        const char* Text;
        const char* Detail;
        std::shared_ptr<const ListIcon> Icon;
        bool Shown;   // the icon decodes
    };
    // "Short pixels" has 12 bytes where 4 by 4 pixels need 64, and "Not a PNG" has three bytes
    // that are no picture. Both must end up without a visible icon, like the entry with none.
    const Case cases[] = {
        {"[4.4 gigs] Harbor", "Harbor Bay (MS-004)", Pixels(2, 2, Filled(4, {220, 20, 20, 255})), true},
        {"[1.0 gigs] Jade", "Jade Empire (JE-258, disc 2)", Encoded(ListIcon::Form::Png, green, "PNG"), true},
        {"[2.0 gigs] Tide", "", Encoded(ListIcon::Form::Jpeg, green, "JPG"), true},
        {"[3.0 gigs] Short pixels", "", Pixels(4, 4, Filled(3, {1, 2, 3, 255})), false},
        {"[5.0 gigs] Not a PNG", "", std::make_shared<ListIcon>(ListIcon{ListIcon::Form::Png, 0, 0, {1, 2, 3}}), false},
        {"[6.0 gigs] Plain", "", nullptr, false},
    };
    for (const Case& c : cases) {
        // The returned index is used at once, before another AddString can shift the rows.
        const int at = list.AddString(c.Text);
        list.SetItemDetail(at, c.Detail);
        list.SetItemTooltip(at, std::string(c.Text) + "\nbytes");
        list.SetItemIcon(at, c.Icon);
    }
    view.show();
    view.Sync();

    auto* widget = ControlWidget<QListWidget>(view, IDC_XBOX_LIST);
    ASSERT_EQ(widget->count(), static_cast<int>(std::size(cases)));
    const int side = widget->iconSize().height();
    for (const Case& c : cases) {
        // Looked up by text, so the check does not depend on the order in which the list keeps its
        // entries.
        const int row = list.FindText(c.Text);
        QListWidgetItem* item = widget->item(row);
        EXPECT_EQ(item->text(), QString::fromUtf8(c.Text));   // the entry's text as it is
        EXPECT_EQ(item->data(QtDialogView::EntryDetailRole).toString(), QString::fromUtf8(c.Detail)) << c.Text;
        EXPECT_EQ(item->toolTip(), QString::fromUtf8(c.Text) + QStringLiteral("\nbytes"));
        // Every row keeps the room of an icon; only a picture that decodes has colour.
        const QImage shown = item->icon().pixmap(side, side).toImage();
        ASSERT_FALSE(shown.isNull()) << c.Text;
        // The centre pixel tells the cases apart: it is transparent when no picture was drawn.
        const QColor centre = shown.pixelColor(shown.width() / 2, shown.height() / 2);
        EXPECT_EQ(centre.alpha() != 0, c.Shown) << c.Text;
    }
    const QColor harbor =
        widget->item(list.FindText("[4.4 gigs] Harbor"))->icon().pixmap(side, side).toImage().pixelColor(side / 2, side / 2);
    // Red and blue differ, so swapped colour bytes would show as (20, 20, 220) and fail.
    EXPECT_EQ(harbor, QColor(220, 20, 20));
    SaveScreenshot(view, QStringLiteral("list-entry-identity"));

    // A change reaches the one row it touches; a deleted row takes its look along.
    list.SetItemDetail(list.FindText("[2.0 gigs] Tide"), "Tide Caller (TC-007)");
    // The deletion can move other rows, so both changes are made before one Sync and Tide is
    // looked up again afterwards.
    list.DeleteString(list.FindText("[4.4 gigs] Harbor"));
    view.Sync();
    EXPECT_EQ(widget->item(list.FindText("[2.0 gigs] Tide"))->data(QtDialogView::EntryDetailRole).toString(),
              QStringLiteral("Tide Caller (TC-007)"));
    // Would fail if details stayed with a row number instead of leaving with their entry.
    for (int row = 0; row < widget->count(); ++row)
        EXPECT_NE(widget->item(row)->data(QtDialogView::EntryDetailRole).toString(), QStringLiteral("Harbor Bay (MS-004)"));
    ASSERT_EQ(widget->count(), list.GetCount());
    for (int row = 0; row < widget->count(); ++row)
        EXPECT_EQ(widget->item(row)->text().toStdString(), list.GetText(row));
}

} // namespace

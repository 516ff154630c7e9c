/*
 * Builds the fixed-size result dialog of an update check: captions with the running and latest
 * versions and their dates, a wrapped message, a clickable link label and an OK button. The caller
 * constructs it, then calls SetLatestDate and SetLatestVersion. SetLatestVersion chooses the
 * message and the link wording by comparing the given version with the running one. A click on the
 * link passes WebAddress to OpenLink, which by default goes to the desktop's URL handler. OK
 * accepts the dialog. Downloaded texts are shown as plain text and shortened to fit their labels.
 */
#include "update/Checkupdateformresultunit.h"

#include "base/ProgramIdentity.h"
#include "update/VersionPage.h"

#include <QDesktopServices>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QUrl>

namespace {

const QString kNewVersion = QStringLiteral(
    "A new version is available.\nPlease go to the following link and download the latest version!");
const QString kLatestVersion = QStringLiteral("You are running the latest version.");

// A label that reports a left click (the link).
class LinkLabel : public QLabel {
public:
    using QLabel::QLabel;
    std::function<void()> onClick;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // A click counts only when the button is released inside the label, so dragging a press
        // off the label cancels it. onClick may be empty.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick)
            onClick();
        // Passed on to QLabel so the label's normal release handling still runs.
        QLabel::mouseReleaseEvent(event);
    }
};

// Text from the page is shown as it is written, never as markup.
QLabel *makeLabel(QWidget *parent, const QString &text, QRect geometry, Qt::Alignment align = Qt::AlignLeft)
{
    auto *label = new QLabel(parent);
    // Plain text, so tags in the page's text appear literally and are never rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setGeometry(geometry);
    label->setAlignment(align | Qt::AlignVCenter);
    return label;
}

// A text from the page, cut to what the label has room for.
void setShown(QLabel *label, const QString &text)
{
    // The text is cut twice. ShownText first caps it at 40 characters, so a 50-character text
    // becomes its first 37 plus "...". elidedText then trims it further to the label's pixel
    // width, 110 for the version and date labels.
    label->setText(label->fontMetrics().elidedText(update::ShownText(text), Qt::ElideRight, label->width()));
}

} // namespace

TCheckUpdateResultForm::TCheckUpdateResultForm(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("CheckUpdateResultForm"));
    setWindowTitle(QStringLiteral("Check for Update"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                   | Qt::WindowSystemMenuHint);
    // Every child below is placed at an absolute position inside this 380 by 200 area, so changing
    // the size means moving them too.
    setFixedSize(380, 200);

    QFont bold = font();
    bold.setBold(true);
    sLabelFX1 = makeLabel(this, QStringLiteral("Current Version:"), {16, 16, 120, 22}, Qt::AlignRight);
    sLabelFX3 = makeLabel(this, QStringLiteral("Current Version"), {144, 16, 110, 22});
    sLabelFX5 = makeLabel(this, QStringLiteral("Date"), {258, 16, 110, 22});
    sLabelFX2 = makeLabel(this, QStringLiteral("Lastest Version:"), {16, 42, 120, 22}, Qt::AlignRight);
    sLabelFX4 = makeLabel(this, QStringLiteral("Lastest Version"), {144, 42, 110, 22});
    sLabelFX6 = makeLabel(this, QStringLiteral("Date"), {258, 42, 110, 22});
    // Only the captions and the two version numbers are bold; the dates stay regular.
    for (QLabel *label : {sLabelFX1, sLabelFX2, sLabelFX3, sLabelFX4})
        label->setFont(bold);

    sLabel2 = makeLabel(this, QString(), {16, 76, 348, 44});
    sLabel2->setWordWrap(true);

    auto *link = new LinkLabel(this);
    sWebLabel1 = link;
    link->setTextFormat(Qt::PlainText);
    link->setGeometry(16, 126, 348, 22);
    link->setCursor(Qt::PointingHandCursor);
    QFont underlined = font();
    underlined.setUnderline(true);
    link->setFont(underlined);
    link->setStyleSheet(QStringLiteral("color: #1a5fb4;"));
    // The lambda captures this. The label is a child of the dialog and is destroyed with it.
    link->onClick = [this] { sWebLabel1Click(); };

    sBitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    sBitBtn1->setGeometry(290, 162, 76, 26);
    sBitBtn1->setDefault(true);
    connect(sBitBtn1, &QPushButton::clicked, this, [this] { sBitBtn1Click(); });

    // The running version, and the page where every version is listed.
    sLabelFX3->setText(QString::fromLatin1(kProductVersion));
    sLabelFX5->setText(QString::fromLatin1(kReleaseDate));
    WebAddress = QString::fromLatin1(kProductPageAddress);
    sWebLabel1->setText(QStringLiteral("View Version History"));
    sWebLabel1->setToolTip(WebAddress);

    // The default opener. TCheckUpdateForm replaces it only when its own OpenLink is set.
    OpenLink = [](const QString &address) { return QDesktopServices::openUrl(QUrl(address)); };
    // Centred on the screen, whatever its owner shows.
    move(screen()->availableGeometry().center() - rect().center());
}

void TCheckUpdateResultForm::SetLatestDate(const QString &date)
{
    // The date is kept as given; only the label shows the shortened form.
    m_latestDate = date;
    setShown(sLabelFX6, date);
}

void TCheckUpdateResultForm::SetLatestVersion(const QString &version)
{
    m_latestVersion = version;
    setShown(sLabelFX4, version);
    // An exact string comparison, so a latest version of "1.2" against a running "1.2.0" is
    // reported as new.
    if (update::VersionsDiffer(version)) {
        sLabel2->setText(kNewVersion);
        // Only the link's wording changes; it still opens WebAddress.
        sWebLabel1->setText(QStringLiteral("View the New Version"));
    } else {
        sLabel2->setText(kLatestVersion);
        sWebLabel1->setText(QStringLiteral("View Version History"));
    }
}

void TCheckUpdateResultForm::sWebLabel1Click()
{
    // OpenLink may have been cleared, and its result is ignored.
    if (OpenLink)
        OpenLink(WebAddress);
}

void TCheckUpdateResultForm::sBitBtn1Click()
{
    accept();
}

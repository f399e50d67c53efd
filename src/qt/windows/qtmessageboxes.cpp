// SPDX-License-Identifier: GPL-3.0-or-later
#include "qtmessageboxes.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>
#include <algorithm>

#include "qt/windows/windowlook.h"

namespace pellix {

QString ApplicationTitleFor(const QString &fileName)
{
    // The first letter keeps its case; only the letters after it are folded.
    const QString name = fileName.section(QLatin1Char('.'), 0, 0);
    return name.left(1) + name.mid(1).toLower();
}

QString ApplicationTitle()
{
    return ApplicationTitleFor(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
}

QString BoxText(const std::string &text)
{
    const QString plain = QString::fromStdString(text);
    // An option's dashes are places where a line may break ("--" / "com3"):
    // a word joiner (U+2060, drawn as nothing) after each dash holds the
    // option together. (Qt keeps <nobr> only for whole paragraphs. The
    // box's text cannot be selected, so the joiners are never copied.)
    static const QRegularExpression option(QStringLiteral("--[A-Za-z0-9][A-Za-z0-9-]*"));
    const QString joinedDash = QStringLiteral("-") + QChar(0x2060);
    QString shown;
    qsizetype from = 0;
    for (auto match = option.globalMatch(plain); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        shown += plain.mid(from, found.capturedStart() - from);
        shown += found.captured().replace(QLatin1Char('-'), joinedDash);
        from = found.capturedEnd();
    }
    return shown + plain.mid(from);
}

QString BoxIconDrawing(QMessageBox::Icon icon)
{
    QString name;
    switch (icon) {
    case QMessageBox::Critical:
        name = QStringLiteral("dialog-error");
        break;
    case QMessageBox::Warning:
        name = QStringLiteral("dialog-warning");
        break;
    case QMessageBox::Information:
        name = QStringLiteral("dialog-information");
        break;
    case QMessageBox::Question:
        name = QStringLiteral("dialog-question");
        break;
    case QMessageBox::NoIcon:
        return {};
    }
    // Breeze (package breeze-icon-theme) draws its status icons in colour at
    // 64 pixels, which at 32 device pixels matches the style's own icons.
    // It is looked up where icon themes are installed (XDG_DATA_DIRS), not
    // made the application's icon theme: that would change the style's icons
    // at the design scale too.
    return QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                  QStringLiteral("icons/breeze/status/64/%1.svg").arg(name));
}

QPixmap SharpBoxIcon(QMessageBox::Icon icon, int size, qreal ratio)
{
    const QString drawing = BoxIconDrawing(icon);
    if (drawing.isEmpty())
        return {};
    return QIcon(drawing).pixmap(QSize(size, size), ratio);
}

namespace {

// The style's icons are bitmaps of the design scale: a scaled screen shows
// them enlarged and jagged. There the theme's drawing is drawn at the
// screen's own pixels, when it can be.
void sharpenIcon(QMessageBox &box)
{
    const qreal ratio = box.devicePixelRatio();
    const QPixmap shown = box.iconPixmap();
    if (ratio <= 1.0 || box.icon() == QMessageBox::NoIcon || shown.isNull())
        return;
    const int size = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
    const QPixmap sharp = SharpBoxIcon(box.icon(), size, ratio);
    if (sharp.isNull())
        return;
    // Onto the box's icon label itself: setIconPixmap would leave the box
    // with no icon kind, and the kind is what says an error is an error.
    for (auto *label : box.findChildren<QLabel *>())
        if (label->pixmap().cacheKey() == shown.cacheKey())
            label->setPixmap(sharp);
}

// The box is as wide as its message's first line, and its details, in a
// column that narrow, ran over five or six lines a sentence. They may take
// as much room as their longest line needs, up to kBoxDetailsColumns
// average characters and within the screen (where the icon and the margins
// need room of their own).
void widenDetails(QMessageBox &box)
{
    if (box.informativeText().isEmpty())
        return;
    const int screenRoom =
        box.screen()->availableGeometry().width() -
        4 * box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
    for (auto *label : box.findChildren<QLabel *>()) {
        if (label->text() != box.informativeText())
            continue;
        const QFontMetrics metrics(label->font());
        const int longest = metrics
                                .boundingRect(QRect(0, 0, QWIDGETSIZE_MAX, QWIDGETSIZE_MAX),
                                              Qt::TextExpandTabs, label->text())
                                .width();
        const int room =
            std::min(kBoxDetailsColumns * metrics.averageCharWidth(), std::max(screenRoom, 0));
        label->setMinimumWidth(std::min(longest, room));
    }
}

} // namespace

void PrepareBox(QMessageBox &box)
{
    // The windows' light look: under a dark desktop theme a dark box
    // between them would be a look of its own.
    box.setPalette(ClassicPalette());
    box.setWindowModality(Qt::ApplicationModal);
    sharpenIcon(box);
    widenDetails(box);
    box.adjustSize();
    CentreOnScreen(box);
}

namespace {

void runBox(QMessageBox::Icon icon, const QString &caption, const std::string &message,
            const std::string &details = {})
{
    // No parent: the box stands centred on the screen, not on a window.
    QMessageBox box(icon, caption, BoxText(message), QMessageBox::Ok);
    // The reason and what to do about it stand under the message, where
    // they are read, not behind a "Show Details..." button.
    if (!details.empty())
        box.setInformativeText(BoxText(details));
    PrepareBox(box);
    box.exec();
}

} // namespace

void QtMessageBoxes::showError(const std::string &message, const std::string &details)
{
    runBox(QMessageBox::Critical, QStringLiteral("Error"), message, details);
}

void QtMessageBoxes::showMessage(const std::string &message)
{
    runBox(QMessageBox::NoIcon, ApplicationTitle(), message);
}

void QtMessageBoxes::showDefaultError(const std::string &message)
{
    runBox(QMessageBox::Critical, ApplicationTitle(), message);
}

bool QtMessageBoxes::confirm(const std::string &message)
{
    QMessageBox box(QMessageBox::Warning, ApplicationTitle(), BoxText(message),
                    QMessageBox::Yes | QMessageBox::No);
    // Return, Escape and the close box all leave things as they are.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    PrepareBox(box);
    return box.exec() == QMessageBox::Yes;
}

} // namespace pellix

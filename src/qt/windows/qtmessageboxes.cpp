// SPDX-License-Identifier: GPL-3.0-or-later
#include "qtmessageboxes.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>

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

namespace {

void placeAndCentre(QMessageBox &box)
{
    // The windows' light look: under a dark desktop theme a dark box
    // between them would be a look of its own.
    box.setPalette(ClassicPalette());
    box.setWindowModality(Qt::ApplicationModal);
    box.adjustSize();
    CentreOnScreen(box);
}

void runBox(QMessageBox::Icon icon, const QString &caption, const std::string &message,
            const std::string &details = {})
{
    // No parent: the box stands centred on the screen, not on a window.
    QMessageBox box(icon, caption, BoxText(message), QMessageBox::Ok);
    // The reason and what to do about it stand under the message, where
    // they are read, not behind a "Show Details..." button.
    if (!details.empty())
        box.setInformativeText(BoxText(details));
    placeAndCentre(box);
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
    placeAndCentre(box);
    return box.exec() == QMessageBox::Yes;
}

} // namespace pellix

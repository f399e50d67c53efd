#include "qtmessageboxes.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTextDocument>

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
    if (!plain.contains(QLatin1String("--")))
        return plain;
    // An option's dashes are places where a line may break ("--" / "com3"):
    // the option is kept whole, in text otherwise shown as it is.
    static const QRegularExpression option(QStringLiteral("(--[A-Za-z0-9][A-Za-z0-9-]*)"));
    QString rich = Qt::convertFromPlainText(plain, Qt::WhiteSpaceNormal);
    rich.replace(option, QStringLiteral("<nobr>\\1</nobr>"));
    return rich;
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

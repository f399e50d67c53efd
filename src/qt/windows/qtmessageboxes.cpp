#include "qtmessageboxes.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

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

namespace {

void placeAndCentre(QMessageBox &box)
{
    box.setWindowModality(Qt::ApplicationModal);
    box.adjustSize();
    CentreOnScreen(box);
}

void runBox(QMessageBox::Icon icon, const QString &caption, const std::string &message,
            const std::string &details = {})
{
    // No parent: the box stands centred on the screen, not on a window.
    QMessageBox box(icon, caption, QString::fromStdString(message), QMessageBox::Ok);
    // The reason and what to do about it stand under the message, where
    // they are read, not behind a "Show Details..." button.
    if (!details.empty())
        box.setInformativeText(QString::fromStdString(details));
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
    QMessageBox box(QMessageBox::Warning, ApplicationTitle(), QString::fromStdString(message),
                    QMessageBox::Yes | QMessageBox::No);
    // Return, Escape and the close box all leave things as they are.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    placeAndCentre(box);
    return box.exec() == QMessageBox::Yes;
}

} // namespace pellix

#pragma once
// The result window of an update check: the running version and the latest
// one with their dates, what that means, and a link to the product page.
#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;

class TCheckUpdateResultForm : public QDialog {
    Q_OBJECT
public:
    explicit TCheckUpdateResultForm(QWidget *owner);

    void SetLatestDate(const QString &date);
    void SetLatestVersion(const QString &version);
    const QString &LatestDate() const { return m_latestDate; }
    const QString &LatestVersion() const { return m_latestVersion; }

    // Opens the link's address; true when something could open it.
    std::function<bool(const QString &address)> OpenLink;
    // The link was clicked with the left button.
    void sWebLabel1Click();
    void sBitBtn1Click();

    QLabel *sLabelFX1 = nullptr;  // "Current Version:"
    QLabel *sLabelFX3 = nullptr;  // running version
    QLabel *sLabelFX5 = nullptr;  // its date
    QLabel *sLabelFX2 = nullptr;  // "Lastest Version:"
    QLabel *sLabelFX4 = nullptr;  // latest version
    QLabel *sLabelFX6 = nullptr;  // its date
    QLabel *sLabel2 = nullptr;    // what the check found
    QLabel *sWebLabel1 = nullptr; // link to the product page
    QPushButton *sBitBtn1 = nullptr;
    // The link's address.
    QString WebAddress;

private:
    QString m_latestDate;
    QString m_latestVersion;
};

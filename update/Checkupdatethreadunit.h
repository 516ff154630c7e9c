#pragma once
// The update check's download: fetches the product page into
// "versiontmp.txt" in the data directory, reads the latest version and its
// release date out of it and removes the file again. The network access is
// asynchronous on the window's own thread, so nothing waits for the network.
#include "update/VersionPage.h"

#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

class TCheckUpdateThread : public QObject {
    Q_OBJECT
public:
    // The whole check ends after this long, whatever the server does.
    static constexpr int kTimeLimitMs = 15000;
    // Redirects followed, each within the same scheme or to https.
    static constexpr int kMaxRedirects = 5;

    // address: the page; tempFile: where it is kept while it is read.
    TCheckUpdateThread(QString address, QString tempFile, QObject *parent = nullptr);
    // A check still running is abandoned; its file is removed.
    ~TCheckUpdateThread() override;

    // Starts the check; finished() follows once, from the event loop, never
    // from inside this call.
    void Execute();
    void SetTimeLimit(int ms) { m_timeLimitMs = ms; }

    // The results, valid once finished() came.
    QString LatestVersion;
    QString LatestDate;
    bool Success = false;

    static QString TempFileName() { return QStringLiteral("versiontmp.txt"); }

signals:
    void finished();

private:
    void DownloadVersionInfo();
    void readSome();
    void replyFinished();
    void timeLimitReached();
    void finish(bool downloaded);
    void dropReply();

    QString m_address;
    QString m_tempFile;
    int m_timeLimitMs = kTimeLimitMs;
    QNetworkAccessManager *m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    QTimer *m_limit = nullptr;
    QFile m_file;
    qint64 m_received = 0;
    bool m_failed = false;
    bool m_done = false;
};

#include "update/Checkupdatethreadunit.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace {
// How much of the reply is held in memory before it is written out.
constexpr qint64 kReadBufferBytes = 64 * 1024;
} // namespace

TCheckUpdateThread::TCheckUpdateThread(QString address, QString tempFile, QObject *parent)
    : QObject(parent), m_address(std::move(address)), m_tempFile(std::move(tempFile))
{
}

TCheckUpdateThread::~TCheckUpdateThread()
{
    dropReply();
    if (m_file.isOpen()) {
        m_file.close();
        QFile::remove(m_tempFile);
    }
}

void TCheckUpdateThread::Execute()
{
    DownloadVersionInfo();
}

void TCheckUpdateThread::DownloadVersionInfo()
{
    m_limit = new QTimer(this);
    m_limit->setSingleShot(true);
    m_limit->setTimerType(Qt::PreciseTimer);
    connect(m_limit, &QTimer::timeout, this, &TCheckUpdateThread::timeLimitReached);
    m_limit->start(m_timeLimitMs);

    // A file left by an earlier check goes; a new one is made for this check
    // only (never one that appeared in between, nor a link to elsewhere).
    // It is read back through the same handle, so a second check at the same
    // time (the quiet one at start-up and one from the menu) cannot mix pages.
    QFile::remove(m_tempFile);
    m_file.setFileName(m_tempFile);
    const QUrl url(m_address, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https")
        || !m_file.open(QIODevice::ReadWrite | QIODevice::NewOnly)) {
        m_failed = true;
        QTimer::singleShot(0, this, [this] { finish(false); });
        return;
    }

    m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    // Always the page as it is now, never a stored copy.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    m_reply = m_network->get(request);
    m_reply->setReadBufferSize(kReadBufferBytes);
    connect(m_reply, &QIODevice::readyRead, this, &TCheckUpdateThread::readSome);
    connect(m_reply, &QNetworkReply::finished, this, &TCheckUpdateThread::replyFinished);
}

void TCheckUpdateThread::readSome()
{
    if (!m_reply || m_failed)
        return;
    const QByteArray chunk = m_reply->readAll();
    m_received += chunk.size();
    if (m_received > update::kMaxPageBytes || m_file.write(chunk) != chunk.size()) {
        m_failed = true;
        dropReply();
        finish(false);
    }
}

void TCheckUpdateThread::replyFinished()
{
    if (!m_reply)
        return;
    readSome();
    if (m_done)
        return;
    const bool downloaded = m_reply->error() == QNetworkReply::NoError;
    dropReply();
    finish(downloaded && !m_failed);
}

void TCheckUpdateThread::timeLimitReached()
{
    m_failed = true;
    dropReply();
    finish(false);
}

void TCheckUpdateThread::dropReply()
{
    if (m_limit)
        m_limit->stop();
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

void TCheckUpdateThread::finish(bool downloaded)
{
    if (m_done)
        return;
    m_done = true;
    if (downloaded && m_file.isOpen() && m_file.flush() && m_file.seek(0)) {
        const QByteArray bytes = m_file.read(update::kMaxPageBytes + 1);
        if (bytes.size() == m_received) {
            const QString page = QString::fromUtf8(bytes);
            LatestVersion = update::TrimBlanks(
                update::ExtractFromText(page, update::kVersionStartMarker, update::kEndMarker));
            LatestDate = update::TrimBlanks(
                update::ExtractFromText(page, update::kDateStartMarker, update::kEndMarker));
            Success = !LatestVersion.isEmpty() && !LatestDate.isEmpty();
        }
    }
    m_file.close();
    QFile::remove(m_tempFile);
    // Delivered from the event loop, so that whoever handles it may open
    // windows of its own without running inside the network's callbacks.
    QMetaObject::invokeMethod(this, &TCheckUpdateThread::finished, Qt::QueuedConnection);
}

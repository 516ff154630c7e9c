// GIO's application list and launching. GLib's headers come before Qt's:
// Qt's "signals" keyword would break them.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "files/OpenWith.h"

#include <QFileInfo>
#include <QMimeDatabase>

namespace files {

namespace {

// Releases the one reference a GRef holds.
struct GObjectDeleter {
    void operator()(gpointer object) const
    {
        if (object)
            g_object_unref(object);
    }
};
template <typename T> using GRef = std::unique_ptr<T, GObjectDeleter>;

// g_icon_to_string returns a newly allocated string owned by the caller, hence the g_free after
// copying it.
AppChoice choiceOf(GAppInfo *info)
{
    AppChoice choice;
    choice.id = QString::fromUtf8(g_app_info_get_id(info));
    choice.name = QString::fromUtf8(g_app_info_get_display_name(info));
    if (GIcon *icon = g_app_info_get_icon(info)) {
        gchar *text = g_icon_to_string(icon);
        choice.icon = QString::fromUtf8(text);
        g_free(text);
    }
    return choice;
}

} // namespace

QList<AppChoice> ApplicationsFor(const QString &path)
{
    // The name tells a recording's type; its content only where the name
    // does not (an empty file would read as "zero size" otherwise).
    const QMimeDatabase database;
    // The extension is tried first. Content sniffing runs only when the extension yields the
    // default type.
    QMimeType mime = database.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    if (mime.isDefault())
        mime = database.mimeTypeForFile(path, QMimeDatabase::MatchContent);
    const QByteArray type = mime.name().toUtf8();
    QString defaultId;
    // The FALSE argument means the default need not handle URIs. GRef releases the returned object
    // when the if ends.
    if (GRef<GAppInfo> fallback{g_app_info_get_default_for_type(type.constData(), FALSE)})
        defaultId = QString::fromUtf8(g_app_info_get_id(fallback.get()));
    QList<AppChoice> all;
    GList *list = g_app_info_get_all_for_type(type.constData());
    for (GList *item = list; item; item = item->next) {
        auto *info = static_cast<GAppInfo *>(item->data);
        // Entries without an id, or that GIO says should not be shown, are left out.
        if (g_app_info_get_id(info) && g_app_info_should_show(info))
            all << choiceOf(info);
    }
    // The list holds one reference per entry, dropped together with the list.
    g_list_free_full(list, g_object_unref);
    return OrderChoices(defaultId, all);
}

bool LaunchApplication(const QString &appId, const QString &path)
{
    const QByteArray id = appId.toUtf8();
    // Null when no desktop file has that id, which gives false.
    GRef<GDesktopAppInfo> info{g_desktop_app_info_new(id.constData())};
    if (!info)
        return false;
    const QByteArray file = QFileInfo(path).absoluteFilePath().toUtf8();
    GRef<GFile> gfile{g_file_new_for_path(file.constData())};
    // A one-node list on the stack pointing at the GFile, enough for a single-file launch.
    GList files{gfile.get(), nullptr, nullptr};
    GError *error = nullptr;
    const gboolean started = g_app_info_launch(G_APP_INFO(info.get()), &files, nullptr, &error);
    // The error's detail is discarded; the caller gets only the boolean.
    if (error)
        g_error_free(error);
    return started;
}

} // namespace files

#include "webdavtarget.h"

#include "davconnection.h"
#include "foldertarget.h"

#include <QUrl>
#include <QUuid>
#include <QXmlStreamReader>

namespace {

const QByteArray listBody = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                            "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:resourcetype/></d:prop></d:propfind>";

QString encodedPath(const QString &path)
{
    QStringList parts;
    for (const QString &part : path.split(QLatin1Char('/'))) {
        // Item paths come from the sync items themselves: nothing may lead
        // out of the folder.
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            throw SyncTargetError(SyncFault::Other, QStringLiteral("Not an item name: %1").arg(path));
        parts.append(QString::fromLatin1(QUrl::toPercentEncoding(part)));
    }
    return parts.join(QLatin1Char('/'));
}

QString parentUrl(const QString &url)
{
    const qsizetype end = url.endsWith(QLatin1Char('/')) ? url.size() - 1 : url.size();
    return url.left(url.lastIndexOf(QLatin1Char('/'), end - 1) + 1);
}

// The names of the plain items of a PROPFIND multistatus; the folder itself
// and the folders in it are left out.
QStringList itemNames(const QByteArray &multistatus, const QString &what)
{
    QStringList names;
    QXmlStreamReader xml(multistatus);
    QString href;
    bool collection = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.namespaceUri() != QLatin1String("DAV:"))
            continue;
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("response")) {
                href.clear();
                collection = false;
            } else if (xml.name() == QLatin1String("href")) {
                href = xml.readElementText().trimmed();
            } else if (xml.name() == QLatin1String("collection")) {
                collection = true;
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("response") && !collection) {
            const QString path = QUrl::fromPercentEncoding(QUrl(href).path(QUrl::FullyEncoded).toUtf8());
            const QString name = path.section(QLatin1Char('/'), -1);
            if (!name.isEmpty() && !FolderTarget::isTemporaryName(name))
                names.append(name);
        }
    }
    if (xml.hasError())
        throw SyncTargetError(
            SyncFault::Other,
            QStringLiteral("%1: the server's listing cannot be read: %2").arg(what, xml.errorString()));
    names.sort();
    return names;
}

[[noreturn]] void unexpected(const DavRequest &request, long status)
{
    throw SyncTargetError(SyncFault::Other, QStringLiteral("%1 %2: the server answered %3")
                                                .arg(QString::fromLatin1(request.method), request.url)
                                                .arg(status));
}

} // namespace

WebDavTarget::WebDavTarget(const QString &address, WebDavOptions options)
    : m_address(QUrl(address).toString(QUrl::RemoveUserInfo))
    , m_connection(std::make_unique<DavConnection>(std::move(options)))
{
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw SyncTargetError(SyncFault::Other, QStringLiteral("Not a WebDAV address: %1").arg(address));
    m_base = url.toString(QUrl::FullyEncoded | QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
    while (m_base.endsWith(QLatin1Char('/')))
        m_base.chop(1);
}

WebDavTarget::~WebDavTarget() = default;

QString WebDavTarget::description() const
{
    return m_address;
}

qint64 WebDavTarget::requestCount() const
{
    return m_connection->requestCount();
}

std::optional<ServerCertificate> WebDavTarget::refusedCertificate() const
{
    return m_connection->refusedCertificate();
}

QString WebDavTarget::itemUrl(const QString &path) const
{
    return m_base + QLatin1Char('/') + encodedPath(path);
}

QString WebDavTarget::temporaryUrl(const QString &path) const
{
    return parentUrl(itemUrl(path)) + QStringLiteral(".clipnest-") + QUuid::createUuid().toString(QUuid::Id128) +
           QStringLiteral(".tmp");
}

std::optional<QByteArray> WebDavTarget::read(const QString &path)
{
    const DavRequest request{"GET", itemUrl(path), {}, {}, false};
    DavResponse response = m_connection->perform(request);
    if (response.status == 404 || response.status == 410)
        return std::nullopt;
    if (response.status != 200)
        unexpected(request, response.status);
    return std::move(response.body);
}

long WebDavTarget::makeOneFolder(const DavRequest &request)
{
    try {
        return m_connection->perform(request).status;
    } catch (const SyncTargetError &error) {
        // Apache refuses a folder that another writer made a moment before.
        if (error.fault() != SyncFault::Refused)
            throw;
        const DavRequest probe{
            "PROPFIND", request.url, {"Depth: 0", "Content-Type: application/xml; charset=utf-8"}, listBody, true};
        if (m_connection->perform(probe).status != 207)
            throw;
        return 405;
    }
}

void WebDavTarget::makeFolder(const QString &folderUrl, int depth)
{
    const DavRequest request{"MKCOL", folderUrl, {}, {}, false};
    long status = makeOneFolder(request);
    // "https://host/" is as high as folders go.
    const qsizetype rootLength = m_base.section(QLatin1Char('/'), 0, 2).size() + 1;
    if (status == 409 && depth < 32 && parentUrl(folderUrl).size() > rootLength) {
        makeFolder(parentUrl(folderUrl), depth + 1);
        status = makeOneFolder(request);
    }
    // 405: the folder is there already, perhaps made by another computer.
    if (status != 201 && status != 405)
        unexpected(request, status);
}

void WebDavTarget::upload(const QString &url, const QByteArray &bytes)
{
    const DavRequest request{"PUT", url, {"Content-Type: application/octet-stream"}, bytes, true};
    long status = m_connection->perform(request).status;
    if (status == 409 || status == 404) {
        makeFolder(parentUrl(url), 0);
        status = m_connection->perform(request).status;
    }
    if (status != 200 && status != 201 && status != 204)
        unexpected(request, status);
}

void WebDavTarget::removeQuietly(const QString &url)
{
    try {
        m_connection->perform({"DELETE", url, {}, {}, false});
    } catch (const SyncTargetError &) {
        // A temporary left behind is never listed and harms nothing.
    }
}

bool WebDavTarget::moveInPlace(const QString &from, const QString &path, const QByteArray &bytes, bool overwrite)
{
    const DavRequest request{"MOVE",
                             from,
                             {"Destination: " + itemUrl(path).toUtf8(), overwrite ? "Overwrite: T" : "Overwrite: F"},
                             {},
                             false};
    const DavResponse response = m_connection->perform(request);
    // Servers check that the name is free and then rename, as two steps
    // (Apache's mod_dav does): a writer racing for the same name may have
    // replaced the item in between. The one whose bytes are there has won.
    if (response.status == 201 || response.status == 204)
        return overwrite || read(path) == bytes;
    // When an answer was lost and the move was sent again (by us or by libcurl
    // on a new connection), the first move may have gone through: the item
    // then holds these very bytes.
    if ((response.status == 404 || response.status == 412) && read(path) == bytes) {
        removeQuietly(from);
        return true;
    }
    if (response.status == 412 && !overwrite) {
        removeQuietly(from);
        return false;
    }
    removeQuietly(from);
    unexpected(request, response.status);
}

void WebDavTarget::write(const QString &path, const QByteArray &bytes)
{
    const QString temporary = temporaryUrl(path);
    upload(temporary, bytes);
    moveInPlace(temporary, path, bytes, true);
}

bool WebDavTarget::writeNew(const QString &path, const QByteArray &bytes)
{
    const QString temporary = temporaryUrl(path);
    upload(temporary, bytes);
    return moveInPlace(temporary, path, bytes, false);
}

QStringList WebDavTarget::list(const QString &folder)
{
    const QString url = folder.isEmpty() ? m_base + QLatin1Char('/') : itemUrl(folder) + QLatin1Char('/');
    const DavRequest request{
        "PROPFIND", url, {"Depth: 1", "Content-Type: application/xml; charset=utf-8"}, listBody, true};
    const DavResponse response = m_connection->perform(request);
    if (response.status == 404)
        return {};
    if (response.status != 207)
        unexpected(request, response.status);
    return itemNames(response.body, QStringLiteral("PROPFIND %1").arg(url));
}

void WebDavTarget::remove(const QString &path)
{
    const DavRequest request{"DELETE", itemUrl(path), {}, {}, false};
    const long status = m_connection->perform(request).status;
    if (status != 200 && status != 202 && status != 204 && status != 404)
        unexpected(request, status);
}

std::unique_ptr<SyncTarget> makeSyncTarget(const QString &address, const QString &user, const QString &password,
                                           const QString &acceptedPin)
{
    const QString scheme = QUrl(address).scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        // "https://user:password@host/folder" names the account too.
        const QUrl url(address);
        WebDavOptions options;
        options.user = user.isEmpty() ? url.userName() : user;
        options.password = user.isEmpty() ? url.password() : password;
        options.acceptedPin = acceptedPin;
        return std::make_unique<WebDavTarget>(address, std::move(options));
    }
    if (scheme == QLatin1String("file"))
        return std::make_unique<FolderTarget>(QUrl(address).toLocalFile());
    return std::make_unique<FolderTarget>(address);
}

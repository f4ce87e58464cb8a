#include "clipparser.h"
#include "loopbackserver.h"
#include "pictureaddress.h"
#include "picturefetcher.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

const QByteArray Gif =
    QByteArray::fromHex("47494638396101000100800000000000ffffff21f90401000000002c000000000100010000020144003b");
const QByteArray Png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(40, 'p');

QByteArray Bytes(const std::string &text)
{
    return QByteArray::fromStdString(text);
}

QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Addresses and names, and real downloads from a server on 127.0.0.1.
class PictureFetcherTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void splitAddress_data();
    void splitAddress();
    void localName_data();
    void localName();

    void download_data();
    void download();
    void refererIsThePage_data();
    void refererIsThePage();
    void typedNameNeverReplacesAnother();
    void silentServerEndsWithinTheTimeOut();
    void refusedConnectionFails();
    void localPictureOfALocalPage_data();
    void localPictureOfALocalPage();
    void webPageNeverReachesLocalFiles_data();
    void webPageNeverReachesLocalFiles();
    void captureEndsWhenCancelledOrPastItsDeadline_data();
    void captureEndsWhenCancelledOrPastItsDeadline();
    void failedWriteIsAFailedPicture_data();
    void failedWriteIsAFailedPicture();
    void missingLocalFileFails();
    void fragmentPicturesFetchedAndReferenced();
    void relativePicturesAgainstBothBases();
    void severalAtOnceGiveTheSameResultAsOneByOne();

private:
    QString dayFolder() const { return m_dir->path() + QStringLiteral("/day"); }
    QString imagesFolder() const { return dayFolder() + QStringLiteral("/images/"); }
    QByteArray address(const QByteArray &path) const { return m_server->base().toUtf8() + path; }
    CaptureContext context(int maxParallel = 8) const;

    std::unique_ptr<LoopbackServer> m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    FetchOptions m_options;
};

void PictureFetcherTest::initTestCase()
{
    m_server = std::make_unique<LoopbackServer>();
    QVERIFY(m_server->port() != 0);
    m_server->serve("/logo.gif", Gif);
    m_server->serve("/a/logo.gif", Png);
    m_server->serve("/a.jpg?w=100", Png);
    m_server->serve("/getimage?id=5", Gif);
    m_server->fail("/missing.gif", 404);
    m_server->fail("/broken.gif", 500);
    m_server->redirect("/moved.gif", "/logo.gif");
    m_server->redirect("/to-ftp.gif", "ftp://127.0.0.1/logo.gif");
    m_server->redirect("/loop.gif", "/loop.gif");
    m_server->serve("/big.png", QByteArray(4096, 'b'));
    m_server->serveStreamed("/big-streamed.png", QByteArray(4096, 'b'));
    m_server->serveStreamed("/streamed.png", Png);
    m_server->stayQuiet("/silent.gif");
}

void PictureFetcherTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("day/images")));
    m_options = FetchOptions();
    m_options.connectTimeoutMs = 2000;
    m_options.totalTimeoutMs = 5000;
    m_options.maxBytes = 1024;
}

CaptureContext PictureFetcherTest::context(int maxParallel) const
{
    CaptureContext context;
    const std::string folder = dayFolder().toStdString();
    context.dayFolder = [folder] { return folder; };
    context.fetch = m_options;
    context.fetch.maxParallel = maxParallel;
    return context;
}

void PictureFetcherTest::splitAddress_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("port");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("lastSegment");

    QTest::newRow("http") << QByteArray("http://host/dir/a.gif?x=1") << 1 << QByteArray("host") << QByteArray("80")
                          << QByteArray("/dir/a.gif?x=1") << QByteArray("a.gif?x=1");
    QTest::newRow("http with port") << QByteArray("http://host:8080/a.gif") << 1 << QByteArray("host")
                                    << QByteArray("8080") << QByteArray("/a.gif") << QByteArray("a.gif");
    QTest::newRow("https") << QByteArray("https://host/a.gif") << 3 << QByteArray("host") << QByteArray("443")
                           << QByteArray("/a.gif") << QByteArray("a.gif");
    QTest::newRow("no slash after the host")
        << QByteArray("http://host") << 1 << QByteArray() << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("local file") << QByteArray("file:///srv/p/a.png") << 2 << QByteArray() << QByteArray()
                                << QByteArray("/srv/p/a.png") << QByteArray("a.png");
    QTest::newRow("escaped local file") << QByteArray("file:///srv/a%20b.png") << 2 << QByteArray() << QByteArray()
                                        << QByteArray("/srv/a b.png") << QByteArray("a%20b.png");
    QTest::newRow("local file with backslashes")
        << QByteArray("file:///D:\\pics\\a.png") << 2 << QByteArray() << QByteArray() << QByteArray("/D:\\pics\\a.png")
        << QByteArray("a.png");
    QTest::newRow("IPv6 literal") << QByteArray("http://[::1]:8766/a.png") << 1 << QByteArray("[::1]")
                                  << QByteArray("8766") << QByteArray("/a.png") << QByteArray("a.png");
    QTest::newRow("credentials") << QByteArray("https://u:p%3A@host/a:b/c.png") << 3 << QByteArray("host")
                                 << QByteArray("443") << QByteArray("/a:b/c.png") << QByteArray("c.png");
    QTest::newRow("port out of range") << QByteArray("http://host:65536/a.gif") << 1 << QByteArray() << QByteArray()
                                       << QByteArray("/a.gif") << QByteArray("a.gif");
    QTest::newRow("upper-case scheme") << QByteArray("HTTP://host/a.gif") << 0 << QByteArray() << QByteArray()
                                       << QByteArray() << QByteArray();
}

void PictureFetcherTest::splitAddress()
{
    QFETCH(QByteArray, address);
    const AddressParts parts = SplitAddress(address.toStdString());
    QTEST(parts.kind, "kind");
    QTEST(Bytes(parts.host), "host");
    QTEST(Bytes(parts.port), "port");
    QTEST(Bytes(parts.path), "path");
    QTEST(Bytes(parts.lastSegment), "lastSegment");
}

void PictureFetcherTest::localName_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("stem");
    QTest::addColumn<QByteArray>("extension");

    QTest::newRow("plain") << QByteArray("http://h/logo.gif") << QByteArray("logo") << QByteArray(".gif");
    QTest::newRow("forbidden characters")
        << QByteArray("http://h/a:b*d.gif") << QByteArray("a-b-d") << QByteArray(".gif");
    QTest::newRow("no extension") << QByteArray("http://h/getimage?id=5") << QByteArray("getimage-id=5")
                                  << QByteArray();
    QTest::newRow("query after the extension")
        << QByteArray("https://h/a.jpg?w=100") << QByteArray("a-w=100") << QByteArray(".jpg");
    QTest::newRow("colon after the dot") << QByteArray("http://h/a.b:c") << QByteArray("a.b-c") << QByteArray();
    QTest::newRow("stem ends at the first copy of the extension")
        << QByteArray("http://h/a.gif.gif") << QByteArray("a") << QByteArray(".gif");
    QTest::newRow("local file") << QByteArray("file:///D:\\pics\\x.y.png") << QByteArray("x.y") << QByteArray(".png");
    QTest::newRow("escaped local file") << QByteArray("file:///p/a%20b.png") << QByteArray("a b") << QByteArray(".png");
    QTest::newRow("control characters") << QByteArray("http://h/a\x01\x7F b.png") << QByteArray("a-- b")
                                        << QByteArray(".png");
    QTest::newRow("bytes that are no UTF-8")
        << QByteArray("http://h/\xC3(\xFF.png") << QByteArray("-(-") << QByteArray(".png");
    QTest::newRow("forbidden characters in the extension")
        << QByteArray("http://h/a.x<|>") << QByteArray("a") << QByteArray(".x---");
    QTest::newRow("no extension that long")
        << QByteArray("http://h/a." + QByteArray(40, 'x')) << "a." + QByteArray(40, 'x') << QByteArray();
}

void PictureFetcherTest::localName()
{
    QFETCH(QByteArray, address);
    const PictureName name = LocalPictureName(SplitAddress(address.toStdString()));
    QTEST(Bytes(name.stem), "stem");
    QTEST(Bytes(name.extension), "extension");
}

void PictureFetcherTest::download_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("fileName"); // empty: the picture fails
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("picture") << QByteArray("/logo.gif") << QByteArray("logo.gif") << Gif;
    QTest::newRow("query string") << QByteArray("/a.jpg?w=100") << QByteArray("a-w=100.jpg") << Png;
    QTest::newRow("no extension") << QByteArray("/getimage?id=5") << QByteArray("getimage-id=5") << Gif;
    QTest::newRow("without length") << QByteArray("/streamed.png") << QByteArray("streamed.png") << Png;
    QTest::newRow("redirect") << QByteArray("/moved.gif") << QByteArray("moved.gif") << Gif;
    QTest::newRow("not found") << QByteArray("/missing.gif") << QByteArray() << QByteArray();
    QTest::newRow("server error") << QByteArray("/broken.gif") << QByteArray() << QByteArray();
    QTest::newRow("redirect to ftp refused") << QByteArray("/to-ftp.gif") << QByteArray() << QByteArray();
    QTest::newRow("endless redirects") << QByteArray("/loop.gif") << QByteArray() << QByteArray();
    QTest::newRow("over the size cap") << QByteArray("/big.png") << QByteArray() << QByteArray();
    QTest::newRow("over the size cap without length")
        << QByteArray("/big-streamed.png") << QByteArray() << QByteArray();
}

void PictureFetcherTest::download()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, fileName);
    QFETCH(QByteArray, content);

    const std::string local = FetchPicture(address(path).toStdString(), dayFolder().toStdString(), m_options);
    if (fileName.isEmpty()) {
        QCOMPARE(Bytes(local), QByteArray());
        QVERIFY2(QDir(imagesFolder()).isEmpty(), "a failed picture leaves no file");
    } else {
        QCOMPARE(QString::fromStdString(local), imagesFolder() + QString::fromUtf8(fileName));
        QCOMPARE(ReadFile(imagesFolder() + QString::fromUtf8(fileName)), content);
    }
}

void PictureFetcherTest::refererIsThePage_data()
{
    QTest::addColumn<QByteArray>("page"); // BASE stands for the server, HOST for its host and port
    QTest::addColumn<bool>("stored");

    QTest::newRow("the page") << QByteArray("BASE/a/page.html") << true;
    QTest::newRow("without its fragment") << QByteArray("BASE/a/page.html#top") << true;
    QTest::newRow("without credentials") << QByteArray("http://u:p@HOST/a/page.html") << true;
    QTest::newRow("another page") << QByteArray("BASE/b/page.html") << false;
    QTest::newRow("no page") << QByteArray() << false;
}

void PictureFetcherTest::refererIsThePage()
{
    QFETCH(QByteArray, page);
    QFETCH(bool, stored);
    LoopbackServer guarded;
    guarded.serve("/hot.png", Png);
    const QByteArray base = guarded.base().toUtf8();
    guarded.requireHeader("Referer", base + "/a/page.html");
    guarded.requireHeader("User-Agent", "Mozilla/5.0 (X11; Linux x86_64; rv:140.0) Gecko/20100101 Firefox/140.0");
    page.replace("BASE", base).replace("HOST", base.mid(int(qstrlen("http://"))));

    const QByteArray clip =
        "Version:0.9\r\nSourceURL:" + page + "\r\n<html><body><img src=\"" + base + "/hot.png\"></body></html>";
    const ClipParts parts = ParseClip(clip.toStdString(), context());
    QCOMPARE(Bytes(parts.body), stored ? QByteArray("<body><img src=\"images/hot.png\"></body>")
                                       : QByteArray("<body><img src=\"images/\"></body>"));
    QCOMPARE(guarded.requestCount(), 1);
}

void PictureFetcherTest::typedNameNeverReplacesAnother()
{
    m_server->serve("/typed", Png, "image/webp");
    {
        QFile other(imagesFolder() + QStringLiteral("typed.webp"));
        QVERIFY(other.open(QIODevice::WriteOnly) && other.write("other") == 5);
    }
    const QString local =
        QString::fromStdString(FetchPicture(address("/typed").toStdString(), dayFolder().toStdString(), m_options));
    QVERIFY2(QRegularExpression(QStringLiteral("/typed\\d{1,3}\\.webp$")).match(local).hasMatch(), qPrintable(local));
    QCOMPARE(ReadFile(local), Png);
    QCOMPARE(ReadFile(imagesFolder() + QStringLiteral("typed.webp")), QByteArray("other"));
    QCOMPARE(QDir(imagesFolder()).entryList(QDir::Files).size(), 2);
}

void PictureFetcherTest::silentServerEndsWithinTheTimeOut()
{
    m_options.totalTimeoutMs = 500;
    QElapsedTimer timer;
    timer.start();
    const std::string local = FetchPicture(address("/silent.gif").toStdString(), dayFolder().toStdString(), m_options);
    QVERIFY(local.empty());
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(QDir(imagesFolder()).isEmpty());
}

void PictureFetcherTest::refusedConnectionFails()
{
    quint16 closedPort = 0;
    {
        LoopbackServer gone;
        closedPort = gone.port();
    }
    const std::string address = "http://127.0.0.1:" + std::to_string(closedPort) + "/logo.gif";
    QVERIFY(FetchPicture(address, dayFolder().toStdString(), m_options).empty());
    QVERIFY(QDir(imagesFolder()).isEmpty());
}

void PictureFetcherTest::localPictureOfALocalPage_data()
{
    QTest::addColumn<QByteArray>("reference"); // PAGE stands for the page's folder
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("stored"); // the stored file's name, or empty

    QTest::newRow("absolute") << QByteArray("file://PAGE/pics/a.png") << QByteArray("<img src=\"images/a.png\">")
                              << QByteArray("a.png");
    QTest::newRow("relative to the page")
        << QByteArray("pics/a.png") << QByteArray("<img src=\"images/a.png\">") << QByteArray("a.png");
    QTest::newRow("escaped name") << QByteArray("pics/a%20b.png") << QByteArray("<img src=\"images/a b.png\">")
                                  << QByteArray("a b.png");
    QTest::newRow("private file") << QByteArray("pics/private.png") << QByteArray("<img src=\"images/private.png\">")
                                  << QByteArray("private.png");
    QTest::newRow("folder") << QByteArray("file://PAGE/pics/") << QByteArray("<img src=\"images/\">") << QByteArray();
    QTest::newRow("pipe") << QByteArray("pics/pipe") << QByteArray("<img src=\"images/\">") << QByteArray();
    QTest::newRow("relative file address")
        << QByteArray("file://pics/a.png") << QByteArray("<img src=\"images/\">") << QByteArray();
    QTest::newRow("missing") << QByteArray("pics/none.png") << QByteArray("<img src=\"images/\">") << QByteArray();
}

void PictureFetcherTest::localPictureOfALocalPage()
{
    QFETCH(QByteArray, reference);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, stored);
    const QString pics = m_dir->path() + QStringLiteral("/pics/");
    QVERIFY(QDir().mkpath(pics));
    for (const char *name : {"a.png", "a b.png", "private.png"}) {
        QFile file(pics + QLatin1String(name));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(Png) == Png.size());
    }
    QVERIFY(::chmod(QFile::encodeName(pics + QStringLiteral("private.png")).constData(), 0600) == 0);
    QVERIFY(::mkfifo(QFile::encodeName(pics + QStringLiteral("pipe")).constData(), 0644) == 0);

    const QByteArray page = QFile::encodeName(m_dir->path());
    const QByteArray clip = "Version:0.9\r\nSourceURL:file://" + page + "/page.html\r\n<html><body><img src=\"" +
                            QByteArray(reference).replace("PAGE", page) + "\"></body></html>";
    QElapsedTimer timer;
    timer.start();
    const ClipParts parts = ParseClip(clip.toStdString(), context());
    QVERIFY(timer.elapsed() < 3000); // a pipe never holds the capture up
    QCOMPARE(Bytes(parts.body), "<body>" + body + "</body>");
    const QStringList files = QDir(imagesFolder()).entryList(QDir::Files | QDir::System);
    if (stored.isEmpty()) {
        QVERIFY2(files.isEmpty(), qPrintable(files.join(QLatin1Char(','))));
        return;
    }
    QCOMPARE(files, QStringList{QString::fromUtf8(stored)});
    QCOMPARE(ReadFile(imagesFolder() + QString::fromUtf8(stored)), Png);
    // Never readable by more people than the original.
    const QFile::Permissions original = QFile::permissions(pics + QString::fromUtf8(stored));
    const QFile::Permissions copy = QFile::permissions(imagesFolder() + QString::fromUtf8(stored));
    QCOMPARE(copy & ~original, QFile::Permissions());
}

void PictureFetcherTest::webPageNeverReachesLocalFiles_data()
{
    QTest::addColumn<QByteArray>("reference");

    QTest::newRow("passwords") << QByteArray("file:///etc/passwd");
    QTest::newRow("shadow") << QByteArray("file:///etc/shadow");
    QTest::newRow("environment") << QByteArray("file:///proc/self/environ");
    QTest::newRow("user's private file") << QByteArray("file://PRIVATE");
    QTest::newRow("upper-case scheme") << QByteArray("FILE:///etc/passwd");
    QTest::newRow("single quotes") << QByteArray("'file:///etc/passwd'");
    QTest::newRow("relative to the working folder") << QByteArray("file://.secret");
    QTest::newRow("up from the working folder") << QByteArray("file://../../etc/group");
    QTest::newRow("through the base") << QByteArray("x.png\"><base href=\"file:///etc/");
}

void PictureFetcherTest::webPageNeverReachesLocalFiles()
{
    QFETCH(QByteArray, reference);
    const QString privateFile = m_dir->path() + QStringLiteral("/private.txt");
    {
        QFile file(privateFile);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("secret") == 6);
    }
    QVERIFY(QFile::setPermissions(privateFile, QFile::ReadOwner | QFile::WriteOwner));
    reference.replace("PRIVATE", QFile::encodeName(privateFile));
    const QByteArray quoted = reference.startsWith('\'') ? reference : "\"" + reference + "\"";
    const QByteArray clip = "Version:0.9\r\nSourceURL:" + address("/a/page.html") +
                            "\r\n<html><body><img src=" + quoted + "></body></html>";
    const std::string body = ParseClip(clip.toStdString(), context()).body;
    QVERIFY2(QRegularExpression(QStringLiteral("src=[\"']images/[\"']")).match(QString::fromStdString(body)).hasMatch(),
             body.c_str());
    QVERIFY2(QDir(imagesFolder()).isEmpty(), qPrintable(QDir(imagesFolder()).entryList().join(QLatin1Char(','))));
}

void PictureFetcherTest::captureEndsWhenCancelledOrPastItsDeadline_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("cancelled") << true;
    QTest::newRow("past its deadline") << false;
}

void PictureFetcherTest::captureEndsWhenCancelledOrPastItsDeadline()
{
    QFETCH(bool, cancel);
    // Ten pictures of 40 bytes at a byte every 100 ms: four seconds each.
    LoopbackServer slow;
    QByteArray fragment = "<body><img src=\"" + address("/logo.gif") + "\">";
    for (int i = 0; i < 10; ++i) {
        const QByteArray path = "/slow" + QByteArray::number(i) + ".gif";
        slow.serveSlowly(path, QByteArray(40, 's'), 100);
        fragment += "<img src=\"" + slow.base().toUtf8() + path + "\">";
    }
    fragment += "</body>";
    CaptureContext capture = context(4);
    QElapsedTimer timer;
    timer.start();
    if (cancel)
        capture.fetch.cancelled = [&timer] { return timer.elapsed() > 600; };
    else
        capture.fetch.captureTimeoutMs = 600;
    CaptureOutcome outcome;
    capture.outcome = &outcome;
    const std::string body = ParseClip(fragment.toStdString(), capture).body;
    QVERIFY2(timer.elapsed() < 2500, qPrintable(QString::number(timer.elapsed())));

    QByteArray expected = "<body><img src=\"images/logo.gif\">";
    for (int i = 0; i < 10; ++i)
        expected += "<img src=\"images/\">";
    QCOMPARE(Bytes(body), expected + "</body>");
    QCOMPARE(QDir(imagesFolder()).entryList(QDir::Files), QStringList{QStringLiteral("logo.gif")});
    QCOMPARE(outcome.pictures, 11);
    QCOMPARE(outcome.stored, 1);
}

void PictureFetcherTest::failedWriteIsAFailedPicture_data()
{
    QTest::addColumn<bool>("download");
    QTest::newRow("download") << true;
    QTest::newRow("local copy") << false;
}

void PictureFetcherTest::failedWriteIsAFailedPicture()
{
    QFETCH(bool, download);
    const QString source = m_dir->path() + QStringLiteral("/big.png");
    {
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(QByteArray(4096, 'b')) == 4096);
    }
    m_options.maxBytes = 1024 * 1024;
    const std::string address =
        download ? this->address("/big.png").toStdString() : "file://" + QFile::encodeName(source).toStdString();

    // Files of this process may not grow past 100 bytes: every write beyond fails
    // as on a full disk.
    rlimit original{};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &original) == 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = original;
    small.rlim_cur = 100;
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
    const std::string local = FetchPicture(address, dayFolder().toStdString(), m_options);
    ::setrlimit(RLIMIT_FSIZE, &original);
    std::signal(SIGXFSZ, previousHandler);

    QVERIFY2(local.empty(), local.c_str());
    QVERIFY2(QDir(imagesFolder()).isEmpty(), "no cut-off picture is left");
}

void PictureFetcherTest::missingLocalFileFails()
{
    const std::string address = "file://" + (m_dir->path() + QStringLiteral("/none/a.png")).toStdString();
    QVERIFY(FetchPicture(address, dayFolder().toStdString(), m_options).empty());
    QVERIFY(QDir(imagesFolder()).isEmpty());
}

void PictureFetcherTest::fragmentPicturesFetchedAndReferenced()
{
    const QByteArray fragment = "<body><img src=\"" + address("/logo.gif") + "\"><img src=\"" + address("/a/logo.gif") +
                                "\"><img src=\"" + address("/missing.gif") + "\"><img src=\"" +
                                address("/a.jpg?w=100") + "\"></body>";
    const QByteArray body = Bytes(ParseClip(fragment.toStdString(), context()).body);

    static const QRegularExpression shape(
        QStringLiteral("^<body><img src=\"images/logo.gif\">"
                       "<img src=\"images/(logo\\d{1,3}\\.gif)\">"
                       "<img src=\"images/\"><img src=\"images/a-w=100.jpg\"></body>$"));
    const QRegularExpressionMatch match = shape.match(QString::fromUtf8(body));
    QVERIFY2(match.hasMatch(), body.constData());
    QCOMPARE(ReadFile(imagesFolder() + QStringLiteral("logo.gif")), Gif);
    QCOMPARE(ReadFile(imagesFolder() + match.captured(1)), Png);
    QCOMPARE(ReadFile(imagesFolder() + QStringLiteral("a-w=100.jpg")), Png);
    QCOMPARE(QDir(imagesFolder()).entryList(QDir::Files).size(), 3);
}

void PictureFetcherTest::relativePicturesAgainstBothBases()
{
    const QByteArray clip = "Version:0.9\r\nSourceURL:" + address("/a/page.html") +
                            "\r\n<html><body><img src=\"/logo.gif\"><img src=\"logo.gif\"></body></html>";
    const ClipParts parts = ParseClip(clip.toStdString(), context());
    static const QRegularExpression shape(
        QStringLiteral("^<body><img src=\"images/logo.gif\"><img src=\"images/(logo\\d{1,3}\\.gif)\"></body>$"));
    const QRegularExpressionMatch match = shape.match(QString::fromStdString(parts.body));
    QVERIFY2(match.hasMatch(), parts.body.c_str());
    QCOMPARE(ReadFile(imagesFolder() + QStringLiteral("logo.gif")), Gif); // host base: /logo.gif
    QCOMPARE(ReadFile(imagesFolder() + match.captured(1)), Png);          // folder base: /a/logo.gif
}

void PictureFetcherTest::severalAtOnceGiveTheSameResultAsOneByOne()
{
    LoopbackServer slow;
    slow.setDelay(200);
    QByteArray fragment = "<body>";
    for (int i = 0; i < 8; ++i) {
        const QByteArray path = "/p" + QByteArray::number(i) + ".gif";
        slow.serve(path, Gif + QByteArray::number(i));
        fragment += "text " + QByteArray::number(i) + "<img src=\"" + slow.base().toUtf8() + path + "\">";
    }
    slow.fail("/gone.gif", 404);
    fragment += "<img src=\"" + slow.base().toUtf8() + "/gone.gif\"></body>";

    QElapsedTimer timer;
    timer.start();
    const std::string together = ParseClip(fragment.toStdString(), context(8)).body;
    const qint64 togetherMs = timer.elapsed();
    QVERIFY2(slow.mostAtOnce() > 1, "fetches overlapped");
    QVERIFY2(togetherMs < 9 * 200, qPrintable(QString::number(togetherMs)));
    QMap<QString, QByteArray> stored;
    for (const QString &name : QDir(imagesFolder()).entryList(QDir::Files))
        stored.insert(name, ReadFile(imagesFolder() + name));

    QVERIFY(QDir(imagesFolder()).removeRecursively() && QDir().mkpath(imagesFolder()));
    const std::string oneByOne = ParseClip(fragment.toStdString(), context(1)).body;
    QCOMPARE(Bytes(together), Bytes(oneByOne));
    QMap<QString, QByteArray> storedOneByOne;
    for (const QString &name : QDir(imagesFolder()).entryList(QDir::Files))
        storedOneByOne.insert(name, ReadFile(imagesFolder() + name));
    QCOMPARE(stored, storedOneByOne);
    QCOMPARE(stored.size(), 8);
}

QTEST_GUILESS_MAIN(PictureFetcherTest)
#include "tst_picturefetcher.moc"

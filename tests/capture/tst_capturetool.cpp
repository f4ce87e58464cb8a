#include "loopbackserver.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Stored file name to the path the picture came from.
using StoredFiles = QMap<QString, QByteArray>;

// What a served picture holds: its own path, so each stored file tells where it came from.
QByteArray Served(const QByteArray &path)
{
    return "picture " + path;
}

} // namespace

// clipnest-capture, run as a developer runs it, on clips of real pages' markup
// whose pictures come from a server on 127.0.0.1.
class CaptureToolTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void badArgumentsShowUsage_data();
    void badArgumentsShowUsage();
    void clipParsedIntoTheProgramFolder();
    void pageMarkupCaptured_data();
    void pageMarkupCaptured();

private:
    std::unique_ptr<LoopbackServer> m_server;
    std::unique_ptr<LoopbackServer> m_server6; // on ::1
};

void CaptureToolTest::initTestCase()
{
    m_server = std::make_unique<LoopbackServer>();
    QVERIFY(m_server->port() != 0);
    for (const QByteArray &path :
         {QByteArray("/blog/2024/logo.gif"), QByteArray("/blog/2024/big.png"), QByteArray("/blog/2024/a.jpg"),
          QByteArray("/blog/2024/s.jpg"), QByteArray("/blog/2024/l.jpg"), QByteArray("/blog/2024/lazy.jpg"),
          QByteArray("/blog/2024/p.webp"), QByteArray("/blog/2024/q.png"), QByteArray("/blog/2024/u.png"),
          QByteArray("/blog/2024/m.png"), QByteArray("/pics/c.png"), QByteArray("/media/m.png"),
          QByteArray("/blog/2024/a.x%3C"), QByteArray("/blog/2024/%FFbad.png"), QByteArray("/blog/2024/x.png?a=1&b=2"),
          QByteArray("/blog/2024/bg.png"), QByteArray("/blog/2024/poster.jpg"), QByteArray("/blog/2024/secret.png"),
          "/blog/2024/" + QByteArray(300, 'n') + ".png"})
        m_server->serve(path, Served(path));
    // Served without extension, named by their type.
    m_server->serve("/blog/2024/photo", Served("/blog/2024/photo"), "image/webp");
    m_server->serve("/blog/2024/still", Served("/blog/2024/still"), "image/avif");
    m_server->serve("/blog/2024/chart", Served("/blog/2024/chart"), "image/svg+xml; charset=utf-8");
    m_server6 = std::make_unique<LoopbackServer>(LoopbackServer::Address::IPv6);
    QVERIFY(m_server6->port() != 0);
    m_server6->serve("/pics/v6.png", Served("/pics/v6.png"));
    // Both refuse pictures asked for by another page or by an old browser.
    for (LoopbackServer *server : {m_server.get(), m_server6.get()}) {
        server->requireHeader("Referer", m_server->base().toUtf8() + "/blog/2024/post.html");
        server->requireHeader("User-Agent", "Mozilla/5.0 (X11; Linux x86_64; rv:140.0) Gecko/20100101 Firefox/140.0");
    }
}

void CaptureToolTest::badArgumentsShowUsage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("none") << QStringList();
    QTest::newRow("two") << QStringList{QStringLiteral("clip"), QStringLiteral("folder")};
}

void CaptureToolTest::badArgumentsShowUsage()
{
    QFETCH(QStringList, arguments);
    QProcess tool;
    tool.start(QStringLiteral(CLIPNEST_CAPTURE_TOOL), arguments);
    QVERIFY(tool.waitForFinished());
    QVERIFY(tool.exitCode() != 0);
    QVERIFY(tool.readAllStandardError().contains("usage: clipnest-capture"));
}

void CaptureToolTest::clipParsedIntoTheProgramFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid() && QDir(dir.path()).mkpath(QStringLiteral("program/data")));
    const QString clipPath = dir.path() + QStringLiteral("/clip.html");
    const QString bodyPath = dir.path() + QStringLiteral("/body.html");
    {
        QFile clip(clipPath);
        QVERIFY(clip.open(QIODevice::WriteOnly));
        clip.write("Version:0.9\r\nSourceURL:http://127.0.0.1:9/a/b.html\r\n<html><title>T\xC2\xA0\xE4\xB8\xAD</title>"
                   "<body><a href=\"c.html\">c</a></body></html>");
    }

    QProcess tool;
    tool.start(QStringLiteral(CLIPNEST_CAPTURE_TOOL), {clipPath, dir.path() + QStringLiteral("/program"), bodyPath});
    QVERIFY(tool.waitForFinished());
    QCOMPARE(tool.exitCode(), 0);
    QCOMPARE(tool.readAllStandardOutput(), QByteArray("http://127.0.0.1:9/a/b.html\nT \xE4\xB8\xAD\n"));
    QFile body(bodyPath);
    QVERIFY(body.open(QIODevice::ReadOnly));
    QCOMPARE(body.readAll(), QByteArray("<body><a href=\"http://127.0.0.1:9/a/c.html\">c</a></body>"));
    const QString dayFolder =
        dir.path() + QStringLiteral("/program/data/") + QDate::currentDate().toString(QStringLiteral("MM-dd-yyyy"));
    QVERIFY(QFileInfo(dayFolder + QStringLiteral("/images")).isDir());
}

void CaptureToolTest::pageMarkupCaptured_data()
{
    // The page is BASE/blog/2024/post.html; BASE stands for the server.
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("fragment");
    QTest::addColumn<QByteArray>("body");   // the fragment as the note holds it
    QTest::addColumn<StoredFiles>("files"); // stored file to the path it came from
    QTest::addColumn<QByteArray>("title");

    using Files = StoredFiles;
    const QByteArray none;

    // Responsive and lazy pictures: one file each, every srcset pointing at it.
    QTest::newRow("srcset by density") << none
                                       << QByteArray("<img src=\"logo.gif\" srcset=\"logo.gif 1x, big.png 2x\">")
                                       << QByteArray("<img src=\"images/big.png\" srcset=\"images/big.png 2x\">")
                                       << Files{{"big.png", "/blog/2024/big.png"}} << none;
    QTest::newRow("srcset by width")
        << none
        << QByteArray("<img src=\"s.jpg\" srcset=\"s.jpg 300w, l.jpg 900w\" sizes=\"(max-width: 600px) 100vw, 50vw\">")
        << QByteArray(
               "<img src=\"images/l.jpg\" srcset=\"images/l.jpg 900w\" sizes=\"(max-width: 600px) 100vw, 50vw\">")
        << Files{{"l.jpg", "/blog/2024/l.jpg"}} << none;
    QTest::newRow("picture element")
        << none
        << QByteArray("<picture><source media=\"(min-width: 800px)\" srcset=\"big.png 2x\"><source "
                      "srcset=\"p.webp\" type=\"image/webp\"><img src=\"a.jpg\" alt=\"A\"></picture>")
        << QByteArray("<picture><source media=\"(min-width: 800px)\" srcset=\"images/big.png 2x\"><source "
                      "srcset=\"images/big.png 2x\" type=\"image/webp\"><img src=\"images/big.png\" "
                      "alt=\"A\"></picture>")
        << Files{{"big.png", "/blog/2024/big.png"}} << none;
    QTest::newRow("picture element without src")
        << none << QByteArray("<picture><source srcset=\"p.webp\"><img alt=\"P\"></picture>")
        << QByteArray("<picture><source srcset=\"images/p.webp\"><img src=\"images/p.webp\" alt=\"P\"></picture>")
        << Files{{"p.webp", "/blog/2024/p.webp"}} << none;
    QTest::newRow("lazy over a data pixel")
        << none
        << QByteArray("<img class=\"lazy\" src=\"data:image/gif;base64,R0lGODlhAQABAAAAACw=\" data-src=\"lazy.jpg\">")
        << QByteArray("<img class=\"lazy\" src=\"images/lazy.jpg\" data-src=\"images/lazy.jpg\">")
        << Files{{"lazy.jpg", "/blog/2024/lazy.jpg"}} << none;
    QTest::newRow("lazy over an empty src") << none << QByteArray("<img src=\"\" data-src=\"lazy.jpg\">")
                                            << QByteArray("<img src=\"images/lazy.jpg\" data-src=\"images/lazy.jpg\">")
                                            << Files{{"lazy.jpg", "/blog/2024/lazy.jpg"}} << none;
    QTest::newRow("lazy over a one-pixel gif")
        << none << QByteArray("<img src=\"logo.gif\" data-src=\"lazy.jpg\" width=\"30\">")
        << QByteArray("<img src=\"images/lazy.jpg\" data-src=\"images/lazy.jpg\" width=\"30\">")
        << Files{{"lazy.jpg", "/blog/2024/lazy.jpg"}} << none;
    QTest::newRow("lazy srcset")
        << none << QByteArray("<img data-srcset=\"s.jpg 300w, l.jpg 900w\" data-sizes=\"auto\">")
        << QByteArray("<img src=\"images/l.jpg\" data-srcset=\"images/l.jpg 900w\" data-sizes=\"auto\">")
        << Files{{"l.jpg", "/blog/2024/l.jpg"}} << none;
    QTest::newRow("inline picture stays")
        << none << QByteArray("<img src=\"data:image/gif;base64,R0lGODlhAQABAAAAACw=\">")
        << QByteArray("<img src=\"data:image/gif;base64,R0lGODlhAQABAAAAACw=\">") << Files{} << none;
    QTest::newRow("failed picture") << none << QByteArray("<img src=\"gone.png\" srcset=\"gone.png 2x\">")
                                    << QByteArray("<img src=\"images/\" srcset=\"images/\">") << Files{} << none;

    // Pictures of styles, posters and SVG, each address stored once.
    QTest::newRow("style attributes")
        << none
        << QByteArray("<div style=\"background-image:url(&quot;bg.png&quot;)\">b</div>"
                      "<p style='background: url(q.png) no-repeat, url(\"data:image/gif;base64,R0lGOD\")'>q</p>")
        << QByteArray(
               "<div style=\"background-image:url(&quot;images/bg.png&quot;)\">b</div>"
               "<p style='background: url(\"images/q.png\") no-repeat, url(\"data:image/gif;base64,R0lGOD\")'>q</p>")
        << Files{{"bg.png", "/blog/2024/bg.png"}, {"q.png", "/blog/2024/q.png"}} << none;
    QTest::newRow("style element")
        << none << QByteArray("<style>.a{background:URL( 'u.png' )} /* url(gone.png) */ @import url(x.css);</style>")
        << QByteArray("<style>.a{background:url(\"images/u.png\")} /* url(gone.png) */ @import url(x.css);</style>")
        << Files{{"u.png", "/blog/2024/u.png"}} << none;
    QTest::newRow("poster and svg images")
        << none
        << QByteArray("<video poster=\"poster.jpg\" src=\"v.mp4\"></video><svg><image href=\"m.png\"/>"
                      "<image xlink:href=\"/pics/c.png\" width=\"5\"/></svg>")
        << QByteArray("<video poster=\"images/poster.jpg\" src=\"v.mp4\"></video><svg><image "
                      "href=\"images/m.png\"/><image xlink:href=\"images/c.png\" width=\"5\"/></svg>")
        << Files{{"poster.jpg", "/blog/2024/poster.jpg"}, {"m.png", "/blog/2024/m.png"}, {"c.png", "/pics/c.png"}}
        << none;
    QTest::newRow("same address once")
        << none
        << QByteArray("<img src=\"a.jpg\"><b style=\"background:url(a.jpg)\"></b><img src=\"/blog/2024/a.jpg\">")
        << QByteArray("<img src=\"images/a.jpg\"><b style=\"background:url(&quot;images/a.jpg&quot;)\"></b>"
                      "<img src=\"images/a.jpg\">")
        << Files{{"a.jpg", "/blog/2024/a.jpg"}} << none;
    QTest::newRow("noscript copy of a lazy picture")
        << none
        << QByteArray("<noscript><img src=\"lazy.jpg\"></noscript><img src=\"data:image/gif;base64,R0lGOD\" "
                      "data-src=\"lazy.jpg\"><noscript><img src=\"logo.gif\"></noscript>")
        << QByteArray("<noscript></noscript><img src=\"images/lazy.jpg\" data-src=\"images/lazy.jpg\">"
                      "<noscript><img src=\"images/logo.gif\"></noscript>")
        << Files{{"lazy.jpg", "/blog/2024/lazy.jpg"}, {"logo.gif", "/blog/2024/logo.gif"}} << none;
    QTest::newRow("named by their type")
        << none << QByteArray("<img src=\"photo\"><img src=\"still\"><img src=\"chart\">")
        << QByteArray("<img src=\"images/photo.webp\"><img src=\"images/still.avif\"><img src=\"images/chart.svg\">")
        << Files{{"photo.webp", "/blog/2024/photo"},
                 {"still.avif", "/blog/2024/still"},
                 {"chart.svg", "/blog/2024/chart"}}
        << none;
    QTest::newRow("IPv6 and credentials")
        << none << QByteArray("<img src=\"V6HOST/pics/v6.png\"><img src=\"http://u:p%40ss@HOST/blog/2024/secret.png\">")
        << QByteArray("<img src=\"images/v6.png\"><img src=\"images/secret.png\">")
        << Files{{"v6.png", "/pics/v6.png"}, {"secret.png", "/blog/2024/secret.png"}} << none;

    // Addresses resolved as a browser resolves them, in every attribute form.
    QTest::newRow("links")
        << none
        << QByteArray("<a href=\"//host/x\">1</a><a href='?page=2'>2</a><a href=#sec>3</a><A Href=\"../up.html\">4</A>")
        << QByteArray("<a href=\"http://host/x\">1</a><a href='BASE/blog/2024/post.html?page=2'>2</a>"
                      "<a href=BASE/blog/2024/post.html#sec>3</a><A Href=\"BASE/blog/up.html\">4</A>")
        << Files{} << none;
    QTest::newRow("picture attributes")
        << none << QByteArray("<IMG SRC='q.png' Alt=\"q\"><img src=u.png alt=u><img\nsrc=\"//HOST/pics/c.png\">")
        << QByteArray("<IMG SRC='images/q.png' Alt=\"q\"><img src=images/u.png alt=u><img\nsrc=\"images/c.png\">")
        << Files{{"q.png", "/blog/2024/q.png"}, {"u.png", "/blog/2024/u.png"}, {"c.png", "/pics/c.png"}} << none;
    QTest::newRow("escaped ampersand") << none << QByteArray("<img src=\"x.png?a=1&amp;b=2\">")
                                       << QByteArray("<img src=\"images/x-a=1-b=2.png\">")
                                       << Files{{"x-a=1-b=2.png", "/blog/2024/x.png?a=1&b=2"}} << none;
    QTest::newRow("base element")
        << QByteArray("<base href=\"/media/\">")
        << QByteArray("<img src=\"m.png\"><a href=\"doc.html\">d</a><base href=\"/elsewhere/\">")
        << QByteArray("<img src=\"images/m.png\"><a href=\"BASE/media/doc.html\">d</a><base href=\"\">")
        << Files{{"m.png", "/media/m.png"}} << none;
    QTest::newRow("comments and scripts are no markup")
        << none
        << QByteArray("<!-- <img src=\"gone.png\"> --><script>document.write('<img src=\"gone.png\">')</script>")
        << QByteArray("<!-- <img src=\"gone.png\"> --><script>document.write('<img src=\"gone.png\">')</script>")
        << Files{} << none;

    // A web page never reaches local files; its script and file links stay, unresolved.
    QTest::newRow("local files")
        << none
        << QByteArray("<img src=\"file:///etc/passwd\"><img src='file:///proc/self/environ'><img src=file://.secret>"
                      "<img src=\"file://../../etc/group\">")
        << QByteArray("<img src=\"images/\"><img src='images/'><img src=images/><img src=\"images/\">") << Files{}
        << none;
    QTest::newRow("links to other programs")
        << none
        << QByteArray("<a href=\"javascript:alert(1)\">j</a><a href='JavaScript:x'>J</a><a href=data:text/html,x>d</a>"
                      "<a href=\"file:///etc/passwd\">f</a>")
        << QByteArray("<a href=\"javascript:alert(1)\">j</a><a href='JavaScript:x'>J</a><a href=data:text/html,x>d</a>"
                      "<a href=\"file:///etc/passwd\">f</a>")
        << Files{} << none;

    // Names that always work.
    QTest::newRow("long name") << none << "<img src=\"" + QByteArray(300, 'n') + ".png\">"
                               << "<img src=\"images/" + QByteArray(251, 'n') + ".png\">"
                               << Files{{QString(251, QLatin1Char('n')) + ".png",
                                         "/blog/2024/" + QByteArray(300, 'n') + ".png"}}
                               << none;
    QTest::newRow("reference in the extension")
        << none << QByteArray("<img src=\"a.x&lt;\">") << QByteArray("<img src=\"images/a.x-\">")
        << Files{{"a.x-", "/blog/2024/a.x%3C"}} << none;
    QTest::newRow("escape that is no UTF-8")
        << none << QByteArray("<img src=\"%FFbad.png\">") << QByteArray("<img src=\"images/-FFbad.png\">")
        << Files{{"-FFbad.png", "/blog/2024/%FFbad.png"}} << none;

    // Titles.
    QTest::newRow("title") << QByteArray("<title>Slow pictures: \xEF\xBF\xBC \xEF\xBF\xBC\t\n  &amp; more</title>")
                           << QByteArray("x") << QByteArray("x") << Files{} << QByteArray("Slow pictures: & more");
}

void CaptureToolTest::pageMarkupCaptured()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, fragment);
    QFETCH(QByteArray, body);
    QFETCH(StoredFiles, files);
    QFETCH(QByteArray, title);
    const QByteArray base = m_server->base().toUtf8();
    const QByteArray host = base.mid(int(qstrlen("http://")));
    fragment.replace("V6HOST", m_server6->base().toUtf8());
    fragment.replace("HOST", host);
    body.replace("BASE", base);

    QTemporaryDir dir;
    QVERIFY(dir.isValid() && QDir(dir.path()).mkpath(QStringLiteral("program/data")));
    const QString clipPath = dir.path() + QStringLiteral("/clip.html");
    const QString bodyPath = dir.path() + QStringLiteral("/body.html");
    {
        QFile clip(clipPath);
        QVERIFY(clip.open(QIODevice::WriteOnly));
        clip.write("Version:0.9\r\nSourceURL:" + base + "/blog/2024/post.html\r\n<html><head>" + head +
                   "</head><body>" + fragment + "</body></html>");
    }
    QProcess tool;
    tool.start(QStringLiteral(CLIPNEST_CAPTURE_TOOL), {clipPath, dir.path() + QStringLiteral("/program"), bodyPath});
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitCode(), 0);
    QCOMPARE(tool.readAllStandardOutput(), base + "/blog/2024/post.html\n" + title + "\n");
    QFile bodyFile(bodyPath);
    QVERIFY(bodyFile.open(QIODevice::ReadOnly));
    QCOMPARE(bodyFile.readAll(), "<body>" + body + "</body>");

    const QString images = dir.path() + QStringLiteral("/program/data/") +
                           QDate::currentDate().toString(QStringLiteral("MM-dd-yyyy")) + QStringLiteral("/images/");
    QStringList stored = QDir(images).entryList(QDir::Files | QDir::System);
    QStringList expected = files.keys();
    stored.sort();
    expected.sort();
    QCOMPARE(stored, expected);
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        QFile file(images + it.key());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), Served(it.value()));
    }
}

QTEST_GUILESS_MAIN(CaptureToolTest)
#include "tst_capturetool.moc"

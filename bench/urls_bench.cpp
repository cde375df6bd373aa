// Times the URL operations on 100,000 real-looking URLs (the hosts of the shipped host lists
// with varied paths, queries, session and tracking parameters, fragments and hash-bang routes)
// beside the same work done with QUrl, and prints URLs per second and the ratio. Best of a few
// runs. Arguments: [runs]
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

#include "Classes/NSURL+Vireo.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/PropertyList.h"

namespace {

QStringList hostsOfTheLists()
{
    QStringList hosts;
    const std::optional<QString> path = NSBundle::mainBundle()->pathForResource(QStringLiteral("URLHosts"), QStringLiteral("plist"));
    const QVariantMap root = dictionaryWithContentsOfFile(path.value_or(QString())).value_or(QVariantMap());
    for (const QVariant& list : root) {
        for (const QVariant& entry : list.toList()) {
            QString host = entry.toString().section(u'/', 0, 0);
            if (host.startsWith(u'.')) host = QStringLiteral("www") + host;
            if (host.endsWith(u'.')) host += u"com";
            // Only whole host names: fragments such as "-ads." make no host.
            if (host.count(u'.') >= 1 && !host.startsWith(u'-') && !host.contains(u'?') && !host.contains(u'&')
                && !host.contains(u'='))
                hosts << host;
        }
    }
    hosts.removeDuplicates();
    // The result is never empty, because makeURLs takes a random number modulo its size and would
    // otherwise divide by zero.
    return hosts.isEmpty() ? QStringList{QStringLiteral("www.example.com")} : hosts;
}

// Builds each URL from left to right: scheme, host, port, path, query, fragment. Each part uses up
// numbers from one generator, so adding, dropping or reordering a draw changes every URL after it
// and makes results incomparable with earlier ones.
QStringList makeURLs(int count)
{
    const QStringList hosts = hostsOfTheLists();
    const QStringList words{"news", "Archive", "2024", "products", "item", "Über", "docs", "api", "v2", "images",
                            "forum", "viewtopic.php", "search", "index.html", "a b", "ad", "banner.gif", "..", "."};
    const QStringList params{"id=42", "q=thumbnails+linux", "PHPSESSID=9f86d081884c7d65", "utm_source=feed",
                             "utm_medium=rss", "page=2", "sort=", "lang=de", "ref=%2Fhome", "cid=a1"};
    // The fixed seed gives the same URLs on each run as long as the host lists stay the same.
    std::mt19937 rng(20261218);
    QStringList urls;
    urls.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString& host = hosts[int(rng() % hosts.size())];
        QString url = (rng() % 5 == 0) ? QStringLiteral("https://") : QStringLiteral("http://");
        if (rng() % 9 == 0) url = url.toUpper();
        // About one URL in forty gets an IPv6 literal instead of a listed host. For i = 300 the
        // last group is 300 % 255 = 45, giving "[2001:db8::45]".
        url += (rng() % 40 == 0) ? QStringLiteral("[2001:db8::%1]").arg(i % 255) : host;
        if (rng() % 10 == 0) url += QStringLiteral(":8080");
        // Zero to four segments. The words ".." and "." among them give the path normalization
        // something to remove.
        const int depth = int(rng() % 5);
        for (int d = 0; d < depth; ++d) {
            QString w = words[int(rng() % words.size())];
            // Non-ASCII letters and spaces go in percent-encoded, as UTF-8 bytes, so that the URLs
            // also hold for strict parsing.
            if (w == u"Über") w = QStringLiteral("%C3%9Cber");
            if (w == u"a b") w = QStringLiteral("a%20b");
            url += u'/' + w;
        }
        if (rng() % 3 == 0) url += u'/';
        if (rng() % 2 == 0) {
            const int n = 1 + int(rng() % 4);
            // The first parameter follows a question mark, later ones an ampersand. Draws are
            // independent, so a parameter can repeat, as in "?page=2&sort=&page=2".
            for (int k = 0; k < n; ++k) url += (k == 0 ? u'?' : u'&') + params[int(rng() % params.size())];
        }
        if (rng() % 6 == 0) url += (rng() % 2) ? QStringLiteral("#top") : QStringLiteral("#!/inbox/3");
        urls << url;
    }
    return urls;
}

// Returns the shortest time of all runs, since other load on the machine can only lengthen a run.
// It needs at least one run, otherwise the starting value 1e300 comes back; main ensures that.
template <class F>
double bestSeconds(int runs, F work)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

// Results add up here and are printed, so the work is not optimized away.
qsizetype sink = 0;

// Both times are in seconds for the same count. With 100,000 URLs, 0.05 s for ours and 0.1 s for
// Qt print 2000000, 1000000 and 2.00, so a ratio above 1 means ours is faster.
void row(const char* name, qsizetype count, double ours, double qt)
{
    std::printf("%-44s %12.0f %12.0f %8.2f\n", name, double(count) / ours, double(count) / qt, qt / ours);
}

} // namespace

int main(int argc, char** argv)
{
    // Text that is not a number reads as 0 and is raised to 1 run.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const QStringList urls = makeURLs(100000);
    const QString base = QStringLiteral("http://www.example.com/dir/page.html");
    const NSURL ourBase = *NSURL::URLWithString(base);
    const QUrl qtBase(base, QUrl::StrictMode);
    // The fragments a user of Qt would check hosts against, taken from the same lists.
    QStringList adFragments, engineFragments;
    {
        const std::optional<QString> path = NSBundle::mainBundle()->pathForResource(QStringLiteral("URLHosts"), QStringLiteral("plist"));
        const QVariantMap root = dictionaryWithContentsOfFile(path.value_or(QString())).value_or(QVariantMap());
        // These five lists are joined into one, with the entries unchanged, not completed to host
        // names as in hostsOfTheLists.
        for (const char* key : {"ImageAds", "AdNetworks", "GenericAds", "AdPaths", "CommonAdHosts"})
            for (const QVariant& v : root.value(QString::fromLatin1(key)).toList()) adFragments << v.toString();
        for (const QVariant& v : root.value(QStringLiteral("SearchEngines")).toList()) engineFragments << v.toString();
    }
    (void)URLUtilities::stringURLIsAdvertisement(urls.first());  // the lists load outside the timing

    // An untimed pass that shows how many URLs each parser accepts, since a rejected URL may cost
    // less work and skew the ratios below.
    int parsed = 0, qtParsed = 0;
    for (const QString& u : urls) {
        parsed += NSURL::URLWithString(u).has_value();
        qtParsed += QUrl(u, QUrl::StrictMode).isValid();
    }
    std::printf("%lld URLs; parsed: ours %d, QUrl (strict) %d\n\n", static_cast<long long>(urls.size()), parsed, qtParsed);
    std::printf("%-44s %12s %12s %8s\n", "URLs per second", "Dropsize", "QUrl", "ratio");

    const double parseOurs = bestSeconds(runs, [&] {
        for (const QString& u : urls)
            if (const auto url = NSURL::URLWithString(u)) sink += url->host().size();
    });
    const double parseQt = bestSeconds(runs, [&] {
        for (const QString& u : urls) sink += QUrl(u, QUrl::StrictMode).host().size();
    });
    row("parse (and read the host)", urls.size(), parseOurs, parseQt);

    const double resolveOurs = bestSeconds(runs, [&] {
        for (const QString& u : urls)
            if (const auto url = NSURLVireoExtensions::URLRelativeTo(ourBase, u)) sink += url->absoluteString().size();
    });
    // Each generated URL has its own scheme, so resolving keeps its host and does not take over
    // that of the base.
    const double resolveQt = bestSeconds(runs, [&] {
        for (const QString& u : urls)
            sink += qtBase.resolved(QUrl(u.trimmed(), QUrl::TolerantMode)).adjusted(QUrl::RemoveFragment | QUrl::NormalizePathSegments).toString().size();
    });
    row("resolve against a page (repair, standardize)", urls.size(), resolveOurs, resolveQt);

    const double standardizeOurs = bestSeconds(runs, [&] {
        for (const QString& u : urls) sink += URLUtilities::standardizedStringURL(u).size();
    });
    const double standardizeQt = bestSeconds(runs, [&] {
        for (const QString& u : urls) sink += QUrl(u).adjusted(QUrl::NormalizePathSegments).toString().size();
    });
    row("standardize", urls.size(), standardizeOurs, standardizeQt);

    const double simplifyOurs = bestSeconds(runs, [&] {
        for (const QString& u : urls) sink += URLUtilities::simplifiedStringURL(u).size();
    });
    // The three names are the session and tracking parameters that makeURLs puts in, so
    // "?id=42&utm_source=feed" keeps only "id=42". Lowercasing comes last and covers the whole
    // string, path and query included.
    const double simplifyQt = bestSeconds(runs, [&] {
        for (const QString& u : urls) {
            QUrl url(u);
            QUrlQuery query(url);
            for (const char* name : {"PHPSESSID", "utm_source", "utm_medium"}) query.removeAllQueryItems(QString::fromLatin1(name));
            url.setQuery(query);
            sink += url.adjusted(QUrl::NormalizePathSegments | QUrl::RemoveFragment | QUrl::StripTrailingSlash).toString().toLower().size();
        }
    });
    row("simplify (sessions, tracking, anchors)", urls.size(), simplifyOurs, simplifyQt);

    const double classifyOurs = bestSeconds(runs, [&] {
        for (const QString& u : urls) {
            sink += URLUtilities::stringURLIsAdvertisement(u);
            if (const auto url = NSURL::URLWithString(u)) sink += NSURLVireoExtensions::isSearchEngine(*url);
        }
    });
    // The advertisement test searches the whole lowercased URL, the engine test only the host.
    // any_of stops at the first hit, so a URL that matches nothing costs a full pass over both
    // lists.
    const double classifyQt = bestSeconds(runs, [&] {
        for (const QString& u : urls) {
            const QString lower = u.toLower();
            sink += std::any_of(adFragments.begin(), adFragments.end(), [&](const QString& f) { return lower.contains(f); });
            const QString host = QUrl(u, QUrl::StrictMode).host();
            sink += std::any_of(engineFragments.begin(), engineFragments.end(), [&](const QString& f) { return host.contains(f); });
        }
    });
    row("classify (advertisement, search engine)", urls.size(), classifyOurs, classifyQt);
    // The sum covers both sides and all runs, so it can be compared only between calls with the
    // same run count and lists.
    std::printf("\n(checksum %lld)\n", static_cast<long long>(sink));
    return 0;
}

#include "platform/win/registry.h"

#include "platform/win/folders.h"
#include "platform/win/regularfile.h"
#include "platform/win/savefile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <map>
#include <mutex>

namespace win::reg {
namespace {

struct Key {
    QString path;                                          // as first written (case kept)
    std::map<QString, std::pair<QString, QString>> values; // lower name -> (name, value)
};

// Guarded by mutex(); loaded from the file on each call so separate processes see each other's writes.
std::mutex& mutex() {
    static std::mutex m;
    return m;
}
QString& overridePath() {
    static QString p;
    return p;
}

// What standard error was last told about a store file, so that every read and write of a store
// in one state (a registration writes many values) says it once. Guarded by mutex().
QByteArray& lastWarning() {
    static QByteArray w;
    return w;
}

// Why the last write of the store failed; cleared by one that succeeds. Guarded by mutex().
std::optional<FileProblem>& lastWriteProblem() {
    static std::optional<FileProblem> p;
    return p;
}

void warnOnce(const QByteArray& text) {
    if (text == lastWarning())
        return;
    lastWarning() = text;
    qWarning("%s", text.constData());
}

QString normalise(QString key) {
    key.replace(QLatin1Char('/'), QLatin1Char('\\'));
    while (key.endsWith(QLatin1Char('\\')))
        key.chop(1);
    if (key.startsWith(QLatin1String("HKCR\\"), Qt::CaseInsensitive) ||
        key.compare(QLatin1String("HKCR"), Qt::CaseInsensitive) == 0)
        key = QStringLiteral("HKEY_CLASSES_ROOT") + key.mid(4);
    else if (key.startsWith(QLatin1String("HKCU\\"), Qt::CaseInsensitive) ||
             key.compare(QLatin1String("HKCU"), Qt::CaseInsensitive) == 0)
        key = QStringLiteral("HKEY_CURRENT_USER") + key.mid(4);
    return key;
}

bool validKey(const QString& key) {
    return key.startsWith(QLatin1String("HKEY_CLASSES_ROOT"), Qt::CaseInsensitive) ||
           key.startsWith(QLatin1String("HKEY_CURRENT_USER"), Qt::CaseInsensitive);
}

QString escape(const QString& s) {
    QString out;
    for (QChar c : s) {
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char('\t'))
            out += QLatin1String("\\t");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else
            out += c;
    }
    return out;
}

std::optional<QString> unescape(const QString& s) {
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] != QLatin1Char('\\')) {
            out += s[i];
            continue;
        }
        if (++i == s.size())
            return std::nullopt;
        switch (s[i].unicode()) {
        case '\\':
            out += QLatin1Char('\\');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        default:
            return std::nullopt;
        }
    }
    return out;
}

using Store = std::map<QString, Key>; // lower path -> key

// What the file holds: the keys of every line that reads, and every line that does not, kept
// byte for byte so that a write never loses what another program (or a later version) put there.
struct Contents {
    Store keys;
    QList<QByteArray> unreadable;
};

// A line's key and, when it has one, its value; nullopt for a line that does not read.
std::optional<std::pair<QString, std::optional<std::pair<QString, QString>>>>
parseLine(const QByteArray& raw) {
    // Text that is not UTF-8 would come back altered from a rewrite: it stays as it is.
    if (QString::fromUtf8(raw).toUtf8() != raw)
        return std::nullopt;
    const QList<QByteArray> cells = raw.split('\t');
    if (cells.size() != 1 && cells.size() != 3)
        return std::nullopt;
    auto path = unescape(QString::fromUtf8(cells[0]));
    if (!path || !validKey(*path))
        return std::nullopt;
    if (cells.size() == 1)
        return std::make_pair(*path, std::nullopt);
    auto name = unescape(QString::fromUtf8(cells[1]));
    auto value = unescape(QString::fromUtf8(cells[2]));
    if (!name || !value)
        return std::nullopt;
    return std::make_pair(*path, std::make_pair(*name, *value));
}

Contents parse(const QByteArray& bytes) {
    Contents c;
    for (const QByteArray& raw : bytes.split('\n')) {
        if (raw.isEmpty())
            continue;
        const auto line = parseLine(raw);
        if (!line) {
            c.unreadable << raw;
            continue;
        }
        Key& k = c.keys[line->first.toLower()];
        if (k.path.isEmpty())
            k.path = line->first;
        if (line->second)
            k.values[line->second->first.toLower()] = *line->second;
    }
    return c;
}

QByteArray serialise(const Contents& c) {
    QByteArray out;
    for (const auto& [lower, k] : c.keys) {
        out += escape(k.path).toUtf8() + '\n';
        for (const auto& [ln, nv] : k.values)
            out += escape(k.path).toUtf8() + '\t' + escape(nv.first).toUtf8() + '\t' +
                   escape(nv.second).toUtf8() + '\n';
    }
    for (const QByteArray& line : c.unreadable)
        out += line + '\n';
    return out;
}

QString path() {
    if (!overridePath().isEmpty())
        return overridePath();
    const QString roaming = specialFolder(CSIDL_APPDATA);
    return roaming.isEmpty() ? QString() : roaming + QStringLiteral("/Vexa/registry.tsv");
}

constexpr qint64 kMaxStoreBytes = 64 * 1024 * 1024;

// nullopt when a file is there but cannot be read: then nothing may be written over it.
std::optional<Contents> load() {
    const QString p = path();
    FileRead r = readRegularFile(p, kMaxStoreBytes);
    if (r.status == FileRead::Missing && fileKind(p) == FileKind::Missing) {
        lastWarning().clear(); // a store that breaks later is said again
        return Contents{};
    }
    if (r.status != FileRead::Ok) {
        warnOnce("registry store " + p.toUtf8() + " cannot be read; it is left untouched");
        return std::nullopt;
    }
    Contents c = parse(r.bytes);
    if (c.unreadable.isEmpty())
        lastWarning().clear();
    return c;
}

Store keysOf(std::optional<Contents>&& c) {
    return c ? std::move(c->keys) : Store{};
}

bool save(const Contents& c) {
    const QString p = path();
    if (p.isEmpty())
        return false;
    if (!c.unreadable.isEmpty())
        warnOnce("registry store " + p.toUtf8() + ": " + QByteArray::number(c.unreadable.size()) +
                 " unreadable lines kept as they are");
    QDir().mkpath(QFileInfo(p).path());
    QSaveFile f(p);
    // On any failure the file stays as it was: a store cut short loses every registration in it.
    if (const int err = saveAll(f, serialise(c))) {
        if (!lastWriteProblem() || lastWriteProblem()->systemError != err || lastWriteProblem()->path != p)
            qWarning("registry store %s cannot be written: %s", qPrintable(p),
                     qPrintable(qt_error_string(err)));
        lastWriteProblem() = errnoProblem(p, err);
        return false;
    }
    lastWriteProblem().reset();
    return true;
}

void addWithParents(Store& store, const QString& key) {
    QString sofar;
    for (const QString& part : key.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        sofar += (sofar.isEmpty() ? QString() : QStringLiteral("\\")) + part;
        Key& k = store[sofar.toLower()];
        if (k.path.isEmpty())
            k.path = sofar;
    }
}

} // namespace

std::optional<StoreProblem> storeProblem() {
    std::lock_guard lock(mutex());
    const QString p = path();
    // A link to nothing reads as no file, but load() never writes through it: every registration
    // would fail without a word. It is said as what it is, no regular file.
    if (fileKind(p) == FileKind::DanglingLink) {
        StoreProblem problem;
        problem.kind = FileProblem::NotAFile;
        problem.path = p;
        return problem;
    }
    return readProblem(p, kMaxStoreBytes);
}

std::optional<FileProblem> writeProblem() {
    std::lock_guard lock(mutex());
    return lastWriteProblem();
}

QString storePath() {
    std::lock_guard lock(mutex());
    return path();
}

void setStorePath(const QString& p) {
    std::lock_guard lock(mutex());
    overridePath() = p;
}

bool createKey(const QString& key) {
    const QString k = normalise(key);
    if (!validKey(k))
        return false;
    std::lock_guard lock(mutex());
    auto c = load();
    if (!c)
        return false;
    addWithParents(c->keys, k);
    return save(*c);
}

bool setValue(const QString& key, const QString& name, const QString& value) {
    const QString k = normalise(key);
    if (!validKey(k))
        return false;
    std::lock_guard lock(mutex());
    auto c = load();
    if (!c)
        return false;
    addWithParents(c->keys, k);
    c->keys[k.toLower()].values[name.toLower()] = {name, value};
    return save(*c);
}

std::optional<QString> value(const QString& key, const QString& name) {
    const QString k = normalise(key);
    std::lock_guard lock(mutex());
    const Store s = keysOf(load());
    auto it = s.find(k.toLower());
    if (it == s.end())
        return std::nullopt;
    auto v = it->second.values.find(name.toLower());
    if (v == it->second.values.end())
        return std::nullopt;
    return v->second.second;
}

bool keyExists(const QString& key) {
    const QString k = normalise(key);
    std::lock_guard lock(mutex());
    return keysOf(load()).count(k.toLower()) > 0;
}

bool deleteTree(const QString& key) {
    const QString lower = normalise(key).toLower();
    std::lock_guard lock(mutex());
    auto c = load();
    if (!c)
        return false;
    Store& s = c->keys;
    bool found = false;
    for (auto it = s.begin(); it != s.end();) {
        if (it->first == lower || it->first.startsWith(lower + QLatin1Char('\\'))) {
            it = s.erase(it);
            found = true;
        } else {
            ++it;
        }
    }
    return found && save(*c);
}

bool deleteValue(const QString& key, const QString& name) {
    const QString lower = normalise(key).toLower();
    std::lock_guard lock(mutex());
    auto c = load();
    if (!c)
        return false;
    auto it = c->keys.find(lower);
    if (it == c->keys.end() || it->second.values.erase(name.toLower()) == 0)
        return false;
    return save(*c);
}

QStringList subKeys(const QString& key) {
    const QString lower = normalise(key).toLower() + QLatin1Char('\\');
    std::lock_guard lock(mutex());
    QStringList out;
    for (const auto& [l, k] : keysOf(load()))
        if (l.startsWith(lower) && !l.mid(lower.size()).contains(QLatin1Char('\\')))
            out << k.path.mid(lower.size());
    return out;
}

bool parseStore(const QByteArray& bytes) {
    return parse(bytes).unreadable.isEmpty();
}

namespace detail {

QByteArray rewriteStore(const QByteArray& bytes) {
    return serialise(parse(bytes));
}

bool rewriteKeepsEverything(const QByteArray& bytes) {
    const Contents before = parse(bytes);
    const Contents after = parse(serialise(before));
    if (after.unreadable != before.unreadable || after.keys.size() != before.keys.size())
        return false;
    for (const auto& [lower, k] : before.keys) {
        auto it = after.keys.find(lower);
        if (it == after.keys.end() || it->second.path != k.path || it->second.values != k.values)
            return false;
    }
    return true;
}

} // namespace detail

} // namespace win::reg

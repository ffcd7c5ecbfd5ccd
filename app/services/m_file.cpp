#include "app/services/m_file.h"

#include "app/services/guard.h"
#include "app/services/m_gui.h"
#include "app/services/m_rc.h"
#include "platform/forms/form.h"
#include "platform/forms/fso.h"
#include "platform/forms/kinds.h"
#include "platform/win/folders.h"
#include "platform/win/regularfile.h"
#include "platform/win/savefile.h"

#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace M_File {

TextStream::TextStream(std::unique_ptr<QSaveFile> file) : m_file(std::move(file)) {}
TextStream::~TextStream() = default; // an uncommitted file is discarded

void TextStream::WriteLine(const QString& line) {
    if (!m_file || !m_file->isOpen())
        svc::raise(win::ErrInvalidCall, QStringLiteral("The file is not open"));
    if (const int err = win::writeAll(*m_file, (line + QLatin1Char('\n')).toUtf8())) {
        m_file->cancelWriting(); // the target stays as it was
        svc::raise(win::ErrPermissionDenied, qt_error_string(err));
    }
}

void TextStream::Close() {
    if (!m_file || !m_file->isOpen())
        return;
    if (const int err = win::commitAll(*m_file))
        svc::raise(win::ErrPermissionDenied, qt_error_string(err));
}

namespace {

// A read-only file is one without its owner's write permission: judged by the file's own bits,
// as the platform's read-only attribute is, so that a user who may write anything (root) still
// does not force it.
bool isReadOnly(const QString& path) {
    return !(QFileInfo(path).permissions() & QFileDevice::WriteOwner);
}

QString systemError(int e) {
    return QString::fromLocal8Bit(std::strerror(e));
}

} // namespace

void createDir(const QString& path) {
    svc::guard("M_File.createDir()", [&] {
        const auto problem = makeDir(path);
        if (!problem)
            return;
        if (problem->kind == win::FileProblem::NotAFolder)
            svc::raise(problem->path == path ? win::ErrFileExists : win::ErrPathNotFound,
                       QStringLiteral("Not a folder: ") + problem->path);
        const int e = problem->systemError;
        const int32_t number =
            (e == EACCES || e == EPERM || e == EROFS) ? win::ErrPermissionDenied : win::ErrPathNotFound;
        svc::raise(number, QStringLiteral("Cannot create the folder ") + path + QStringLiteral(": ") +
                               systemError(e));
    });
}

std::optional<win::FileProblem> makeDir(const QString& path) {
    if (QFileInfo(path).isDir())
        return std::nullopt;
    const QString clean = QDir::cleanPath(path);
    auto notAFolder = [](const QString& name) {
        win::FileProblem p;
        p.kind = win::FileProblem::NotAFolder;
        p.path = name;
        return p;
    };
    struct stat st {};
    // A file or a link (to nowhere, or to a file) under the name is never replaced or followed.
    if (::lstat(QFile::encodeName(clean).constData(), &st) == 0)
        return notAFolder(clean);
    const QString parent = QFileInfo(clean).path();
    if (!QFileInfo(parent).isDir())
        return ::lstat(QFile::encodeName(parent).constData(), &st) == 0 ? notAFolder(parent)
                                                                        : win::errnoProblem(parent, ENOENT);
    // One level only.
    if (::mkdir(QFile::encodeName(clean).constData(), 0777) != 0) {
        const int e = errno;
        if (e != EEXIST)
            return win::errnoProblem(clean, e);
        if (!QFileInfo(clean).isDir()) // made by someone else meanwhile, or something else
            return notAFolder(clean);
    }
    return std::nullopt;
}

std::unique_ptr<TextStream> createIniFile(const QString& path) {
    return svc::guard("M_File.createIniFile()", [&]() -> std::unique_ptr<TextStream> {
        // Only a regular file is replaced: a pipe, a device, a folder or a dangling link under the
        // name would take the text somewhere else, or never return.
        switch (win::fileKind(path)) {
        case win::FileKind::Missing:
            break;
        case win::FileKind::Regular:
            if (isReadOnly(path))
                svc::raise(win::ErrPermissionDenied, QStringLiteral("Permission denied: ") + path);
            break;
        case win::FileKind::DanglingLink:
        case win::FileKind::Other:
            svc::raise(win::ErrPermissionDenied, QStringLiteral("Not a regular file: ") + path);
        }
        auto f = std::make_unique<QSaveFile>(path);
        if (!f->open(QIODevice::WriteOnly | QIODevice::Text))
            svc::raise(win::ErrPathNotFound, f->errorString() + QStringLiteral(": ") + path);
        return std::make_unique<TextStream>(std::move(f));
    });
}

bool existFile(const QString& path) {
    return svc::guard("M_File.existFile()", [&] { return win::fileKind(path) == win::FileKind::Regular; });
}

void rmFile(const QString& path) {
    svc::guard("M_File.rmFile()", [&] {
        // What is not a file (a folder, a pipe, a dangling link, a name too long to exist) is left.
        if (win::fileKind(path) != win::FileKind::Regular)
            return;
        if (isReadOnly(path))
            svc::raise(win::ErrPermissionDenied, QStringLiteral("Permission denied: ") + path);
        if (::unlink(QFile::encodeName(path).constData()) != 0) {
            const int e = errno;
            svc::raise(win::ErrPermissionDenied,
                       QStringLiteral("Cannot delete ") + path + QStringLiteral(": ") + systemError(e));
        }
    });
}

QString getDirPath(int32_t csidl) {
    return svc::guard("M_File.getDirPath()", [&] {
        const QString p = win::specialFolder(csidl);
        return p.isEmpty() ? QString() : p + QLatin1Char('/');
    });
}

QString getDirPathTmp() {
    return svc::guard("M_File.getDirPathTmp()", [] {
        const QString p = win::tempFolder();
        return p.isEmpty() ? QString() : p + QLatin1Char('/');
    });
}

forms::FileSystemObject& fso() {
    static forms::FileSystemObject one;
    return one;
}

namespace {

const QString kDlgName = QStringLiteral("M_File_dlgFile_");

// What a save dialog offers: a picture in every picture type the program writes, the default first;
// anything else in its own extension only.
QString saveFilter(const QString& defaultExt) {
    struct Type {
        const char* name;
        QStringList exts;
    };
    const Type pictures[] = {{"PNG", {"png"}},
                             {"JPEG", {"jpg", "jpeg"}},
                             {"BMP", {"bmp"}},
                             {"TIFF", {"tif", "tiff"}},
                             {"WebP", {"webp"}}};
    const QString ext = defaultExt.toLower();
    const auto isDefault = [&](const Type& t) { return t.exts.contains(ext); };
    if (std::none_of(std::begin(pictures), std::end(pictures), isDefault))
        return defaultExt;
    const QList<QByteArray> writable = QImageWriter::supportedImageFormats();
    QStringList parts;
    for (bool first : {true, false})
        for (const Type& t : pictures) {
            if (isDefault(t) != first || !writable.contains(t.exts.front().toLatin1()))
                continue;
            QStringList patterns;
            for (const QString& e : t.exts)
                patterns << QStringLiteral("*.") + e;
            parts << QString::fromLatin1(t.name) + QStringLiteral(" (") + patterns.join(QLatin1Char(',')) +
                         QLatin1Char(')')
                  << patterns.join(QLatin1Char(';'));
        }
    return parts.isEmpty() ? defaultExt : parts.join(QLatin1Char('|'));
}

// Shows the dialog once through a common-dialog control added for this one use.
QString dlgFile(const char* routine, forms::Form* frm, forms::Control* container, bool save,
                const std::function<void(forms::CommonDialog&)>& setUp) {
    QString result;
    const bool ok = svc::guard(
        routine,
        [&] {
            if (!frm)
                svc::raise(win::ErrObjectRequired, QStringLiteral("Object required"));
            auto* dlg = qobject_cast<forms::CommonDialog*>(
                frm->controls().Add(QStringLiteral("MSComDlg.CommonDialog"), kDlgName, container));
            if (!dlg)
                svc::raise(win::ErrTypeMismatch, QStringLiteral("Type mismatch"));
            dlg->m_cancelError = true;
            setUp(*dlg);
            // Cancelling raises the cancel error, which leaves the preset file name.
            try {
                if (save)
                    dlg->ShowSave();
                else
                    dlg->ShowOpen();
            } catch (const win::RuntimeError&) {
            }
            result = dlg->m_fileName;
            frm->controls().Remove(kDlgName);
            return true;
        },
        false);
    if (!ok) {
        M_GUI::frm_rmCtrl(frm, kDlgName, true);
        return QString();
    }
    return result;
}

} // namespace

QString dlgFileOpen(forms::Form* frm, forms::Control* container, const QString& initDir,
                    const QString& fileName, const QString& filter, int32_t flags) {
    return dlgFile("M_File.dlgFileOpen()", frm, container, false, [&](forms::CommonDialog& d) {
        d.m_title = M_Rc::getRcStr(2930);
        d.m_fileName = fileName;
        d.m_filter = filter;
        d.m_flags = flags | 0x81000; // explorer style, file must exist
        d.m_initDir = initDir;
    });
}

QString dlgFileSave(forms::Form* frm, forms::Control* container, const QString& initDir,
                    const QString& fileName, const QString& defaultExt, const QString& title, int32_t flags) {
    return dlgFile("M_File.dlgFileSave()", frm, container, true, [&](forms::CommonDialog& d) {
        d.m_defaultExt = defaultExt;
        d.m_title = title.isEmpty() ? M_Rc::getRcStr(2930) : title;
        d.m_fileName = fileName;
        d.m_filter = saveFilter(defaultExt);
        d.m_flags = flags | 0x80000;
        d.m_initDir = initDir;
    });
}

} // namespace M_File

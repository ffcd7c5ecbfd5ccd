// nlsc <input.txt> <output.NLS>: compiles a language text; the output is replaced only when complete.
#include "platform/win/savefile.h"
#include "tools/nlsc/nlsc.h"

#include <QFile>
#include <QSaveFile>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: nlsc <input.txt> <output.NLS>\n");
        // Status 2 means wrong usage; 1 means a file or text that failed.
        return 2;
    }
    QFile in(QFile::decodeName(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "nlsc: cannot read %s\n", argv[1]);
        return 1;
    }
    // Bad text comes back in r.error, which has to be tested before r.nls is used. The output is
    // not opened until then, so a faulty text leaves an existing file as it was.
    const nlsc::Result r = nlsc::compile(in.readAll());
    if (!r.error.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", argv[1], qUtf8Printable(r.error));
        return 1;
    }
    QSaveFile out(QFile::decodeName(argv[2]));
    if (win::saveAll(out, r.nls) != 0) {
        std::fprintf(stderr, "nlsc: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}

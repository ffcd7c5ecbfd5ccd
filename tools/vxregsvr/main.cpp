// vxregsvr [-u|--unregister] SERVER...
// Calls DllRegisterServer (or DllUnregisterServer) of each server library, which writes (or
// removes) its keys in the user's registry store. Exit status 0 when every call succeeded, 1 when
// one failed, 2 for a usage error.
#include "platform/com/server.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bool unregister = false;
    bool usage = false;
    QStringList servers;
    for (const QString& a : app.arguments().mid(1)) {
        if (a == QLatin1String("-u") || a == QLatin1String("--unregister"))
            unregister = true;
        else if (a.startsWith(QLatin1Char('-')))
            usage = true;
        else
            servers << a;
    }
    if (usage || servers.isEmpty()) {
        std::fprintf(stderr, "usage: vxregsvr [-u|--unregister] SERVER...\n");
        return 2;
    }
    int status = 0;
    for (const QString& s : servers) {
        // A full path: a bare name would be searched for along the library path.
        const QString path = QFileInfo(s).absoluteFilePath();
        const com::HRESULT hr = com::registerServer(path, unregister);
        if (com::SUCCEEDED(hr)) {
            std::printf("%s %s\n", unregister ? "unregistered" : "registered", qPrintable(path));
        } else {
            std::fprintf(stderr, "vxregsvr: %s failed for %s: %s\n",
                         unregister ? "DllUnregisterServer" : "DllRegisterServer", qPrintable(path),
                         qPrintable(com::hresultText(hr)));
            status = 1;
        }
    }
    return status;
}

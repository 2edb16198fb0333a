/*
 * Finds the embedded Inter faces and hands them to Qt's font database, at most once per Typography
 * object. The lookup and the registrar are passed in as functions; the process-wide path supplies
 * the two static ones, which list the resource folder and add its faces. Either step can fail,
 * which shows as one line on standard error and is not returned to the caller.
 */
#include "UI/Design/Typography.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>

#include <cstdio>

// Outside any namespace, as the resource's initialiser is declared at global scope.
static void initFontResources() { Q_INIT_RESOURCE(palomir_fonts); }

namespace palomir {

namespace {
const QString kFontFolder = QStringLiteral(":/Fonts");
}

Typography::Typography(Lookup lookup, Registrar registrar)
    : lookup_(std::move(lookup))
    , registrar_(std::move(registrar))
{
}

void Typography::registerIfNeeded()
{
    if (didRegister_)
        return;
    // Set before trying, so a failed attempt is never retried.
    didRegister_ = true;
    const QStringList faces = lookup_();
    if (faces.isEmpty()) {
        logRegistrationFailure(QStringLiteral("Inter fonts not found in the application resources — check that the "
                                              "build embedded the fonts-inter files."));
        return;
    }
    if (const std::optional<QString> refused = registrar_(faces)) {
        // An empty optional means success, while an empty string inside it means a refusal without
        // a name, so the two are tested separately.
        const QString name = refused->isEmpty() ? QStringLiteral("unknown error") : *refused;
        logRegistrationFailure(QStringLiteral("Registering the Inter fonts failed: ") + name);
    }
}

void Typography::registerInterIfNeeded()
{
    // The static local is built on the first call and kept, so its didRegister_ flag holds for the
    // whole process.
    static Typography typography(&Typography::embeddedFaces, &Typography::addApplicationFonts);
    typography.registerIfNeeded();
}

QStringList Typography::embeddedFaces()
{
    initFontResources();
    QStringList faces;
    for (const QFileInfo& face : QDir(kFontFolder).entryInfoList({ QStringLiteral("Inter-*.otf") }, QDir::Files))
        faces << face.filePath();
    return faces;
}

std::optional<QString> Typography::addApplicationFonts(const QStringList& faces)
{
    // Stops at the first refusal; faces added before it stay registered.
    for (const QString& face : faces) {
        if (QFontDatabase::addApplicationFont(face) < 0)
            return QFileInfo(face).fileName();
    }
    return std::nullopt;
}

void Typography::logRegistrationFailure(const QString& reason)
{
    const QByteArray line = (QStringLiteral("Palomir: ") + reason + QStringLiteral(" — falling back to the system font.\n"))
                                .toUtf8();
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace palomir

#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace palomir {

// One-time registration of the Inter faces the build embeds as Qt resources. A missing or refused
// face is no error for the application: one line goes to standard error and every font role falls
// back to the system face at the same size and weight.
class Typography {
public:
    // The embedded faces' paths; empty when the build embedded none.
    using Lookup = std::function<QStringList()>;
    // Registers the faces for this process only; answers the first face refused ("" when the
    // refused one is not known), nothing on success.
    using Registrar = std::function<std::optional<QString>(const QStringList& faces)>;

    Typography(Lookup lookup, Registrar registrar);

    // At most one attempt per instance, whether it succeeds or fails.
    void registerIfNeeded();

    // The process-wide attempt with the embedded faces; the application calls it before any window.
    static void registerInterIfNeeded();

    static QStringList embeddedFaces();
    static std::optional<QString> addApplicationFonts(const QStringList& faces);

private:
    static void logRegistrationFailure(const QString& reason);

    Lookup lookup_;
    Registrar registrar_;
    bool didRegister_ = false;
};

} // namespace palomir

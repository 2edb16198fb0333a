#include "System/PalomirKeyringBackend.h"

#include "System/PalomirDiagnostics.h"

#include <libsecret/secret.h>

#include <memory>
#include <string_view>

namespace palomir {

namespace {

// Items are matched by their attributes alone, whatever schema name wrote them, so an item made
// by another tool under the same service and account is the same item: a store leaves one item,
// and a read of several takes Palomir's own.
const SecretSchema kSchema = {
    "com.corbenhale.palomir.Secret",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
};

constexpr const char* kTextContentType = "text/plain";
constexpr std::int32_t kLockedCode = SECRET_ERROR_IS_LOCKED;
constexpr const char* kLockedMessage = "The keyring is locked.";
constexpr const char* kUnavailableMessage =
    "The system keyring is not running. Sign in to the desktop or start its keyring, then try again.";
constexpr const char* kRefusedMessage = "The system keyring refused the request.";

struct ErrorFree { void operator()(GError* e) const { g_error_free(e); } };
struct HashTableUnref { void operator()(GHashTable* t) const { g_hash_table_unref(t); } };
struct ItemListFree { void operator()(GList* l) const { g_list_free_full(l, g_object_unref); } };
struct ValueUnref { void operator()(SecretValue* v) const { secret_value_unref(v); } };
struct ObjectUnref { void operator()(gpointer o) const { g_object_unref(o); } };

using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ItemListPtr = std::unique_ptr<GList, ItemListFree>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

AttributesPtr attributes(const std::string& service, const std::string& account)
{
    return AttributesPtr(secret_attributes_build(&kSchema, "service", service.c_str(), "account", account.c_str(), nullptr));
}

// Every item with these attributes, whatever wrote it; with their secrets when asked.
ItemListPtr search(const std::string& service, const std::string& account, bool withSecrets, ErrorPtr& error)
{
    GError* rawError = nullptr;
    auto query = attributes(service, account);
    const auto flags = SECRET_SEARCH_ALL | (withSecrets ? SECRET_SEARCH_LOAD_SECRETS : SECRET_SEARCH_NONE);
    ItemListPtr items(secret_service_search_sync(nullptr, &kSchema, query.get(), static_cast<SecretSearchFlags>(flags),
                                                 nullptr, &rawError));
    error.reset(rawError);
    return items;
}

bool isOwn(SecretItem* item)
{
    std::unique_ptr<gchar, decltype(&g_free)> name(secret_item_get_schema_name(item), g_free);
    return name && std::string_view(name.get()) == kSchema.name;
}

SecretItem* ownItem(GList* items)
{
    for (auto* entry = items; entry; entry = entry->next)
        if (isOwn(static_cast<SecretItem*>(entry->data)))
            return static_cast<SecretItem*>(entry->data);
    return nullptr;
}

// Palomir's own item when there is one, else the first.
SecretItem* preferred(GList* items)
{
    auto* own = ownItem(items);
    return own || !items ? own : static_cast<SecretItem*>(items->data);
}

// The failure in an operator's words; the keyring's own sentence, written for programmers, goes to
// the log.
PalomirVaultStatus failure(const GError* error)
{
    const std::int32_t code = error ? error->code : -1;
    PalomirDiagnostics::appendRepeatable("keyring-failed code=" + std::to_string(code) + " detail=\""
                                         + std::string(error && error->message ? error->message : "") + "\"");
    if (error && error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED)
        return PalomirVaultStatus::failed(kLockedCode, kLockedMessage);
    // No session bus, or nothing on it answering for the Secret Service.
    if (error && (error->domain == G_IO_ERROR || error->domain == G_DBUS_ERROR))
        return PalomirVaultStatus::failed(code, kUnavailableMessage);
    return PalomirVaultStatus::failed(code, kRefusedMessage);
}

// GLib ends the process when its shared session-bus connection closes, unless told otherwise; a
// session bus that goes away must cost the secrets, never the show.
void keepProcessWhenBusCloses()
{
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return;
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    ObjectUnref()(bus);
}

} // namespace

PalomirSecretBackend::Lookup PalomirKeyringBackend::find(const std::string& service, const std::string& account)
{
    keepProcessWhenBusCloses();
    ErrorPtr error;
    auto items = search(service, account, true, error);
    if (error)
        return Lookup::unavailable(failure(error.get()));
    if (!items)
        return Lookup::notFound();
    auto* item = preferred(items.get());
    if (secret_item_get_locked(item))
        return Lookup::unavailable(PalomirVaultStatus::failed(kLockedCode, kLockedMessage));
    ValuePtr value(secret_item_get_secret(item));
    if (!value)
        return Lookup::unavailable(PalomirVaultStatus::failed(kLockedCode, kLockedMessage));
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return Lookup::found(std::string(bytes, length));
}

PalomirVaultStatus PalomirKeyringBackend::save(const std::string& service, const std::string& account, std::string_view data)
{
    keepProcessWhenBusCloses();
    ErrorPtr error;
    auto found = search(service, account, false, error);
    if (error)
        return failure(error.get());
    ValuePtr value(secret_value_new(data.data(), static_cast<gssize>(data.size()), kTextContentType));
    // Palomir's own item is updated in place; without one a new one is stored. Only then do the
    // others go, so a failed write loses nothing.
    auto* own = ownItem(found.get());
    GError* rawError = nullptr;
    bool stored = false;
    if (own) {
        stored = secret_item_set_secret_sync(own, value.get(), nullptr, &rawError);
    } else {
        auto query = attributes(service, account);
        // The label is what keyring managers show; the service name says whose item it is.
        stored = secret_service_store_sync(nullptr, &kSchema, query.get(), SECRET_COLLECTION_DEFAULT, service.c_str(),
                                           value.get(), nullptr, &rawError);
    }
    error.reset(rawError);
    if (!stored || error)
        return failure(error.get());
    for (auto* entry = found.get(); entry; entry = entry->next)
        if (entry->data != own)
            secret_item_delete_sync(static_cast<SecretItem*>(entry->data), nullptr, nullptr);
    return PalomirVaultStatus::ok();
}

void PalomirKeyringBackend::erase(const std::string& service, const std::string& account)
{
    keepProcessWhenBusCloses();
    GError* rawError = nullptr;
    auto query = attributes(service, account);
    secret_service_clear_sync(nullptr, &kSchema, query.get(), nullptr, &rawError);
    ErrorPtr error(rawError);
}

} // namespace palomir
